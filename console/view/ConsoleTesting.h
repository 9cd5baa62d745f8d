#pragma once

#include "console/view/Console.h"

// What tests and benchmarks see inside the console view that the program
// itself never asks about (Console.cpp); for tests only.
struct Console::Testing {
    // Shortens (or lengthens) how long the caret blinks before it rests, and
    // starts the blinking afresh, as a key press would.
    static void SetCaretRest(Console& console, int ms) {
        console.caretRestMs_ = ms;
        console.RestartCaretBlink();
    }

    // Whether the caret's blink timer runs (false: at rest, or no blinking).
    static bool CaretBlinking(const Console& console) { return console.blink_.isActive(); }

    // Whether changes wait for the next screen refresh to reach the view.
    static bool RefreshPending(const Console& console) { return console.refresh_.isActive(); }
};
