/*
 * Turns a text into placed display lines without drawing anything; widths come from the caller's
 * measure function. FormatText first strips the prefix markers, then splits at line breaks, wraps,
 * shortens with an ellipsis and finally places each line. Markers go first so that they take up no
 * width and the underline positions count displayed characters. Between the steps a line travels
 * as a Run, which carries its marks through every cut and join.
 */
#include "platform/gui/TextFormat.h"

#include <algorithm>

namespace platform {

namespace {

const QString kEllipsis = QStringLiteral("...");

// Characters with a mark for those a prefix underlines.
struct Run {
    QString text;
    // One entry for each QChar of text; the two must stay equally long, as Mid and FormatText
    // index them alike.
    std::vector<bool> marked;

    void Append(QChar c, bool mark) {
        text.append(c);
        marked.push_back(mark);
    }
    void Append(const Run& other) {
        text.append(other.text);
        marked.insert(marked.end(), other.marked.begin(), other.marked.end());
    }
    Run Mid(qsizetype pos, qsizetype len) const {
        Run r;
        r.text = text.mid(pos, len);
        // mid() stops at the end of the text, so the marks are counted by what it returned, not by
        // len; pos must not exceed Size().
        r.marked.assign(marked.begin() + pos, marked.begin() + pos + r.text.size());
        return r;
    }
    qsizetype Size() const { return text.size(); }
};

Run Plain(const QString& s) {
    Run r;
    r.text = s;
    r.marked.assign(std::size_t(s.size()), false);
    return r;
}

bool IsLineBreak(QChar c) {
    return c == u'\r' || c == u'\n';
}

Run StripPrefixes(const QString& text, bool prefixes) {
    Run r;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!prefixes || c != u'&') {
            r.Append(c, false);
            continue;
        }
        if (i + 1 >= text.size()) {
            break;  // a final lone marker marks nothing
        }
        const QChar next = text[++i];
        // A line break after a marker is kept unmarked, so SplitLines still breaks there.
        if (next == u'&' || IsLineBreak(next)) {
            r.Append(next, false);
        } else {
            r.Append(next, true);
            // A character outside the basic plane takes two QChars; both are marked, so it yields
            // two underline positions.
            if (next.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                r.Append(text[++i], true);
            }
        }
    }
    return r;
}

