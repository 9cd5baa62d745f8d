#pragma once
// The text a piece source gives (TextStore::Pieces), joined.

#include <gtest/gtest.h>

#include <QByteArrayView>
#include <functional>
#include <string>

inline std::string Joined(const std::function<QByteArrayView()>& pieces) {
    std::string all;
    for (QByteArrayView piece = pieces(); !piece.isEmpty(); piece = pieces()) {
        all.append(piece.data(), std::size_t(piece.size()));
    }
    return all;
}
