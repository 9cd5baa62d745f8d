#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// The display lines of the console as a list of lengths.
//
// Each entry is the number of bytes from one display line's start to the
// next one's (its line break included), 32 bits wide. Entries sit in leaves
// of at most `leafLines` (1024 unless a test asks for less); a prefix array
// gives each leaf's first line number and first byte, brought up to date
// lazily from the first leaf that changed. Appending at the end touches only
// the last leaf; an edit in the middle touches a leaf or two plus one pass
// over the prefix array. At typical line lengths this costs well under a
// tenth of a byte of memory per byte of text.
//
// Share() gives the lines as they are, for reading on other threads while
// this index goes on changing, without copying the lengths: the two share
// their leaves, and whichever changes a shared leaf copies it first.
class LineIndex {
public:
    explicit LineIndex(std::size_t leafLines = 1024);
    LineIndex(LineIndex&&) noexcept = default;
    LineIndex& operator=(LineIndex&&) noexcept = default;
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

    // The lines as they are now. Its reading changes nothing (its prefix
    // array is complete), so several threads may read it at once.
    std::shared_ptr<const LineIndex> Share();

    qint64 Count() const { return count_; }
    qint64 Bytes() const { return bytes_; }

    void Clear();
    void PushBack(std::uint32_t length);
    // Keeps the first `count` lines.
    void Truncate(qint64 count);
    // Replaces the `n` lines from `first` with the given lengths.
    void Replace(qint64 first, qint64 n, const std::uint32_t* lengths, std::size_t m);

    std::uint32_t Length(qint64 line) const;
    // First byte of a line; Start(Count()) is Bytes().
    qint64 Start(qint64 line) const;
    // The line holding byte pos (0 <= pos < Bytes()); its start goes to *start.
    qint64 LineAt(qint64 pos, qint64* start) const;

    // Reads lengths in order from a given line on. Invalid after any change.
    class Cursor {
    public:
        bool AtEnd() const { return leaf_ >= index_->leaves_.size(); }
        std::uint32_t Length() const { return index_->LeafAt(leaf_).lengths[offset_]; }
        void Next();

    private:
        friend class LineIndex;
        const LineIndex* index_ = nullptr;
        std::size_t leaf_ = 0;
        std::size_t offset_ = 0;
    };
    Cursor At(qint64 line) const;

private:
    struct Leaf {
        std::vector<std::uint32_t> lengths;
    };
    // A leaf's line count and bytes are kept beside the pointer to it, so
    // that bringing the prefix array up to date reads one array and never
    // the leaves themselves (a pass over thousands of them on every edit in
    // the middle).
    struct LeafRef {
        std::shared_ptr<Leaf> leaf;
        std::size_t lines = 0;
        qint64 bytes = 0;
        bool shared = false;  // another index holds it too: copied before a change
    };

    const Leaf& LeafAt(std::size_t j) const { return *leaves_[j].leaf; }
    // Leaf j about to change: a shared one is copied first.
    Leaf& Own(std::size_t j);
    static LeafRef NewLeaf(std::size_t reserve);

    // Leaf holding a line (line < Count()) and the line's offset in it.
    std::size_t LeafOf(qint64 line, std::size_t* offset) const;
    void Touch(std::size_t leaf) { valid_ = std::min(valid_, leaf + 1); }
    void Reshape(std::size_t leaf) { valid_ = std::min(valid_, leaf); }
    void FixPrefix() const;
    void Erase(qint64 first, qint64 n);
    void Insert(qint64 at, const std::uint32_t* lengths, std::size_t m);
    void SplitIfLarge(std::size_t leaf);
    void MergeIfSmall(std::size_t leaf);

    std::size_t leafCap_;
    std::vector<LeafRef> leaves_;
    mutable std::vector<qint64> lineStart_;  // per leaf: number of its first line
    mutable std::vector<qint64> byteStart_;  // per leaf: offset of its first byte
    mutable std::size_t valid_ = 0;          // prefix entries below this are right
    qint64 count_ = 0;
    qint64 bytes_ = 0;
};

// A display line's bytes, read from the text its lengths were made of (the
// console's text, or a snapshot of it with its lines): Text has Size(),
// At(pos) and Mid(pos, n).
namespace displayline {

// Whether line index ends with the pair CR LF (which is not part of its text).
template <class Text>
bool EndsWithBreak(const Text& text, const LineIndex& lines, qint64 index) {
    if (index < 0 || index >= lines.Count()) {
        return false;
    }
    const std::uint32_t length = lines.Length(index);
    const qint64 end = lines.Start(index) + length;
    return length >= 2 && text.At(end - 2) == '\r' && text.At(end - 1) == '\n';
}

// The end of a line's text: before its break, if it has one.
template <class Text>
qint64 TextEnd(const Text& text, const LineIndex& lines, qint64 index) {
    if (index >= lines.Count()) {
        return text.Size();
    }
    const qint64 end = lines.Start(index) + lines.Length(index);
    return EndsWithBreak(text, lines, index) ? end - 2 : end;
}

// A line's text, without its break, at most max bytes of it.
template <class Text>
QByteArray Read(const Text& text, const LineIndex& lines, qint64 index, qint64 max) {
    if (index < 0 || index >= lines.Count()) {
        return {};
    }
    const qint64 start = lines.Start(index);
    return text.Mid(start, std::min(TextEnd(text, lines, index) - start, max));
}

}  // namespace displayline
