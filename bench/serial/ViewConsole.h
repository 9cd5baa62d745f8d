#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "bench/serial/AllocCounter.h"
#include "console/view/Console.h"
#include "serial/ConsoleLink.h"

// The sink the benchmark hands chunks to: the program's console view, shown
// at the size of the main window's console, so that its coalesced refreshes
// (scroll bar, caret follow, repaint) run as they do in the program.
class ViewConsole : public serial::ConsoleLink {
public:
    ViewConsole() {
        view.resize(477, 210);
        view.show();
    }

    void SetStatusText(const QString& text, const QString&) override { status = text; }
    void ReplaceSel(const char* bytes, std::size_t n) override {
        {
            alloccount::InConsole console;
            view.Append(bytes, n);
        }
        bytes_.fetch_add(n, std::memory_order_relaxed);
        chunks_.fetch_add(1, std::memory_order_relaxed);
        if (OnChunk) {
            OnChunk(bytes, n);
        }
    }

    std::uint64_t Bytes() const { return bytes_.load(); }
    std::uint64_t Chunks() const { return chunks_.load(); }

    // Called on the UI thread after every chunk.
    std::function<void(const char*, std::size_t)> OnChunk;

    Console view;
    QString status;  // the status line's text; UI thread

private:
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> chunks_{0};
};
