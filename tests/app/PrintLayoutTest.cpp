// Where the printout puts the console's display lines: the header and an
// empty line at the top of every page, then the lines, each whole on a page.
#include <gtest/gtest.h>

#include <vector>

#include "app/PrintLayout.h"

namespace {

using Place = PrintLayout::Place;

struct Case {
    const char* name;
    int lineHeight, gap, pageHeight;
    qint64 lines;
    qint64 pages;
    std::vector<Place> places;  // of every display line, in order
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Printout : public ::testing::TestWithParam<Case> {};

TEST_P(Printout, PlacesEveryLineBelowTheHeaderOfItsPage) {
    const Case& c = GetParam();
    const PrintLayout layout(c.lineHeight, c.gap, c.pageHeight);
    std::vector<Place> places;
    for (qint64 line = 0; line < c.lines; ++line) {
        places.push_back(layout.PlaceOf(line));
    }
    EXPECT_EQ(places, c.places);
    EXPECT_EQ(layout.PageCount(c.lines), c.pages);
}

// Line places are 20 pixels apart (10 high, 10 of gap); the header takes
// place 0 and the empty line place 1, so the first line's top is at 40.
INSTANTIATE_TEST_SUITE_P(
    Layout, Printout,
    ::testing::Values(
        Case{"EmptyConsolePrintsTheHeaderAlone", 10, 10, 100, 0, 1, {}},
        Case{"ExactlyOnePage",
             10,
             10,
             100,
             3,
             1,
             {{0, 40}, {0, 60}, {0, 80}}},  // the last line ends at 90, within 100
        Case{"LastLineEndingOnThePagesEdgeStays", 10, 10, 90, 3, 1, {{0, 40}, {0, 60}, {0, 80}}},
        Case{"OneLineOverAPageStartsTheNextBelowItsHeader",
             10,
             10,
             100,
             4,
             2,
             {{0, 40}, {0, 60}, {0, 80}, {1, 40}}},
        Case{"EveryPageStartsWithTheHeaderAndAnEmptyLine",
             10,
             10,
             100,
             7,
             3,
             {{0, 40}, {0, 60}, {0, 80}, {1, 40}, {1, 60}, {1, 80}, {2, 40}}},
        Case{"LineTallerThanAPageGetsAPageOfItsOwn",
             150,
             10,
             100,
             3,
             3,
             {{0, 320}, {1, 320}, {2, 320}}},
        Case{"PageTooShortEvenForTheHeaderStillTakesOneLineEach",
             10,
             10,
             5,
             2,
             2,
             {{0, 40}, {1, 40}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Printout, ManyLinesAreCountedWithoutLayingThemAllOut) {
    const PrintLayout layout(10, 10, 100);  // three lines a page
    EXPECT_EQ(layout.LinesPerPage(), 3);
    EXPECT_EQ(layout.PageCount(3'000'000'001), 1'000'000'001);
    EXPECT_EQ(layout.PlaceOf(3'000'000'000), (Place{1'000'000'000, 40}));
}

}  // namespace
