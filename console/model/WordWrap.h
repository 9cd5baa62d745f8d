#pragma once

#include <QtGlobal>
#include <array>
#include <cstdint>

#include "console/model/TextStore.h"

// How wide each byte is drawn, in whole pixels. The console builds it once
// from its font (ConsoleGlyphs); tests use synthetic tables.
struct AdvanceTable {
    // Pen advance of each byte as shown: a lone CR or LF and the other
    // control bytes by the width of their pictures. The entry for TAB is not
    // used: TAB moves to the next tab stop.
    std::array<int, 256> advance{};
    // Distance between tab stops, counted from the start of each display line.
    int tabStop = 8;

    int Next(int x, unsigned char byte) const {
        return byte == '\t' ? (x / tabStop + 1) * tabStop : x + advance[byte];
    }
};

// Greedy word wrap, as the classic edit control does it:
//   * only the pair CR LF breaks a line; the break belongs to the line it ends;
//   * blanks (space and TAB) are break opportunities: a line may end after a
//     run of blanks, and blanks at the end of a line hang past its right
//     edge instead of causing a break;
//   * when a non-blank byte does not fit, the line ends after the last blank
//     run in it, or right before that byte when the line has no blank run (a
//     word longer than the line is cut where it stops fitting);
//   * every line holds at least one byte.
// A display line is never longer than `maxLine` bytes: a line that reaches it
// (only a run of blanks or of zero-width bytes can) is cut there.
//
// The wrap of a display line depends only on the bytes from its start on, so
// the scan can stop at any byte and resume from the saved state, and a wrap
// restarted at a line start that an earlier wrap also found yields the same
// lines from there on.
struct WrapState {
    qint64 lineStart = 0;  // first byte of the open display line
    qint64 pos = 0;        // next byte to lay out
    int x = 0;             // pen position after the bytes [lineStart, pos)
    qint64 cand = -1;      // byte after the last blank of the open line, or -1
    int xCand = 0;         // pen position at cand

    static WrapState At(qint64 lineStart) {
        WrapState s;
        s.lineStart = lineStart;
        s.pos = lineStart;
        return s;
    }
};

struct WrapParams {
    const AdvanceTable* table = nullptr;
    int width = 1;       // pixels available to a line, at least 1
    qint64 maxLine = 0;  // longest display line in bytes
};

// Lays out text bytes from st.pos up to `limit` (a CR LF pair that starts
// before limit is taken whole). For each display line that ends, calls
// onLine(length); when that returns false the scan stops right there, with st
// at the start of the next line. Returns false when stopped that way.
//
// A CR that is the last byte of the text counts as a lone CR.
//
// Text is the console's TextStore or a TextSnapshot of it: Size(), SpanAt(pos)
// and At(pos).
template <class Text, class OnLine>
bool Wrap(const Text& text, const WrapParams& p, WrapState& st, qint64 limit, OnLine&& onLine);

#include "console/model/WordWrap.inl"
