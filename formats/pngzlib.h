// The zlib stream of one image data decode or encode: zlib's own record, the buffer of compressed
// bytes between zlib and the file, and the file's stream.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "Classes.h"

// The encoder's zlib settings besides its level: a window of 2^15 bytes, memory level 8 and the
// default strategy (what a comparison with another encoder must use too).
constexpr int PngZlibWindowBits = 15;
constexpr int PngZlibMemLevel = 8;
constexpr int PngZlibStrategy = Z_DEFAULT_STRATEGY;

struct TPngZlibState {
    TPngZlibState() = default;
    TPngZlibState(const TPngZlibState&) = delete;
    TPngZlibState& operator=(const TPngZlibState&) = delete;
    // Ends a stream still open (an error left it so).
    ~TPngZlibState();

    z_stream Z{};
    // Compressed input read from the file (decoding), or compressed output for one IDAT chunk (encoding).
    std::vector<uint8_t> Buffer;
    TStream* Stream = nullptr;
    bool Inflating = false;
    bool Deflating = false;
};

// Each answers zlib's result code (Z_OK when the stream is ready).
int ZlibInitInflate(TPngZlibState& State, TStream& Source);
void ZlibEndInflate(TPngZlibState& State);
// The output buffer of BufferSize bytes is zlib's whole output space until it is written.
int ZlibInitDeflate(TPngZlibState& State, int Level, size_t BufferSize, TStream& Target);
void ZlibEndDeflate(TPngZlibState& State);