std::vector<Run> SplitLines(const Run& all, bool singleLine) {
    std::vector<Run> lines;
    if (all.Size() == 0) {
        return lines;
    }
    if (singleLine) {
        Run line = all;
        // Breaks are replaced one for one to keep the marks aligned, so CR LF becomes two blanks.
        for (QChar& c : line.text) {
            if (IsLineBreak(c)) {
                c = u' ';
            }
        }
        lines.push_back(std::move(line));
        return lines;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.Size(); ++i) {
        const QChar c = all.text[i];
        if (!IsLineBreak(c)) {
            continue;
        }
        lines.push_back(all.Mid(start, i - start));
        // The LF of a CR LF pair is skipped, or it would add an empty line.
        if (c == u'\r' && i + 1 < all.Size() && all.text[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    // The rest is added even when empty: "a" followed by a line break gives two lines, "a" and an
    // empty one.
    lines.push_back(all.Mid(start, all.Size() - start));
    return lines;
}

// Breaks one line between words so that each piece fits maxWidth where it can.
void WrapLine(const Run& line, int maxWidth, const MeasureText& measure, std::vector<Run>& out) {
    const QString& t = line.text;
    const qsizetype n = t.size();
    qsizetype start = 0;
    for (;;) {
        qsizetype end = -1;  // end of the last word that goes on this line
        qsizetype i = start;
        while (i < n) {
            qsizetype j = i;
            while (j < n && t[j] == u' ') {
                ++j;
            }
            if (j == n) {
                break;
            }
            qsizetype k = j;
            while (k < n && t[k] != u' ') {
                ++k;
            }
            // Measured from the start of the line rather than word by word, so the blanks between
            // words count too.
            const int w = measure(t.mid(start, k - start));
            // The first word is accepted whatever its width, so each pass takes at least one word
            // and the loop ends. With 6-pixel characters and maxWidth 15, "ab cd" measures 30 and
            // breaks into "ab" and "cd".
            if (end >= 0 && w > maxWidth) {
                break;
            }
            end = k;
            i = k;
            if (w > maxWidth) {
                break;  // a word wider than the line stands alone
            }
        }
        qsizetype resume = end < 0 ? n : end;
        while (resume < n && t[resume] == u' ') {
            ++resume;
        }
        // Only blanks or nothing remain: the last piece keeps its trailing blanks, and an empty
        // line still gives one piece.
        if (resume >= n) {
            out.push_back(line.Mid(start, n - start));
            return;
        }
        out.push_back(line.Mid(start, end - start));
        start = resume;
    }
}

// The longest count of leading characters of head for which
// head[0, count) + rest fits maxWidth; 0 when none does.
qsizetype LongestFittingHead(const Run& head, const QString& rest, int maxWidth,
                             const MeasureText& measure) {
    qsizetype lo = 0;
    qsizetype hi = head.Size();
    while (lo < hi) {
        // Rounding up makes mid greater than lo, so lo = mid always advances. With 6-pixel
        // characters, a head of 5, "..." as rest and maxWidth 36, mid 3 fits exactly, mid 4 needs
        // 42, and the result is 3. The search relies on the width not shrinking as characters are
        // added.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (measure(head.text.left(mid) + rest) <= maxWidth) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

Run Ellipsize(const Run& line, int maxWidth, bool path, const MeasureText& measure) {
    if (measure(line.text) <= maxWidth) {
        return line;
    }
    const qsizetype slash = path ? line.text.lastIndexOf(u'\\') : -1;
    const Run head = slash < 0 ? line : line.Mid(0, slash);
    // The tail starts with the backslash itself: "C:\docs\a.txt" may become "C:\d...\a.txt". The
    // tail is never shortened, so when nothing of the head fits, the result can still be wider
    // than maxWidth.
    const Run tail = slash < 0 ? Run{} : line.Mid(slash, line.Size() - slash);
    const qsizetype keep = LongestFittingHead(head, kEllipsis + tail.text, maxWidth, measure);
    Run r = head.Mid(0, keep);
    r.Append(Plain(kEllipsis));
    r.Append(tail);
    return r;
}

}  // namespace

TextBlock FormatText(const QString& text, TRect& rect, unsigned format, int lineHeight,
                     const MeasureText& measure) {
    const bool singleLine = (format & DT_SINGLELINE) != 0;
    const bool calc = (format & DT_CALCRECT) != 0;
    const int rectWidth = rect.Right - rect.Left;

    std::vector<Run> lines;
    for (Run& hard : SplitLines(StripPrefixes(text, (format & DT_NOPREFIX) == 0), singleLine)) {
        if (!singleLine && (format & DT_WORDBREAK) != 0) {
            WrapLine(hard, rectWidth, measure, lines);
        } else {
            lines.push_back(std::move(hard));
        }
    }
    if (!calc && (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) != 0) {
        // DT_END_ELLIPSIS wins when both ellipsis flags are given.
        const bool path = (format & DT_END_ELLIPSIS) == 0;
        for (Run& line : lines) {
            line = Ellipsize(line, rectWidth, path, measure);
        }
    }

    TextBlock block;
    block.height = int(lines.size()) * lineHeight;
    int top = rect.Top;
    if (singleLine && (format & DT_VCENTER) != 0) {
        // A 13-pixel line in a rectangle 20 high starts 3 pixels below its top; a line higher than
        // the rectangle starts above it.
        top = rect.Top + (rect.Bottom - rect.Top - lineHeight) / 2;
    } else if (singleLine && (format & DT_BOTTOM) != 0) {
        top = rect.Bottom - lineHeight;
    }
    int widest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TextLine out;
        out.text = lines[i].text;
        for (std::size_t k = 0; k < lines[i].marked.size(); ++k) {
            if (lines[i].marked[k]) {
                out.underlined.push_back(int(k));
            }
        }
        // Measured again here because wrapping and ellipses have changed the text.
        out.width = measure(out.text);
        out.y = top + int(i) * lineHeight;
        if ((format & DT_CENTER) != 0) {
            out.x = rect.Left + (rectWidth - out.width) / 2;
        } else if ((format & DT_RIGHT) != 0) {
            out.x = rect.Right - out.width;
        } else {
            out.x = rect.Left;
        }
        widest = std::max(widest, out.width);
        block.lines.push_back(std::move(out));
    }
    if (calc) {
        // Done last, as wrapping and placement use the rectangle as passed in; the lines keep
        // those positions. Without lines, width and height become 0.
        rect.Right = rect.Left + widest;
        rect.Bottom = rect.Top + block.height;
    }
    return block;
}

}  // namespace platform
