// The values of the resize dialog: the source size and ratio, the new size in pixels and percent,
// the recomputation after an entry, the key filters of its fields and the texts they show.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Raster32.h"

struct TResizeValues {
    int32_t SourceWidth = 1;   // at least 1
    int32_t SourceHeight = 1;  // at least 1
    float SourceAspect = 1;    // width / height
    int32_t NewWidth = 1;
    int32_t NewHeight = 1;
    int32_t WidthPercent = 100;
    int32_t HeightPercent = 100;
    float NewAspect = 1;  // new width / new height, 0 when the new height is 0
};

// The fields a value can be typed into (Edit4 to Edit7).
enum TResizeField { rfWidth, rfHeight, rfWidthPercent, rfHeightPercent };

// The dialog's start: the bitmap's size (0 taken as 1), the same size as the new one, 100 %.
TResizeValues ResetResizeValues(int BitmapWidth, int BitmapHeight);

// Whether the whole text converts to a 32-bit integer (optional sign, decimal digits).
bool IsIntegerText(const std::string& Text);
// Its value, or -1 when it does not convert.
int32_t StrToIntOrMinusOne(const std::string& Text);

// The recomputation after Text was entered into Field. Nothing changes (false) unless the text is an
// integer of at least 0. Results that would leave the 32-bit range are held at its end.
bool ApplyResizeEntry(TResizeValues& Values, TResizeField Field, const std::string& Text, bool KeepAspect);

// What the fields accept while typing (Edit4/Edit5 pixels, Edit6/Edit7 percent, Edit8 ratio).
enum TResizeKeyKind { rkPixels, rkPercent, rkRatio };
// The character that reaches the field for Key typed into a field holding Text; 0 drops it.
// Backspace is '\b', tab '\t'.
char ResizeKeyFilter(TResizeKeyKind Kind, const std::string& Text, char Key);

// A ratio as the fields show it: up to 15 significant digits, no trailing zeros, "." as separator.
std::string RatioText(float Value);

// The filter of the dialog's list entry Index (0 nearest ... 5 Mitchell); another index gives the
// list's default, Lanczos.
TStretchFilter ResizeFilterOf(int Index);
// The whole image resampled to Width x Height with Filter, in a new bitmap with the image's drawing
// properties. Raises the bitmap's allocation error for a size it cannot hold.
std::unique_ptr<TBitmap32> ResampleImage(TBitmap32& Image, int Width, int Height, TStretchFilter Filter);
