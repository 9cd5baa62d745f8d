// The search over snapshots of the console (Finder, FindScan, FindPattern,
// the block summaries): what it finds, against a plain search of the whole
// byte string. The finder's threads are real, so these run under the thread
// sanitizer too.
#include <gtest/gtest.h>

#include <future>
#include <random>
#include <string>
#include <vector>

#include "console/model/Finder.h"
#include "console/model/TextStore.h"
#include "platform/system/CodePage.h"
#include "tests/support/Samples.h"

namespace {

using platform::cp1250::IsLetterOrDigit;
using platform::cp1250::OtherCase;

QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// --- The plain search the finder must agree with ----------------------------

bool SameByte(std::uint8_t a, std::uint8_t b, bool matchCase) {
    return a == b || (!matchCase && OtherCase(a) == b);
}

// Every start of a match in text, ascending.
std::vector<qint64> PlainMatches(const std::string& text, const FindQuery& q) {
    std::vector<qint64> out;
    const std::size_t n = std::size_t(q.needle.size());
    if (n == 0 || n > text.size()) {
        return out;
    }
    auto word = [&](std::size_t i) { return IsLetterOrDigit(std::uint8_t(text[i])); };
    for (std::size_t s = 0; s + n <= text.size(); ++s) {
        bool match = true;
        for (std::size_t j = 0; j < n && match; ++j) {
            match = SameByte(std::uint8_t(text[s + j]), std::uint8_t(q.needle[qsizetype(j)]),
                             q.matchCase);
        }
        if (match && q.wholeWords) {
            match = !(s > 0 && word(s - 1) && word(s)) &&
                    !(s + n < text.size() && word(s + n - 1) && word(s + n));
        }
        if (match) {
            out.push_back(qint64(s));
        }
    }
    return out;
}

// What a search from `from` must answer, by the rules in Finder.h.
FindResult PlainFind(const std::vector<qint64>& starts, qint64 size, qint64 from,
                     FindDirection direction) {
    FindResult r;
    auto found = [&](qint64 s, bool wrapped) {
        r.start = s;
        r.end = s + size;
        r.wrapped = wrapped;
    };
    if (starts.empty()) {
        return r;
    }
    if (direction == FindDirection::Down) {
        const auto it = std::lower_bound(starts.begin(), starts.end(), from);
        it != starts.end() ? found(*it, false) : found(starts.front(), true);
    } else {
        // The last that ends at `from` or before: start <= from - size.
        const auto it = std::upper_bound(starts.begin(), starts.end(), from - size);
        it != starts.begin() ? found(*std::prev(it), false) : found(starts.back(), true);
    }
    return r;
}

// --- The finder, waited for -------------------------------------------------

FindResult FindNow(Finder& f, const TextSnapshot& text, const FindQuery& q, qint64 from,
                   FindDirection direction) {
    std::promise<FindResult> answer;
    std::future<FindResult> result = answer.get_future();
    const std::uint64_t id =
        f.Find(text, q, from, direction, [&answer](const FindResult& r) { answer.set_value(r); });
    const FindResult r = result.get();
    EXPECT_EQ(r.search, id);
    return r;
}

FindCount CountNow(Finder& f, const TextSnapshot& text, const FindQuery& q, qint64 mark) {
    std::promise<FindCount> answer;
    std::future<FindCount> result = answer.get_future();
    const std::uint64_t id =
        f.Count(text, q, mark, [&answer](const FindCount& c) { answer.set_value(c); });
    const FindCount c = result.get();
    EXPECT_EQ(c.search, id);
    return c;
}

// The starts of the matches one search after another finds from the
// start down, until one wraps.
std::vector<qint64> AllDown(Finder& f, const TextSnapshot& text, const FindQuery& q) {
    std::vector<qint64> starts;
    for (qint64 from = 0;;) {
        const FindResult r = FindNow(f, text, q, from, FindDirection::Down);
        if (!r.Found() || r.wrapped) {
            return starts;
        }
        starts.push_back(r.start);
        from = r.end;
    }
}

std::string Describe(const FindResult& r) {
    return r.Found() ? std::to_string(r.start) + (r.wrapped ? " wrapped" : "") : "none";
}

std::string Describe(const FindQuery& q, qint64 from, FindDirection d) {
    std::string s = "needle \"";
    for (char c : q.needle) {
        char hex[8];
        std::snprintf(hex, sizeof hex, std::isprint(std::uint8_t(c)) ? "%c" : "\\x%02x",
                      std::uint8_t(c));
        s += hex;
    }
    return s + "\"" + (q.matchCase ? " case" : "") + (q.wholeWords ? " words" : "") +
           (d == FindDirection::Down ? " down" : " up") + " from " + std::to_string(from);
}

// A store holding text, its blocks all compressed but the last.
struct Packed {
    Packed(const QByteArray& text, qsizetype blockBytes) : store(blockBytes, 2) {
        store.Append(text.constData(), text.size());
        store.PackAll();
    }
    TextStore store;
};

// --- Where a search goes ----------------------------------------------------

// Down takes the first match that starts at the position or after it, up
// the last that ends at it or before it; past the end (or the start) the
// search goes on from the other end once, and says so.
TEST(Find, DirectionsAndWrapping) {
    struct Case {
        const char* text;
        const char* needle;
        qint64 from;
        FindDirection direction;
        qint64 start;  // -1: nothing
        bool wrapped;
    };
    const FindDirection down = FindDirection::Down;
    const FindDirection up = FindDirection::Up;
    const Case cases[] = {
        {"ab..ab..ab", "ab", 0, down, 0, false},
        {"ab..ab..ab", "ab", 1, down, 4, false},
        {"ab..ab..ab", "ab", 4, down, 4, false},
        {"ab..ab..ab", "ab", 9, down, 0, true},
        {"ab..ab..ab", "ab", 10, down, 0, true},
        {"ab..ab..ab", "ab", 10, up, 8, false},
        {"ab..ab..ab", "ab", 9, up, 4, false},  // [8, 10) ends after 9
        {"ab..ab..ab", "ab", 6, up, 4, false},
        {"ab..ab..ab", "ab", 5, up, 0, false},
        {"ab..ab..ab", "ab", 1, up, 8, true},
        {"ab..ab..ab", "ab", 0, up, 8, true},
        {"aaaa", "aa", 1, down, 1, false},  // matches may overlap the position
        {"aaaa", "aa", 3, down, 0, true},
        {"aaaa", "aa", 3, up, 1, false},
        {"aaaa", "aa", 1, up, 2, true},
        {"..x..", "x", 3, down, 2, true},  // the only match, found again
        {"..x..", "x", 2, up, 2, true},
        {"..x..", "x", -5, down, 2, false},  // a position outside is clamped
        {"..x..", "x", 99, up, 2, false},
        {"abc", "abcd", 0, down, -1, false},
        {"abc", "", 0, down, -1, false},
        {"", "a", 0, up, -1, false},
        {"abc", "x", 1, down, -1, false},
    };
    Finder f(Finder::Options{2, 2});
    for (const Case& c : cases) {
        Packed p(c.text, 3);
        const FindQuery q{c.needle, true, false};
        const FindResult r = FindNow(f, p.store.Snapshot(), q, c.from, c.direction);
        EXPECT_EQ(r.start, c.start) << c.text << ": " << Describe(q, c.from, c.direction);
        if (r.Found()) {
            EXPECT_EQ(r.end, r.start + q.needle.size());
            EXPECT_EQ(r.wrapped, c.wrapped) << c.text << ": " << Describe(q, c.from, c.direction);
        }
    }
}

// Case folds by the code page's own letter pairs, and only by them: every
// byte value, looked for in a text of every byte value, finds itself, and
// without "match case" its partner too.
TEST(Find, CaseFoldsByTheCodePagesLetterPairs) {
    const char16_t pairs[][2] = {
        {u'Š', u'š'}, {u'Ś', u'ś'}, {u'Ť', u'ť'}, {u'Ž', u'ž'}, {u'Ź', u'ź'}, {u'Ł', u'ł'},
        {u'Ą', u'ą'}, {u'Ş', u'ş'}, {u'Ż', u'ż'}, {u'Ľ', u'ľ'}, {u'Ŕ', u'ŕ'}, {u'Á', u'á'},
        {u'Â', u'â'}, {u'Ă', u'ă'}, {u'Ä', u'ä'}, {u'Ĺ', u'ĺ'}, {u'Ć', u'ć'}, {u'Ç', u'ç'},
        {u'Č', u'č'}, {u'É', u'é'}, {u'Ę', u'ę'}, {u'Ë', u'ë'}, {u'Ě', u'ě'}, {u'Í', u'í'},
        {u'Î', u'î'}, {u'Ď', u'ď'}, {u'Đ', u'đ'}, {u'Ń', u'ń'}, {u'Ň', u'ň'}, {u'Ó', u'ó'},
        {u'Ô', u'ô'}, {u'Ő', u'ő'}, {u'Ö', u'ö'}, {u'Ř', u'ř'}, {u'Ů', u'ů'}, {u'Ú', u'ú'},
        {u'Ű', u'ű'}, {u'Ü', u'ü'}, {u'Ý', u'ý'}, {u'Ţ', u'ţ'},
    };
    std::array<int, 256> partner;
    partner.fill(-1);
    for (char c = 'A'; c <= 'Z'; ++c) {
        partner[std::size_t(c)] = c - 'A' + 'a';
        partner[std::size_t(c - 'A' + 'a')] = c;
    }
    for (const auto& p : pairs) {
        const std::optional<QByteArray> upper = platform::cp1250::EncodeExactly({&p[0], 1});
        const std::optional<QByteArray> lower = platform::cp1250::EncodeExactly({&p[1], 1});
        ASSERT_TRUE(upper && lower) << int(p[0]);
        partner[std::uint8_t(upper->at(0))] = std::uint8_t(lower->at(0));
        partner[std::uint8_t(lower->at(0))] = std::uint8_t(upper->at(0));
    }
    // Letters without a partner in the code page, signs that look like
    // letters, digits, controls and the undefined bytes find only themselves.
    for (std::uint8_t lone : {0xB5 /* µ */, 0xDF /* ß */, 0xD7 /* × */, 0xF7 /* ÷ */, 0xFF /* ˙ */,
                              0xA1 /* ˇ */, 0x81, 0x30 /* 0 */, 0x00, 0x0D}) {
        EXPECT_EQ(partner[lone], -1);
    }

    Packed all(samples::AllByteValues(), 16);
    const TextSnapshot text = all.store.Snapshot();
    Finder f(Finder::Options{2, 64});
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(int(OtherCase(std::uint8_t(b))), partner[std::size_t(b)] < 0 ? b : partner[b])
            << "byte " << b;
        for (bool matchCase : {false, true}) {
            const FindQuery q{QByteArray(1, char(b)), matchCase, false};
            std::vector<qint64> expected{b};
            if (!matchCase && partner[std::size_t(b)] >= 0) {
                expected.push_back(partner[std::size_t(b)]);
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(AllDown(f, text, q), expected)
                << "byte " << b << (matchCase ? ", match case" : "");
            EXPECT_EQ(CountNow(f, text, q, 0).matches, qint64(expected.size())) << "byte " << b;
        }
    }
}

// Whole words: the match must not cut a word of letters and digits, the
// code page's Polish letters among them; a needle that begins or ends with
// a sign does not ask that side to be a word's edge.
TEST(Find, WholeWords) {
    struct Case {
        std::string text;
        const char* needle;
        std::vector<qint64> starts;
    };
    const Case cases[] = {
        {"ab xab abc ab1 ab", "ab", {0, 15}},
        {"ab\r\nab-ab.(ab)", "ab", {0, 4, 7, 11}},
        {"\xb9"
         "ab ab\xb3 AB",
         "ab",
         {8}},  // ą and ł are letters; "AB" is found without match case
        {"12 123 x12", "12", {0}},
        {"x-5 -5x", "-5", {1}},  // the 'x' after the second would cut "5x"
        {"a- a-b", "a-", {0, 3}},
        {std::string("\x01"
                     "ab\0"
                     "ab",
                     6),
         "ab",
         {1, 4}},  // control bytes are no letters
    };
    Finder f(Finder::Options{2, 4});
    for (const Case& c : cases) {
        Packed p(Bytes(c.text), 4);
        const TextSnapshot text = p.store.Snapshot();
        const FindQuery q{c.needle, false, true};
        EXPECT_EQ(AllDown(f, text, q), c.starts) << c.text;
        EXPECT_EQ(PlainMatches(c.text, q), c.starts) << c.text;
    }
}

// Whole words look across seams too, into compressed blocks (their
// summaries' edges): a letter at the end of the block before a match, or at
// the start of the block after it, cuts it.
TEST(Find, WholeWordsLookAcrossSeams) {
    constexpr qsizetype kBlock = 64;
    const QByteArray dots(kBlock, '.');
    QByteArray text = dots;
    text[kBlock - 1] = '\xb9';                    // ą, then a block that begins "ab"
    text += "ab" + dots.left(kBlock - 4) + "ab";  // and ends "ab",
    text += '\xb3' + dots.left(kBlock - 1);       // then ł
    text += "." + QByteArray("ab") + dots.left(kBlock - 3) + dots + dots + dots;
    Packed p(text, kBlock);
    const TextSnapshot snap = p.store.Snapshot();
    ASSERT_TRUE(!snap.BlockAt(0).raw && !snap.BlockAt(1).raw && !snap.BlockAt(2).raw);
    Finder f(Finder::Options{2, kBlock});
    for (const FindDirection d : {FindDirection::Down, FindDirection::Up}) {
        const FindResult r = FindNow(f, snap, {"ab", false, true}, 0, d);
        EXPECT_EQ(r.start, 3 * kBlock + 1);
    }
    EXPECT_EQ(CountNow(f, snap, {"ab", false, true}, 0).matches, 1);
    EXPECT_EQ(CountNow(f, snap, {"ab", false, false}, 0).matches, 3);
}

// The block summaries take both cases of every letter as one: a block that
// holds a needle in the other case is never passed over, whatever byte
// value the needle has in it, at an even or an odd offset of the block.
TEST(Find, SummariesPassOverNoBlockThatHoldsTheNeedleInEitherCase) {
    constexpr qsizetype kBlock = 256;
    QByteArray text;
    for (int b = 0; b < 256; ++b) {
        QByteArray block(kBlock, '.');
        block.replace(100 + b % 2, 4, QByteArray("q") + char(OtherCase(std::uint8_t(b))) + "Zx");
        text += block;
    }
    Packed p(text, kBlock);
    const TextSnapshot snap = p.store.Snapshot();
    Finder f(Finder::Options{2, kBlock});
    for (int b = 0; b < 256; ++b) {
        const qint64 at = b * kBlock + 100 + b % 2;
        const QByteArray needle = QByteArray("Q") + char(b) + "zX";
        const FindResult r = FindNow(f, snap, {needle, false, false}, at, FindDirection::Down);
        EXPECT_EQ(r.start, at) << "byte " << b;
        EXPECT_FALSE(r.wrapped) << "byte " << b;
        // The block of the other case holds it too.
        EXPECT_EQ(CountNow(f, snap, {needle, false, false}, 0).matches,
                  OtherCase(std::uint8_t(b)) == b ? 1 : 2)
            << "byte " << b;
        const QByteArray exact = QByteArray("q") + char(OtherCase(std::uint8_t(b))) + "Zx";
        EXPECT_EQ(CountNow(f, snap, {exact, true, false}, 0).matches, 1) << "byte " << b;
    }
    // The counts read every block or passed over it; most were passed over.
    f.WaitIdle();
    EXPECT_GT(f.BlocksPassed(), 2 * 256 * 200);
}

// --- Against the plain search -----------------------------------------------

// Bytes that make matches likely, in both cases, with line ends, blanks,
// signs and any byte value among them.
std::string FindText(std::mt19937& rng, std::size_t tokens) {
    static const char* const kTokens[] = {"temp 23,5",
                                          "za\xbf\xf3\xb3\xe6",
                                          "ZA\xaf\xd3\xa3\xc6",
                                          "g\xea\x9cl\xb9",
                                          " ",
                                          "\r\n",
                                          "\r",
                                          "ab",
                                          "AB",
                                          "a",
                                          "1",
                                          "-",
                                          "\t",
                                          "x"};
    std::string out;
    for (std::size_t i = 0; i < tokens; ++i) {
        const std::size_t k = rng() % (std::size(kTokens) + 1);
        out += k == std::size(kTokens) ? std::string(1, char(rng() % 256)) : kTokens[k];
    }
    return out;
}

// A needle: mostly a piece of the text with some letters in the other case
// (now and then a long one; often one over a seam of the text's blocks),
// else a few tokens that may be anywhere or nowhere.
QByteArray RandomNeedle(std::mt19937& rng, const std::string& text, const TextSnapshot& blocks) {
    std::string needle;
    if (!text.empty() && rng() % 5 < 3) {
        const std::size_t longest = rng() % 8 == 0 ? 150 : 12;
        const std::size_t length = 1 + rng() % std::min(longest, text.size());
        std::size_t at = rng() % (text.size() - length + 1);
        if (rng() % 2 == 0 && blocks.BlockCount() > 1) {
            const qint64 seam = blocks.BlockStart(1 + rng() % (blocks.BlockCount() - 1));
            at = std::size_t(std::clamp<qint64>(seam - 1 - qint64(rng() % length), 0,
                                                qint64(text.size() - length)));
        }
        needle = text.substr(at, length);
        for (char& c : needle) {
            if (rng() % 4 == 0) {
                c = char(OtherCase(std::uint8_t(c)));
            }
        }
    } else {
        needle = FindText(rng, 1 + rng() % 3);
    }
    return Bytes(needle);
}

// Random texts as the console gets them (appends, now and then a clear),
// some blocks compressed and some not, on blocks small enough that seams
// are everywhere, searched with random queries from random places in both
// directions and counted: every answer is the plain search's over the
// whole byte string.
TEST(Find, AgreesWithAPlainSearchOfTheWholeText) {
    qint64 searches = 0;
    qint64 overSeams = 0;
    qint64 overPackedSeams = 0;  // between two compressed blocks
    qint64 wrapped = 0;
    qint64 passed = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        // Blocks of 5 bytes never shrink, so they stay raw; from about 100
        // on most are compressed.
        const qsizetype block = std::array<qsizetype, 4>{5, 100, 128, 300}[seed % 4];
        TextStore store(block, 2);
        Finder f(Finder::Options{int(1 + seed % 3), block * qint64(1 + rng() % 3)});
        std::string ref;
        for (int step = 0; step < 150; ++step) {
            if (rng() % 50 == 0 || ref.size() > 12000) {
                store.Clear();
                ref.clear();
            } else {
                const std::string bytes = FindText(rng, 1 + rng() % 60);
                store.Append(bytes.data(), qint64(bytes.size()));
                ref += bytes;
            }
            switch (rng() % 3) {
                case 0:
                    store.Pack();
                    break;
                case 1:
                    store.PackAll();
                    break;
                default:
                    break;
            }
            if (step % 5 != 4) {
                continue;
            }
            const TextSnapshot text = store.Snapshot();
            ASSERT_EQ(text.Size(), qint64(ref.size()));
            for (int k = 0; k < 20; ++k) {
                const FindQuery q{RandomNeedle(rng, ref, text), rng() % 2 == 0, rng() % 3 == 0};
                const qint64 from = qint64(rng() % (ref.size() + 1));
                const FindDirection d = rng() % 2 ? FindDirection::Down : FindDirection::Up;
                const std::vector<qint64> starts = PlainMatches(ref, q);
                const FindResult want = PlainFind(starts, q.needle.size(), from, d);
                const FindResult got = FindNow(f, text, q, from, d);
                ASSERT_EQ(Describe(got), Describe(want))
                    << "seed " << seed << " step " << step << ", " << ref.size() << " bytes, "
                    << Describe(q, from, d);
                ++searches;
                if (got.Found()) {
                    wrapped += got.wrapped ? 1 : 0;
                    const std::size_t b = text.BlockOf(got.start);
                    if (got.end > text.BlockStart(b) + text.BlockAt(b).size) {
                        ++overSeams;
                        overPackedSeams += !text.BlockAt(b).raw && !text.BlockAt(b + 1).raw;
                    }
                }
                if (k % 4 == 0) {
                    const qint64 mark = qint64(rng() % (ref.size() + 1));
                    const FindCount c = CountNow(f, text, q, mark);
                    ASSERT_EQ(c.matches, qint64(starts.size()))
                        << "seed " << seed << " step " << step << ", " << Describe(q, 0, d);
                    ASSERT_EQ(c.before,
                              std::lower_bound(starts.begin(), starts.end(), mark) - starts.begin())
                        << "seed " << seed << " step " << step << ", mark " << mark;
                }
            }
        }
        f.WaitIdle();
        passed += f.BlocksPassed();
    }
    // What the test is for did happen, many times.
    EXPECT_GT(searches, 4000);
    EXPECT_GT(overSeams, 300);
    EXPECT_GT(overPackedSeams, 100);

