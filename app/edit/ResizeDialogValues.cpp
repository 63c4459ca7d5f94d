// The resize dialog's arithmetic, key filters and ratio text.
#include "ResizeDialogValues.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "Raster32Transforms.h"
#include "TransformPreview.h"

namespace {

// A real result truncated toward zero and held within 0 .. the 32-bit maximum (every value of the
// dialog is a size or a percentage).
int32_t TruncClamped(double Value)
{
    const double t = std::trunc(Value);
    // This test also catches NaN, because every comparison with NaN is false. Negatives and zero
    // give 0, and 3e9 gives 2147483647.
    if (!(t > 0))
        return 0;
    return t >= static_cast<double>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                         : static_cast<int32_t>(t);
}

float Ratio(int32_t Width, int32_t Height)
{
    // A zero height gives ratio 0 instead of a division by zero.
    return Height == 0 ? 0.0f : static_cast<float>(static_cast<double>(Width) / Height);
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

}  // namespace

TResizeValues ResetResizeValues(int BitmapWidth, int BitmapHeight)
{
    TResizeValues v;
    // Zero or negative sizes become 1, so the later divisions by SourceWidth, SourceHeight and the
    // ratio have no zero divisor.
    v.SourceWidth = BitmapWidth > 0 ? BitmapWidth : 1;
    v.SourceHeight = BitmapHeight > 0 ? BitmapHeight : 1;
    v.SourceAspect = Ratio(v.SourceWidth, v.SourceHeight);
    v.NewWidth = v.SourceWidth;
    v.NewHeight = v.SourceHeight;
    v.WidthPercent = 100;
    v.HeightPercent = 100;
    v.NewAspect = v.SourceAspect;
    return v;
}

bool IsIntegerText(const std::string& Text)
{
    size_t i = 0;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-'))
        ++i;
    // An empty text or a lone sign is not a number.
    if (i == Text.size())
        return false;
    int64_t value = 0;
    for (; i < Text.size(); ++i) {
        if (!IsDigit(Text[i]))
            return false;
        value = value * 10 + (Text[i] - '0');
        // Stopping past 2147483648 keeps the 64-bit accumulator from overflowing on long runs of
        // digits.
        if (value > INT64_C(2147483648))
            return false;
    }
    // Only a negative text may reach 2147483648: "-2147483648" passes and "2147483648" fails. Text
    // is not empty here.
    return Text[0] == '-' || value <= std::numeric_limits<int32_t>::max();
}

int32_t StrToIntOrMinusOne(const std::string& Text)
{
    if (!IsIntegerText(Text))
        return -1;
    // The text was checked, so stoll cannot throw. A negative entry comes back as itself, so "-1"
    // also yields -1.
    return static_cast<int32_t>(std::stoll(Text));
}

bool ApplyResizeEntry(TResizeValues& V, TResizeField Field, const std::string& Text, bool KeepAspect)
{
    if (!IsIntegerText(Text))
        return false;
    const int32_t value = StrToIntOrMinusOne(Text);
    // Negative entries are refused. Zero is accepted: width 0 with KeepAspect gives height 0 and
    // NewAspect 0.
    if (value < 0)
        return false;
    // The ratio is held as a single and the division done in double precision, so a ratio stored a
    // little high truncates one lower (4000 x 3000 at width 1000 gives height 749).
    const double aspect = V.SourceAspect;
    switch (Field) {
        case rfWidth:
            V.NewWidth = value;
            // Example: a source 4000 wide with entry 1000 gives 25 %.
            V.WidthPercent = TruncClamped(static_cast<double>(value) * 100 / V.SourceWidth);
            if (KeepAspect) {
                V.NewHeight = TruncClamped(V.NewWidth / aspect);
                V.HeightPercent = TruncClamped(static_cast<double>(V.NewHeight) * 100 / V.SourceHeight);
            }
            break;
        case rfHeight:
            V.NewHeight = value;
            V.HeightPercent = TruncClamped(static_cast<double>(value) * 100 / V.SourceHeight);
            if (KeepAspect) {
                V.NewWidth = TruncClamped(V.NewHeight * aspect);
                V.WidthPercent = TruncClamped(static_cast<double>(V.NewWidth) * 100 / V.SourceWidth);
            }
            break;
        case rfWidthPercent:
            V.WidthPercent = value;
            // Example: 50 % of 4000 gives 2000. With KeepAspect, the other percentage is copied,
            // not derived from the ratio.
            V.NewWidth = TruncClamped(value / 100.0 * V.SourceWidth);
            if (KeepAspect) {
                V.HeightPercent = V.WidthPercent;
                V.NewHeight = TruncClamped(V.HeightPercent / 100.0 * V.SourceHeight);
            }
            break;
        case rfHeightPercent:
            V.HeightPercent = value;
            V.NewHeight = TruncClamped(value / 100.0 * V.SourceHeight);
            if (KeepAspect) {
                V.WidthPercent = V.HeightPercent;
                V.NewWidth = TruncClamped(V.WidthPercent / 100.0 * V.SourceWidth);
            }
            break;
    }
    V.NewAspect = Ratio(V.NewWidth, V.NewHeight);
    return true;
}

char ResizeKeyFilter(TResizeKeyKind Kind, const std::string& Text, char Key)
{
    if (Key == '\b' || Key == '\t')
        return Key;
    switch (Kind) {
        case rkPixels:
            // Text is the field before the key, so a digit is taken while the field holds at most
            // five characters, allowing six digits. Letters and signs are dropped.
            return Text.size() <= 5 && IsDigit(Key) ? Key : 0;
        case rkPercent:
            // A percent field takes up to five characters, and both decimal separators pass
            // unchanged.
            return Text.size() <= 4 && (IsDigit(Key) || Key == '.' || Key == ',') ? Key : 0;
        case rkRatio:
            // A comma becomes the point that the ratio text uses. This field has no length limit.
            if (Key == ',')
                return '.';
            return IsDigit(Key) || Key == '.' ? Key : 0;
    }
    return 0;
}

std::string RatioText(float Value)
{
    char buf[40];
    // The float is widened first, so its binary value shows: 4/3 held as a float prints as
    // 1.33333337306976.
    std::snprintf(buf, sizeof buf, "%.15g", static_cast<double>(Value));
    return buf;
}

TStretchFilter ResizeFilterOf(int Index)
{
    static const TStretchFilter Filters[] = {sfNearest, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell};
    return Index >= 0 && Index < 6 ? Filters[Index] : sfLanczos;
}

std::unique_ptr<TBitmap32> ResampleImage(TBitmap32& Image, int Width, int Height, TStretchFilter Filter)
{
    auto n = std::make_unique<TBitmap32>();
    n->SetSizeFilledWhole(Width, Height);
    // The whole source rectangle is stretched over the whole new bitmap in opaque mode, so nothing
    // of the white fill blends through.
    StretchTransfer(n.get(), n->BoundsRect(), n->BoundsRect(), &Image, Image.BoundsRect(), Filter, dmOpaque);
    KeepDrawingProperties(*n, Image);
    return n;
}
