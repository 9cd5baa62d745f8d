#pragma once
// The whole text of a console, its model or its store, gathered from the
// pieces it hands out (TextStore::Pieces). The program never needs the text
// whole; tests compare it. Every piece must hold bytes: an empty one is a
// block the store should not keep.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QByteArrayView>

#include "platform/system/AtomicFile.h"

namespace testsupport {

inline QByteArray WholeText(const platform::PieceVisitor& pieces) {
    QByteArray all;
    EXPECT_TRUE(pieces([&all](QByteArrayView piece) {
        EXPECT_FALSE(piece.isEmpty()) << "empty block in the store";
        all.append(piece);
        return true;
    }));
    return all;
}

template <class Text>
QByteArray WholeText(const Text& text) {
    return WholeText(text.Pieces());
}

}  // namespace testsupport