    EXPECT_GT(wrapped, 300);
    EXPECT_GT(passed, 1000);
}

// Needles about as long as the edges the summaries keep, over a seam of
// two compressed blocks at every place: the seam's bytes come from the
// edges while they hold them, else from the blocks.
TEST(Find, NeedlesAsLongAsTheEdgesOverEveryPlaceOfASeam) {
    constexpr qsizetype kBlock = 300;
    std::mt19937 rng(7);
    std::string text;
    while (text.size() < 6 * kBlock) {
        text += FindText(rng, 10);
    }
    text.resize(6 * kBlock);
    // Around the seam, the bytes just past the edges are letters, the edges'
    // last ones not: a needle one byte longer than an edge then needs them.
    const std::size_t seam = 2 * kBlock;
    const std::size_t e = std::size_t(blocksummary::kEdge);
    text[seam - kBlock + e - 1] = '.';
    text[seam - e - 1] = 'x';
    text[seam - e] = 'a';
    text[seam + e - 1] = 'a';
    text[seam + e] = 'x';
    text[seam + kBlock - e] = '.';
    Packed p(Bytes(text), kBlock);
    const TextSnapshot snap = p.store.Snapshot();
    ASSERT_TRUE(!snap.BlockAt(1).raw && !snap.BlockAt(2).raw);
    ASSERT_EQ(snap.BlockStart(2), qint64(seam));
    Finder f(Finder::Options{2, kBlock});
    for (qint64 length = qint64(e) - 2; length <= qint64(e) + 2; ++length) {
        for (qint64 at = qint64(seam) - length + 1; at < qint64(seam); ++at) {
            for (int options = 0; options < 4; ++options) {
                const FindQuery q{Bytes(text.substr(std::size_t(at), std::size_t(length))),
                                  options % 2 == 0, options / 2 == 0};
                const FindResult want =
                    PlainFind(PlainMatches(text, q), length, at, FindDirection::Down);
                ASSERT_EQ(Describe(FindNow(f, snap, q, at, FindDirection::Down)), Describe(want))
                    << Describe(q, at, FindDirection::Down);
            }
        }
    }
}

