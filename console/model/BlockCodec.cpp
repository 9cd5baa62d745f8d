/*
 * Wraps zstd contexts that live as long as their objects, so that block after block reuses the
 * same working memory. Library errors come out as plain results: 0 from compressing, the same as
 * for a block that does not shrink, and -1 from decompressing.
 */
#include "console/model/BlockCodec.h"

#include <zstd.h>

#include <new>
#include <vector>

namespace blockcodec {

namespace {

constexpr int kLevel = 1;

}  // namespace

qsizetype Bound(qsizetype n) {
    return qsizetype(ZSTD_compressBound(std::size_t(n)));
}

Compressor::Compressor(qsizetype blockBytes) : ctx_(ZSTD_createCCtx()) {
    if (ctx_ == nullptr) {
        throw std::bad_alloc();
    }
    // The context sizes its working memory at its first use: one block here
    // makes it for every block of up to this size.
    const std::vector<char> probe(std::size_t(blockBytes), '\0');
    std::vector<char> out(std::size_t(Bound(blockBytes)));
    Compress(probe.data(), blockBytes, out.data(), qsizetype(out.size()));
}

Compressor::~Compressor() {
    ZSTD_freeCCtx(ctx_);
}

qsizetype Compressor::Compress(const char* in, qsizetype n, char* out, qsizetype room) {
    const std::size_t r =
        ZSTD_compressCCtx(ctx_, out, std::size_t(room), in, std::size_t(n), kLevel);
    // An error code is a huge size_t that turns negative in the cast, so the size test alone would
    // let it through. A result equal to n also counts as no gain.
    if (ZSTD_isError(r) || qsizetype(r) >= n) {
        return 0;
    }
    return qsizetype(r);
}

Decompressor::Decompressor() : ctx_(ZSTD_createDCtx()) {
    if (ctx_ == nullptr) {
        throw std::bad_alloc();
    }
}

Decompressor::~Decompressor() {
    ZSTD_freeDCtx(ctx_);
}

qsizetype Decompressor::Decompress(const char* in, qsizetype n, char* out, qsizetype room) {
    const std::size_t r = ZSTD_decompressDCtx(ctx_, out, std::size_t(room), in, std::size_t(n));
    return ZSTD_isError(r) ? -1 : qsizetype(r);
}

}  // namespace blockcodec
