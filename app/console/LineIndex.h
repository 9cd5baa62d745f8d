#pragma once

#include <QtGlobal>
#include <cstdint>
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
class LineIndex {
public:
    explicit LineIndex(std::size_t leafLines = 1024);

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
        std::uint32_t Length() const { return index_->leaves_[leaf_].lengths[offset_]; }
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
        qint64 bytes = 0;
    };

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
    std::vector<Leaf> leaves_;
    mutable std::vector<qint64> lineStart_;  // per leaf: number of its first line
    mutable std::vector<qint64> byteStart_;  // per leaf: offset of its first byte
    mutable std::size_t valid_ = 0;          // prefix entries below this are right
    qint64 count_ = 0;
    qint64 bytes_ = 0;
};
