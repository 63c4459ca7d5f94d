// Line clipping against an inclusive box.
#pragma once

#include <cstdint>

// Clips the segment (X1, Y1)-(X2, Y2) to MinX..MaxX x MinY..MaxY in place; False when nothing is left.
bool ClipLine(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, int32_t MinX, int32_t MinY, int32_t MaxX,
              int32_t MaxY);
