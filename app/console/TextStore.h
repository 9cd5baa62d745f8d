#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <memory>
#include <vector>

// The console's bytes, exactly as they were given.
//
// The text lives in blocks of a fixed capacity (64 KiB unless a test asks for
// less). Appending fills the last block and opens new ones, so it never moves
// earlier text. An insertion in the middle moves at most one block's bytes: a
// block that has no room is first split into two halves. Removing a range
// trims the blocks at its ends and frees those inside it; a block left small
// is merged with a neighbour when the two fit in one.
//
// Block start offsets are a prefix array brought up to date lazily from the
// first block whose start moved, so appends keep it valid for free and a
// middle edit costs one pass over the block starts (a few thousand entries
// for 200 MB).
class TextStore {
public:
    static constexpr qsizetype kDefaultBlockBytes = 64 * 1024;

    explicit TextStore(qsizetype blockBytes = kDefaultBlockBytes);

    qint64 Size() const { return size_; }
    unsigned char At(qint64 pos) const;

    void Append(const char* bytes, qint64 n);
    // Replaces the bytes [from, to) with the n given bytes.
    void Replace(qint64 from, qint64 to, const char* bytes, qint64 n);
    void Clear();

    // Copies the n bytes from pos (pos + n <= Size()) to out.
    void Copy(qint64 pos, qint64 n, char* out) const;

    // The bytes from pos to the end of the block that holds pos (empty at the end).
    QByteArrayView SpanAt(qint64 pos) const;

    // The whole text as views into the blocks, in order; valid until the next change.
    std::vector<QByteArrayView> Pieces() const;

    std::size_t BlockCount() const { return blocks_.size(); }

private:
    struct Block {
        std::unique_ptr<char[]> data;
        qsizetype size = 0;
    };

    Block NewBlock() const;
    void Reserve(std::size_t blocks);
    // The block holding pos (pos < Size()).
    std::size_t Find(qint64 pos) const;
    qint64 StartOf(std::size_t block) const;
    void Invalidate(std::size_t fromBlock);
    void FixStarts() const;
    void Erase(qint64 from, qint64 to);
    void Insert(qint64 pos, const char* bytes, qint64 n);
    void MergeAround(std::size_t block);

    qsizetype cap_;
    std::vector<Block> blocks_;
    mutable std::vector<qint64> starts_;  // entries below validStarts_ are right
    mutable std::size_t validStarts_ = 0;
    qint64 size_ = 0;
};
