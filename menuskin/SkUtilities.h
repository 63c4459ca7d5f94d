// Small arithmetic of the menu skin: colour packing, minimum and maximum.
#pragma once

#include <cstdint>

// Alpha shl 24 or blue shl 16 or green shl 8 or red, each from its low 8 bits: a window colour
// ($00BBGGRR) when alpha is 0.
constexpr uint32_t PackRGBA(int R, int G, int B, int A)
{
    return (static_cast<uint32_t>(A & 0xFF) << 24) | (static_cast<uint32_t>(B & 0xFF) << 16) |
           (static_cast<uint32_t>(G & 0xFF) << 8) | static_cast<uint32_t>(R & 0xFF);
}

constexpr int IntMin(int A, int B) { return A < B ? A : B; }
constexpr int IntMax(int A, int B) { return A > B ? A : B; }
