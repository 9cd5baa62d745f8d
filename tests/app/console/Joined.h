#pragma once
// The pieces a visitor gives (TextStore::Pieces), joined; none may be empty.

#include <gtest/gtest.h>

#include <QByteArrayView>
#include <string>

#include "app/console/TextStore.h"

inline std::string Joined(const TextStore::PieceVisitor& pieces) {
    std::string all;
    EXPECT_TRUE(pieces([&all](QByteArrayView piece) {
        EXPECT_FALSE(piece.isEmpty()) << "empty block in the store";
        all.append(piece.data(), std::size_t(piece.size()));
        return true;
    }));
    return all;
}
