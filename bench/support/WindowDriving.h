#pragma once

#include <QtGlobal>
#include <functional>

class Console;

// What the benchmarks and the tools that drive the main window share.

// Runs the event loop until done() holds, looking every 2 ms.
void RunUntil(const std::function<bool()>& done);

// Fills the console with CR LF lines of a device log (Polish letters and a
// degree sign among them) until it holds size more bytes.
void Fill(Console& console, qint64 size);
