#pragma once

#include <QtGlobal>

// Where the printout puts its lines. Every page starts with the header at the
// top and an empty line; the console's display lines follow, one below the
// other, each whole on one page: a line that would reach below the page's
// printable height goes to the next page, except the first line of a page,
// which stays there however tall it is. All heights are device pixels.
class PrintLayout {
public:
    // Where one display line goes: the page (from 0) and the top of its
    // character cell on that page.
    struct Place {
        qint64 page;
        int y;
        bool operator==(const Place&) const = default;
    };

    // lineHeight: the height of a printed line; gap: the space below each
    // line (and below the header); pageHeight: the printable height.
    PrintLayout(int lineHeight, int gap, int pageHeight);

    // The top of the header on every page.
    static constexpr int kHeaderY = 0;

    // How many display lines fit on a page: at least one.
    qint64 LinesPerPage() const { return perPage_; }
    // The place of display line `line` (from 0).
    Place PlaceOf(qint64 line) const;
    // The pages a printout of lineCount display lines takes: at least one,
    // which holds the header alone when there are no lines.
    qint64 PageCount(qint64 lineCount) const;

private:
    int pitch_;  // from one line's top to the next one's
    qint64 perPage_;
};
