#pragma once

// Makes the console visible to assistive technology like the stock text
// widgets: an editable-text object in the read-only state with Qt's text
// interface (text, caret, selection, character geometry), read from the
// view's public members. Its text is the part of the console's text the view
// offers (Console::AccessibleStart(), AccessibleEnd(): the lines in view and
// a page either side, bounded), never the whole month: offsets count bytes
// from that part's start, one character per byte, and a caret or a
// selection outside it is not there (-1, none). Every query reads that part
// at most, so it answers at once. The view itself sends the events
// (Console.h).
//
// Installs the interface for every console; the main window does it before it
// makes its own. Calling it again does nothing.
void InstallConsoleAccessibility();
