// Small integer routines the raster engine is built from.
#pragma once

#include <cstdint>
#include <cstring>

#include "Raster32Types.h"

inline int Clamp(int Value) { return Value < 0 ? 0 : Value > 255 ? 255 : Value; }

inline void FillLongword(uint32_t* X, int Count, uint32_t Value)
{
    for (int i = 0; i < Count; ++i)
        X[i] = Value;
}

// Callers guarantee a non-negative count and no harmful overlap.
inline void MoveLongword(const uint32_t* Source, uint32_t* Dest, int Count)
{
    if (Source != Dest && Count > 0)
        std::memmove(Dest, Source, static_cast<size_t>(Count) * 4);
}

inline void TestSwap(int32_t& A, int32_t& B)
{
    if (A > B) {
        const int32_t t = A;
        A = B;
        B = t;
    }
}

// Orders A and B and clips them to 0..Size-1; True when something is left.
inline bool TestClip(int32_t& A, int32_t& B, int32_t Size)
{
    TestSwap(A, B);
    if (A < 0)
        A = 0;
    if (B >= Size)
        B = Size - 1;
    return B >= A;
}

inline int32_t Constrain(int32_t Value, int32_t Lo, int32_t Hi)
{
    return Value < Lo ? Lo : Value > Hi ? Hi : Value;
}

inline int32_t ShiftRight4(int32_t V) { return V >> 4; }
inline int32_t ShiftRight8(int32_t V) { return V >> 8; }
inline int32_t ShiftRight9(int32_t V) { return V >> 9; }
inline int32_t ShiftRight12(int32_t V) { return V >> 12; }

// Multiplicand x Multiplier / Divisor exactly, rounded half away from zero; -1 when the divisor is 0
// or the quotient does not fit in 32 signed bits.
int32_t MulDiv(int32_t Multiplicand, int32_t Multiplier, int32_t Divisor);
