#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

class Console;

// Makes the console visible to assistive technology like the stock text
// widgets: an editable-text object in the read-only state with Qt's text
// interface (text, caret, selection, character geometry). Offsets are byte
// offsets, one character per byte; a text longer than the interface's int
// offsets can count is exposed up to that length.
void InstallConsoleAccessibility();

// Events for an active assistive technology.
void NotifyConsoleEdit(Console* console, qint64 from, const QByteArray& removed,
                       QByteArrayView inserted);
void NotifyConsoleSelection(Console* console);
