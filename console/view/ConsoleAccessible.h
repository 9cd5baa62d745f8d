#pragma once

// Makes the console visible to assistive technology like the stock text
// widgets: an editable-text object in the read-only state with Qt's text
// interface (text, caret, selection, character geometry), read from the
// view's public members. Offsets are byte offsets, one character per byte
// (Console::AccessibleOffset); a text longer than the interface's int offsets
// can count is exposed up to that length. The view itself sends the events
// (Console.h).
//
// Installs the interface for every console; the main window does it before it
// makes its own. Calling it again does nothing.
void InstallConsoleAccessibility();
