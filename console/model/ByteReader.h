#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include "console/model/TextStore.h"

// Reads the bytes of a text one at a time, forwards or backwards, at the cost
// of an array access: it holds the block it read last (TextStore::BlockAt)
// and asks the store again only for a byte outside it. TextStore::At finds
// the block afresh for every byte, which costs tens of nanoseconds a byte.
//
// It holds one block view, so it is good until the text changes or Pack()
// runs; make one for each scan.
class ByteReader {
public:
    explicit ByteReader(const TextStore& text) : text_(text) {}

    // The byte at pos (0 <= pos < Size()).
    unsigned char At(qint64 pos) {
        if (pos < from_ || pos >= to_) {
            const QByteArrayView block = text_.BlockAt(pos, &from_);
            data_ = block.data();
            to_ = from_ + block.size();
        }
        return static_cast<unsigned char>(data_[pos - from_]);
    }
    qint64 Size() const { return text_.Size(); }
    // Whether a CR LF pair starts at pos.
    bool IsBreakAt(qint64 pos) {
        return pos >= 0 && pos + 1 < Size() && At(pos) == '\r' && At(pos + 1) == '\n';
    }

private:
    const TextStore& text_;
    qint64 from_ = 0;
    qint64 to_ = 0;
    const char* data_ = nullptr;
};
