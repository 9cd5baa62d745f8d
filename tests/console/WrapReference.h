#pragma once

// A from-scratch wrap written straight from the rules, for checking the
// console's incremental one: each line is laid out anew from its start.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/model/ConsoleText.h"
#include "console/model/WordWrap.h"

inline bool RefBlank(char c) {
    return c == ' ' || c == '\t';
}

// Start offsets of the display lines of text.
inline std::vector<qint64> ReferenceLineStarts(const std::string& t, const AdvanceTable& table,
                                               int width, qint64 maxLine) {
    std::vector<qint64> starts;
    const std::size_t n = t.size();
    std::size_t s = 0;
    while (s < n) {
        starts.push_back(qint64(s));
        long long x = 0;
        std::size_t lastChance = 0;  // 0: none (a chance is always > s >= 0)
        std::size_t end = n;
        for (std::size_t i = s; i < n;) {
            if (qint64(i - s) >= maxLine) {
                end = i;
                break;
            }
            const char c = t[i];
            if (c == '\r' && i + 1 < n && t[i + 1] == '\n') {
                end = i + 2;
                break;
            }
            if (RefBlank(c)) {
                x = c == '\t' ? (x / table.tabStop + 1) * table.tabStop
                              : x + table.advance[static_cast<unsigned char>(c)];
                ++i;
                continue;
            }
            if (i > s && RefBlank(t[i - 1])) {
                lastChance = i;
            }
            const int w = table.advance[static_cast<unsigned char>(c)];
            if (x + w > width && i > s) {
                end = lastChance > s ? lastChance : i;
                break;
            }
            x += w;
            ++i;
        }
        s = end;
    }
    return starts;
}

// The display lines of m (their lengths, read in order) are the reference
// wrap of text.
inline void ExpectLayout(const ConsoleText& m, const std::string& text, const AdvanceTable& table,
                         int width, qint64 maxLine, int step) {
    const std::vector<qint64> expected = ReferenceLineStarts(text, table, width, maxLine);
    ASSERT_EQ(m.LineCount(), qint64(expected.size())) << "step " << step;
    LineIndex::Cursor c = m.LineCursor(0);
    qint64 start = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(start, expected[i]) << "step " << step << " line " << i;
        start += c.Length();
        c.Next();
    }
    ASSERT_EQ(start, qint64(text.size())) << "step " << step;
}
