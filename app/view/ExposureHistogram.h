// The exposure warnings' marking rule and the histogram's tables and drawing, on bitmaps alone: the
// main window decides when they run and where their results are shown.
#pragma once

#include <cstdint>

#include "Raster32.h"

// ---- Exposure warnings ----

enum TExposureKind { ekOver, ekUnder };

// Sizes Overlay like Image, fully transparent, and marks every pixel whose red, green and blue are
// all 255 (over: opaque black) or all 0 (under: opaque white), whatever its alpha. Answers the count.
int64_t MarkExposure(const TBitmap32& Image, TBitmap32& Overlay, TExposureKind Kind);
// Whether the marked pixels are enough to blink: more than 10, and for over-exposure also more than
// 0.1 percent of the image.
bool ExposureMatters(TExposureKind Kind, int64_t Count, int Width, int Height);

// ---- Histogram ----

struct THistogramTables {
    // Counts per channel value (the colour tables damped at both ends) and the intensity counts.
    uint32_t Red[256] = {};
    uint32_t Blue[256] = {};
    uint32_t Green[256] = {};
    uint32_t Intensity[256] = {};
    // The same divided by the largest damped colour count: 0 to 1.
    float RedValue[256] = {};
    float BlueValue[256] = {};
    float GreenValue[256] = {};
    float IntensityValue[256] = {};
};

// Fills the tables from Image and answers the mean of the normalised intensity values.
float ComputeHistogramTables(const TBitmap32& Image, THistogramTables& Tables);

constexpr float HistogramGainMax = 10.0f;
constexpr float HistogramGainMin = 0.1f;
float HistogramGainUp(float Gain);
float HistogramGainDown(float Gain);

// Vertical pixels per normalised unit: the mean lands at 22 % of the height times the gain. A mean
// of 0 counts as 1.
float HistogramScaleFactor(float Mean, int Height, float Gain);

// Draws the histogram over the whole of Dst (already sized): background, intensity bars in light
// grey, the red, green and blue curves, and the white reference line at the mean.
void DrawHistogramTables(TBitmap32& Dst, const THistogramTables& Tables, float Mean, float Gain, TColor32 BackColor);
