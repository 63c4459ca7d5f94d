// Exposure marking and the histogram's tables and drawing.
#include "ExposureHistogram.h"

#include <algorithm>
#include <cmath>

int64_t MarkExposure(const TBitmap32& Image, TBitmap32& Overlay, TExposureKind Kind)
{
    const int w = Image.Width();
    const int h = Image.Height();
    // New storage is zero already, and its pages cost memory only once written: only the marks are
    // written then, so a photo with a few burnt-out pixels keeps its overlay nearly free. (Its size is
    // set with SetSize, not SetSizeFilledWhole: in huge pages every mark would cost 2 MB.) Reused
    // storage is rewritten whole in the same single pass.
    const bool fresh = Overlay.SetSize(w, h) || Overlay.Empty();
    if (Overlay.Empty())
        return 0;
    const TColor32 wanted = Kind == ekOver ? 0x00FFFFFFu : 0x00000000u;
    const TColor32 mark = Kind == ekOver ? 0xFF000000u : 0xFFFFFFFFu;
    int64_t count = 0;
    for (int y = 0; y < h; ++y) {
        const TColor32* src = Image.ScanLine(y);
        TColor32* dst = Overlay.ScanLine(y);
        if (fresh) {
            for (int x = 0; x < w; ++x)
                if ((src[x] & 0x00FFFFFFu) == wanted) {
                    dst[x] = mark;
                    ++count;
                }
        } else {
            for (int x = 0; x < w; ++x) {
                const bool hit = (src[x] & 0x00FFFFFFu) == wanted;
                dst[x] = hit ? mark : 0u;
                count += hit;
            }
        }
    }
    Overlay.Changed();
    return count;
}

bool ExposureMatters(TExposureKind Kind, int64_t Count, int Width, int Height)
{
    if (Count <= 10)
        return false;
    if (Kind == ekUnder)
        return true;
    const double pixels = static_cast<double>(Width) * static_cast<double>(Height);
    return pixels > 0 && static_cast<double>(Count) / pixels * 100.0 > 0.1;
}

namespace {

// How much of the two outermost four bins of each colour table counts: clipped channels would
// otherwise dwarf the rest of the curve.
constexpr double EndDamping[4] = {0.01, 0.07, 0.25, 0.65};

void DampEnds(uint32_t (&Table)[256])
{
    for (int i = 0; i < 4; ++i) {
        Table[i] = static_cast<uint32_t>(std::trunc(Table[i] * EndDamping[i]));
        Table[255 - i] = static_cast<uint32_t>(std::trunc(Table[255 - i] * EndDamping[i]));
    }
}

// Truncation toward zero, held to a range any drawing coordinate fits in.
int TruncCoord(double V)
{
    if (!(V == V))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(V, -1.0e9, 1.0e9)));
}

}  // namespace

float ComputeHistogramTables(const TBitmap32& Image, THistogramTables& T)
{
    T = THistogramTables{};
    for (int y = 0; y < Image.Height(); ++y) {
        const TColor32* p = Image.ScanLine(y);
        for (int x = 0; x < Image.Width(); ++x) {
            ++T.Red[RedComponent(p[x])];
            ++T.Green[GreenComponent(p[x])];
            ++T.Blue[BlueComponent(p[x])];
        }
    }
    DampEnds(T.Red);
    DampEnds(T.Green);
    DampEnds(T.Blue);
    uint32_t max = 0;
    for (int i = 0; i < 256; ++i) {
        max = std::max({max, T.Red[i], T.Green[i], T.Blue[i]});
        // The three counts are below 2^28 each (the largest bitmap), so the sum fits.
        T.Intensity[i] = (T.Red[i] + T.Blue[i] + T.Green[i]) / 3;
    }
    // Only a few near-black or near-white pixels damp every count to 0: all values are then 0.
    const float divisor = max == 0 ? 1.0f : static_cast<float>(max);
    float sum = 0;
    for (int i = 0; i < 256; ++i) {
        T.RedValue[i] = static_cast<float>(T.Red[i]) / divisor;
        T.BlueValue[i] = static_cast<float>(T.Blue[i]) / divisor;
        T.GreenValue[i] = static_cast<float>(T.Green[i]) / divisor;
        T.IntensityValue[i] = static_cast<float>(T.Intensity[i]) / divisor;
        sum += T.IntensityValue[i];
    }
    return sum / 256.0f;
}

float HistogramGainUp(float Gain) { return std::min(Gain * 1.1f, HistogramGainMax); }

float HistogramGainDown(float Gain) { return std::max(Gain / 1.1f, HistogramGainMin); }

float HistogramScaleFactor(float Mean, int Height, float Gain)
{
    if (Mean == 0)
        Mean = 1.0f;
    return 0.22f / Mean * static_cast<float>(Height) * Gain;
}

void DrawHistogramTables(TBitmap32& Dst, const THistogramTables& T, float Mean, float Gain, TColor32 BackColor)
{
    if (Dst.Empty())
        return;
    if (Mean == 0)
        Mean = 1.0f;
    const int h = Dst.Height();
    const float k = HistogramScaleFactor(Mean, h, Gain);
    const float xs = static_cast<float>(Dst.Width()) / 256.0f;
    Dst.Clear(BackColor);
    for (int i = 0; i < 256; ++i) {
        const int x = TruncCoord(i * xs);
        Dst.LineS(x, h, x, h - TruncCoord(T.IntensityValue[i] * k), 0x00DDDDDDu);
    }
    const struct {
        const float* Values;
        TColor32 Color;
    } curves[] = {{T.RedValue, 0x00FF0000u}, {T.GreenValue, 0x0000FF00u}, {T.BlueValue, 0x005555FFu}};
    for (const auto& c : curves) {
        Dst.PenColor = c.Color;
        Dst.MoveTo(0, h - TruncCoord(c.Values[0] * k));
        for (int i = 0; i < 256; ++i)
            Dst.LineToS(TruncCoord(i * xs), h - TruncCoord(c.Values[i] * k));
    }
    const int y = h - TruncCoord(Mean * k);
    Dst.LineS(0, y, TruncCoord(255 * xs), y, 0x00FFFFFFu);
}
