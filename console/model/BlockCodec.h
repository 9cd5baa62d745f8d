#pragma once

#include <QtGlobal>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

// Compression of the console's text blocks: zstd at level 1. On a device's
// log it keeps about a seventh of the bytes, packs a 64 KiB block in about
// 0.13 ms and unpacks it in about 0.05 ms; random bytes are given up on in
// about 0.015 ms, measured on this program's simulated device's output.
namespace blockcodec {

// Room that n bytes may need once compressed (more than n).
qsizetype Bound(qsizetype n);

class Compressor {
public:
    // Makes the context and its working memory, for blocks of up to
    // blockBytes, on the calling thread: compressing allocates nothing.
    explicit Compressor(qsizetype blockBytes);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Compresses n bytes into out (room bytes, at least Bound(n)). Returns
    // the compressed size, or 0 when that would not be smaller than n.
    qsizetype Compress(const char* in, qsizetype n, char* out, qsizetype room);

private:
    ZSTD_CCtx_s* ctx_;
};

class Decompressor {
public:
    Decompressor();
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Decompresses n bytes made by Compress into out (room bytes). Returns
    // the size of the original, or -1 when the input is no such block.
    qsizetype Decompress(const char* in, qsizetype n, char* out, qsizetype room);

private:
    ZSTD_DCtx_s* ctx_;
};

}  // namespace blockcodec
