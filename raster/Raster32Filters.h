// Whole-bitmap colour filters (inversion, greyscale) from a source into a destination that may be
// the source itself.
#pragma once

class TBitmap32;

// Raises "The source is nil" or "Destination is nil"; otherwise gives Dst the source's size.
void CheckParams(TBitmap32* Dst, TBitmap32* Src);
// All 32 bits inverted, alpha included.
void Invert(TBitmap32* Dst, TBitmap32* Src);
// Red, green and blue inverted, alpha kept.
void InvertRGB(TBitmap32* Dst, TBitmap32* Src);
// Opaque grey of the pixel's intensity.
void ColorToGrayscale(TBitmap32* Dst, TBitmap32* Src);
