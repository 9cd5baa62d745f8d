#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <cstdint>

#include "console/model/BlockSummary.h"

// What the console is searched for: bytes, in the console's code page
// (Windows-1250), never characters. Control bytes, NUL among them, are
// looked for as the bytes they are; a CR LF is two bytes like any others.
struct FindQuery {
    QByteArray needle;
    // Off: a letter matches itself in either case, by the code page's own
    // pairs (ą and Ą, ł and Ł; platform::cp1250::OtherCase).
    bool matchCase = false;
    // On: a match must not cut a word: its first byte and the byte before
    // it are not both word bytes, nor its last byte and the byte after it.
    // Word bytes are the code page's letters and digits.
    bool wholeWords = false;
};

// A query made ready for scanning: where its needle matches in a buffer of
// bytes. Read-only once made, so the find threads share one.
class FindPattern {
public:
    explicit FindPattern(const FindQuery& query);

    qsizetype Size() const { return needle_.size(); }
    // The test the block summaries are put to.
    const blocksummary::Probe& Probe() const { return probe_; }

    // The first s in [from, to) where the needle matches bytes[s, s +
    // Size()), which must lie within the n bytes; -1 when there is none.
    qsizetype Next(const char* bytes, qsizetype n, qsizetype from, qsizetype to) const;
    // Calls on(s) for each such s, in order, that whole words also allow,
    // while on returns true; false when on ended it. outside(after) is the
    // byte just before (after: just after) the n bytes, or -1 where the text
    // begins or ends; it is asked only for a match at that edge.
    template <class Outside, class On>
    bool Matches(const char* bytes, qsizetype n, qsizetype from, qsizetype to, Outside&& outside,
                 On&& on) const;

    // For whole words: whether a match is bounded by these bytes before and
    // after it (-1: the text begins or ends there).
    bool Bounded(int before, int after) const {
        return !(wholeWords_ && ((firstIsWord_ && before >= 0 && IsWordByte(before)) ||
                                 (lastIsWord_ && after >= 0 && IsWordByte(after))));
    }
    static bool IsWordByte(int byte);

private:
    bool MatchesAt(const unsigned char* p) const;

    QByteArray needle_;  // folded when case does not matter
    bool matchCase_;
    bool wholeWords_;
    bool firstIsWord_ = false;
    bool lastIsWord_ = false;
    // The scan compares two bytes of the needle at a time, the two least
    // common in a device's log; each may be either of two byte values.
    qsizetype at1_ = 0;
    qsizetype at2_ = 0;
    std::array<std::uint8_t, 2> byte1_{};
    std::array<std::uint8_t, 2> byte2_{};
    blocksummary::Probe probe_;
};

template <class Outside, class On>
bool FindPattern::Matches(const char* bytes, qsizetype n, qsizetype from, qsizetype to,
                          Outside&& outside, On&& on) const {
    const qsizetype size = Size();
    for (qsizetype s = Next(bytes, n, from, to); s >= 0; s = Next(bytes, n, s + 1, to)) {
        if (wholeWords_) {
            const int before = s > 0 ? std::uint8_t(bytes[s - 1]) : outside(false);
            const int after = s + size < n ? std::uint8_t(bytes[s + size]) : outside(true);
            if (!Bounded(before, after)) {
                continue;
            }
        }
        if (!on(s)) {
            return false;
        }
    }
    return true;
}