// A match over the seam of two compressed blocks, neither of which holds
// the needle whole: both are passed over by their summaries, unread, and
// the match is found from their edges alone, in either direction and by
// the count, whole words looking at the bytes beside it.
TEST(Find, AMatchOverASeamIsFoundFromTheSummariesAlone) {
    constexpr qsizetype kBlock = 1024;
    QByteArray text;
    while (text.size() < 8 * kBlock) {
        text += "pomiar 23,5 C\r\n";
    }
    text.truncate(8 * kBlock);
    const qint64 at = 3 * kBlock - 3;
    text.replace(at - 1, 8, " QWERTY ");
    Packed p(text, kBlock);
    const TextSnapshot snap = p.store.Snapshot();
    ASSERT_TRUE(!snap.BlockAt(2).raw && !snap.BlockAt(3).raw);  // both compressed
    Finder f(Finder::Options{2, kBlock});
    const FindQuery q{"qwerty", false, true};
    const FindResult down = FindNow(f, snap, q, 0, FindDirection::Down);
    EXPECT_EQ(down.start, at);
    EXPECT_FALSE(down.wrapped);
    const FindResult up = FindNow(f, snap, q, snap.Size(), FindDirection::Up);
    EXPECT_EQ(up.start, at);
    EXPECT_EQ(CountNow(f, snap, q, at + 1).matches, 1);
    EXPECT_FALSE(FindNow(f, snap, {"qwert", false, true}, 0, FindDirection::Down).Found());
    f.WaitIdle();
    EXPECT_EQ(f.BlocksRead(), 0);
    EXPECT_GE(f.BlocksPassed(), 15);
}

}  // namespace
