// Text on the 32-bit bitmap: measured and drawn with the platform's fonts on the bitmap's own pixels.
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "Raster32.h"

namespace {

// A rectangle from 64-bit edges, saturated to 32 bits.
TRect RectSat(int64_t L, int64_t T, int64_t R, int64_t B)
{
    auto sat = [](int64_t V) {
        return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
    };
    return TRect{sat(L), sat(T), sat(R), sat(B)};
}

}  // namespace

TPoint TBitmap32::TextExtent(const std::string& Text)
{
    UpdateFont();
    const QFontMetrics fm(FFont->ToQFont());
    return TPoint{fm.horizontalAdvance(ToQString(Text)), fm.height()};
}

namespace {

// Draws Text with its cell's top-left corner at (X, Y), in the font's colour on a transparent
// background, limited to Clip (already inside the image). The platform leaves alpha 255 on the
// pixels it paints on the opaque view and the other pixels as they were.
void DrawTextAt(QImage& Target, const TFont& Font, int X, int Y, const QRect& Clip, const std::string& Text)
{
    if (Clip.isEmpty())
        return;
    const QFont font = Font.ToQFont();
    const QFontMetrics fm(font);
    const QString s = ToQString(Text);
    // Far-away positions would overflow the painter's integer geometry; such text is not visible.
    const int64_t right = int64_t{X} + fm.horizontalAdvance(s) + fm.maxWidth();
    const int64_t bottom = int64_t{Y} + fm.height();
    if (right <= Clip.left() || bottom <= Clip.top() || X > Clip.right() || Y > Clip.bottom())
        return;
    const TColor32 c = Color32(Font.Color());
    QPainter p(&Target);
    p.setClipRect(Clip);
    p.setFont(font);
    p.setPen(QColor(RedComponent(c), GreenComponent(c), BlueComponent(c)));
    p.drawText(QRect(X, Y, static_cast<int>(right - X), fm.height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, s);
}

}  // namespace

void TBitmap32::Textout(int X, int Y, const std::string& Text)
{
    UpdateFont();
    const TPoint extent = TextExtent(Text);
    if (!Empty())
        DrawTextAt(FOpaqueView, *FFont, X, Y, QRect(0, 0, FWidth, FHeight), Text);
    AreaChanged(RectSat(X, Y, int64_t{X} + extent.X, int64_t{Y} + extent.Y));
}

void TBitmap32::Textout(int X, int Y, const TRect& ClipRect, const std::string& Text)
{
    UpdateFont();
    if (!Empty()) {
        TRect clip;
        if (IntersectRect(clip, ClipRect, BoundsRect()))
            DrawTextAt(FOpaqueView, *FFont, X, Y, QRect(clip.Left, clip.Top, clip.Width(), clip.Height()), Text);
    }
    AreaChanged(ClipRect);
}
