// The side bar: rendered once into the menu's cache bitmap (gradient, background picture, picture, rotated
// caption) and copied slice by slice beside the items; also the gradient fill the captioned separators use.
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "SkFontUtilities.h"
#include "SkRectUtilities.h"
#include "SkinMenus.h"

namespace {

struct TRgb {
    int R, G, B;
};

TRgb Resolve(TColor Color)
{
    // ColorToRGB gives $00BBGGRR, so red is the low byte and blue the third.
    const uint32_t v = ColorToRGB(Color);
    return {static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF)};
}

// Writes pixels straight into a 32-bit bitmap's rows. The fourth byte is opaque: the platform bitmap
// keeps alpha there, which the class library's bitmaps ignore.
class TRowWriter {
public:
    explicit TRowWriter(TBitmap& Bitmap) : FBitmap(Bitmap) {}
    // Raises the bitmap's range error for a row outside it.
    uint8_t* Row(int Y) { return FBitmap.ScanLine(Y); }
    void Put(uint8_t* Row, int X, const TRgb& C)
    {
        if (X < 0 || X >= FBitmap.Width())
            return;
        // Each pixel takes four bytes in blue, green, red, alpha order. Columns outside the bitmap
        // are skipped, but rows are not checked here.
        uint8_t* p = Row + static_cast<size_t>(X) * 4;
        p[0] = static_cast<uint8_t>(C.B);
        p[1] = static_cast<uint8_t>(C.G);
        p[2] = static_cast<uint8_t>(C.R);
        p[3] = 0xFF;
    }

private:
    TBitmap& FBitmap;
};

TRgb Mix(const TRgb& Start, const TRgb& Diff, int T, int N)
{
    // The steps use integer division: from 0 to 255, T = 5 of N = 10 gives 127. T never reaches N
    // in the fills below, so the end colour is only approached.
    return {Start.R + Diff.R * T / N, Start.G + Diff.G * T / N, Start.B + Diff.B * T / N};
}

}  // namespace

void GradientFill(TBitmap* Bitmap, TCanvas* ACanvas, const TRect& R, TColor StartColor, TColor EndColor,
                  TGradientStyle Style)
{
    // With neither target there is nothing to draw on; when a bitmap is given, it wins over the
    // canvas.
    if (!Bitmap && !ACanvas)
        return;
    // The row writer assumes four bytes per pixel, so the bitmap is switched to 32-bit first.
    if (Bitmap)
        Bitmap->SetPixelFormat(pf32bit);
    const int W = R.Right - R.Left, H = R.Bottom - R.Top;
    const TRgb c1 = Resolve(StartColor), c2 = Resolve(EndColor);
    try {
        // Equal colours give one solid fill, done even when R has no height. The TColor values are
        // compared here, not the resolved ones.
        if (StartColor == EndColor) {
            if (Bitmap) {
                TRowWriter out(*Bitmap);
                for (int y = R.Top; y < R.Bottom; ++y) {
                    uint8_t* row = out.Row(y);
                    for (int x = R.Left; x < R.Right; ++x)
                        out.Put(row, x, c1);
                }
            } else {
                ACanvas->Brush().Style = bsSolid;
                ACanvas->Brush().Color = StartColor;
                ACanvas->FillRect(R);
            }
            return;
        }
        // Guards the divisions by H below.
        if (H <= 0)
            return;
        const TRgb d{c2.R - c1.R, c2.G - c1.G, c2.B - c1.B};
        switch (Style) {
        case gsVertical:
            for (int y = R.Top; y < R.Bottom; ++y) {
                // Each row gets one colour: for H = 4 from black to white, the rows get 0, 63, 127
                // and 191.
                const TRgb c = Mix(c1, d, y - R.Top, H);
                if (Bitmap) {
                    TRowWriter out(*Bitmap);
                    uint8_t* row = out.Row(y);
                    for (int x = R.Left; x < R.Right; ++x)
                        out.Put(row, x, c);
                } else {
                    ACanvas->Brush().Style = bsSolid;
                    ACanvas->Brush().Color = RGB(c.R, c.G, c.B);
                    ACanvas->FillRect(TRect{R.Left, y, R.Right, y + 1});
                }
            }
            break;
        case gsHorizontal:
            if (Bitmap) {
                TRowWriter out(*Bitmap);
                // Only the first row is computed pixel by pixel; the other rows are byte copies of
                // it.
                uint8_t* first = out.Row(R.Top);
                for (int x = R.Left; x < R.Right; ++x)
                    out.Put(first, x, Mix(c1, d, x - R.Left, W));
                // The copy is clamped to the bitmap's columns, matching the columns Put would have
                // written.
                const int from = std::max(0, R.Left), to = std::min(Bitmap->Width(), R.Right);
                for (int y = R.Top + 1; y < R.Bottom && from < to; ++y)
                    std::copy(first + from * 4, first + to * 4, out.Row(y) + from * 4);
            } else {
                for (int x = R.Left; x < R.Right; ++x) {
                    const TRgb c = Mix(c1, d, x - R.Left, W);
                    ACanvas->SetPixelRGB(x, R.Top, RGB(c.R, c.G, c.B));
                }
                // The first row is copied over the remaining rows of R.
                if (H > 1)
                    ACanvas->CopyRect(TRect{R.Left, R.Top + 1, R.Right, R.Bottom}, *ACanvas,
                                      TRect{R.Left, R.Top, R.Right, R.Top + 1});
            }
            break;
        case gsDiagonalLeftRight:
        case gsDiagonalRightLeft:
            for (int y = R.Top; y < R.Bottom; ++y) {
                uint8_t* row = Bitmap ? TRowWriter(*Bitmap).Row(y) : nullptr;
                for (int x = R.Left; x < R.Right; ++x) {
                    // t runs from 0 at the start corner to just under 1024 at the far one, half
                    // from the rows and half from the columns, so the pixel in the middle of R
                    // gets about 512.
                    const int t = static_cast<int>(Trunc((static_cast<double>(y - R.Top) / H +
                                                          static_cast<double>(x - R.Left) / W) * 512));
                    const TRgb c = Mix(c1, d, t, 1024);
                    // Right-to-left mirrors the columns inside R: x = Left is written at Right -
                    // 1.
                    const int px = Style == gsDiagonalLeftRight ? x : R.Left + R.Right - 1 - x;
                    if (Bitmap)
                        TRowWriter(*Bitmap).Put(row, px, c);
                    else
                        ACanvas->SetPixelRGB(px, y, RGB(c.R, c.G, c.B));
                }
            }
            break;
        default: break;
        }
    } catch (const Exception&) {
        // A row that cannot be written ends the fill quietly.
    }
}

int TileStart(int Size, int Value)
{
    // A tile without size would never get there.
    if (Size <= 0)
        return Value;
    // Steps back by whole tiles until the value is no longer above 0: Size 10 and Value 25 give
    // 15, then 5, then -5. A value already at or below 0 comes back unchanged.
    while (Value > 0)
        Value -= Size;
    return Value;
}

void GetPicturePosition(TSkBarPicture* Picture, int& X, int& Y)
{
    X = 0;
    Y = 0;
    // Without a picture, or without a skinned menu owning it, the position stays (0, 0).
    ISkinMenusIntf* intf = Picture ? GetSkinMenusIntf(Picture->Owner()) : nullptr;
    if (!intf)
        return;
    const int barHeight = intf->GetBarProtected()->BarHeight();
    const int barWidth = intf->GetBar()->Width;
    const int pw = Picture->Picture()->Width(), ph = Picture->Picture()->Height();
    switch (Picture->VertAlignment) {
    case vaTop: Y = Picture->OffsetY; break;
    // Bottom alignment: with a bar 300 high, OffsetY -5 and a picture 40 high, Y is 255.
    case vaBottom: Y = barHeight + Picture->OffsetY - ph; break;
    case vaMiddle: Y = (barHeight - ph) / 2 + Picture->OffsetY; break;
    }
    switch (Picture->HorzAlignment) {
    case haLeft: X = Picture->OffsetX; break;
    case haRight: X = barWidth + Picture->OffsetX - pw; break;
    // Centre alignment: a bar 25 wide and a picture 15 wide give X = 5 plus OffsetX.
    case haCenter: X = (barWidth - pw) / 2 + Picture->OffsetX; break;
    }
}

void TSkBarPicture::GetPicturePosition(int& X, int& Y) { ::GetPicturePosition(this, X, Y); }

void DrawBarGradient(ISkinMenusIntf* Intf, const TRect& BarR)
{
    TSkBar* bar = Intf->GetBar();
    TSkBarBackPicture* back = bar->BarBackPicture();
    // A background picture that covers the whole bar leaves nothing of the gradient to see.
    if (!back->Transparent() && back->HasPicture() && !back->Picture()->Empty() &&
        (back->DrawStyle == dsTile || back->DrawStyle == dsStretch))
        return;
    // The gradient always goes into the bar cache's bitmap, never onto a canvas.
    GradientFill(Intf->GetBarProtected()->GetBitmap(), nullptr, BarR, bar->GradientStart(), bar->GradientEnd(),
                 bar->GradientStyle());
}

void DrawBarBackPicture(ISkinMenusIntf* Intf)
{
    TSkBar* bar = Intf->GetBar();
    TSkBarBackPicture* back = bar->BarBackPicture();
    TBitmap* b = Intf->GetBarProtected()->GetBitmap();
    const int bw = b->Width(), bh = b->Height();
    TCanvas& c = b->Canvas();
    if (back->HasPicture() && !back->Picture()->Empty()) {
        TBitmap* p = back->Picture();
        switch (back->DrawStyle) {
        case dsNormal: {
            int x = 0, y = 0;
            GetPicturePosition(back, x, y);
            c.Draw(x, y, p);
            break;
        }
        case dsTile: {
            const int pw = p->Width(), ph = p->Height();
            // A picture with no size is skipped, since TileStart and the loops need a positive
            // step.
            if (pw <= 0 || ph <= 0)
                break;
            int x0 = 0, y0 = 0;
            if (back->HorzAlignment != haLeft) {
                // Right alignment starts the first tile so that the last one ends at the bitmap's
                // edge: width 24 and tile 10 give -6, so tiles at -6, 4 and 14 end at 24. Centre
                // alignment halves that to -3.
                x0 = (bw % pw) - pw;
                if (back->HorzAlignment == haCenter)
                    x0 /= 2;
            }
            if (back->VertAlignment != vaTop) {
                y0 = (bh % ph) - ph;
                if (back->VertAlignment == vaMiddle)
                    y0 /= 2;
            }
            // TileStart moves a positive start back by whole tiles, so the tiling still covers the
            // top-left corner.
            for (int y = TileStart(ph, back->OffsetY + y0); y <= bh; y += ph)
                for (int x = TileStart(pw, back->OffsetX + x0); x <= bw; x += pw)
                    c.Draw(x, y, p);
            break;
        }
        case dsStretch: c.StretchDraw(TRect{0, 0, bw, bh}, p); break;
        }
    }
    // The border is framed after the picture, on top of it, in the brush colour.
    if (bar->Border != clNone) {
        c.Brush().Style = bsSolid;
        c.Brush().Color = bar->Border;
        c.FrameRect(TRect{0, 0, bw, bh});
    }
}

void DrawBarPicture(ISkinMenusIntf* Intf)
{
    TSkBarPicture* pic = Intf->GetBar()->BarPicture();
    // No picture, or an empty one, draws nothing.
    if (!pic->HasPicture() || pic->Picture()->Empty())
        return;
    int x = 0, y = 0;
    GetPicturePosition(pic, x, y);
    Intf->GetBarProtected()->GetBitmap()->Canvas().Draw(x, y, pic->Picture());
}

void DrawBarCaption(ISkinMenusIntf* Intf, const TRect& BarR)
{
    TSkBar* bar = Intf->GetBar();
    TSkBarCaption* cap = bar->BarCaption();
    TBitmap* bmp = Intf->GetBarProtected()->GetBitmap();
    TCanvas& c = bmp->Canvas();
    c.Font().Assign(cap->Font());
    // Up-to-down turns the text clockwise (-90); otherwise the text reads from bottom to top (90).
    const int angle = cap->Direction == dUpToDown ? -90 : 90;
    const std::unique_ptr<TFontHandle> font = CreateRotatedFont(c.Font(), angle);
    const QFontMetrics fm(font->Font());
    const QString text = ToQString(cap->Caption);
    // cx is the text's length along the bar, and cy is its thickness across it.
    const int cx = fm.horizontalAdvance(text), cy = fm.height();
    // Centres the line height across the bar: a width of 25 and a height of 14 give x = 5.
    int x = static_cast<int>(Round((bar->Width - cy) / 2.0 - 0.5));
    const int barHeight = Intf->GetBarProtected()->BarHeight();
    int y = 0;
    switch (cap->Alignment) {
    // Text turned counter-clockwise runs upward from its origin, so the origin sits cx below the
    // top, which starts the text at OffsetY.
    case vaTop: y = cap->OffsetY + cx; break;
    // Centres the text's length along the bar: a height of 300 and a length of 101 give y = 200,
    // the text's lowest end.
    case vaMiddle: y = static_cast<int>(Round((barHeight + cx) / 2.0 - 0.5)); break;
    case vaBottom: {
        TSkBarPicture* pic = bar->BarPicture();
        y = barHeight - cap->OffsetY;
        // A bottom-aligned picture moves the caption's start up by the picture's height, above the
        // picture.
        if (pic->VertAlignment == vaBottom)
            y -= pic->HasPicture() ? pic->Picture()->Height() : 0;
        break;
    }
    }
    if (cap->Direction == dUpToDown) {
        // Clockwise text runs downward from its origin and faces the other way, so the origin
        // moves up by the length and across the line by cy + 1.
        y -= cx;
        x += cy + 1;
    }
    QImage* target = c.Target();
    // Without an image behind the canvas, no caption is drawn.
    if (!target)
        return;
    // The text's cell is placed by its top-left corner in its own turned direction.
    auto write = [&](int X, int Y, TColor Color) {
        const TRgb rgb = Resolve(Color);
        QPainter p(target);
        // The drawing is clipped to the bar, with one extra row at the bottom.
        p.setClipRect(QRect(BarR.Left, BarR.Top, RectWidth(BarR), RectHeight(BarR) + 1));
        p.translate(X, Y);
        // The escapement is counter-clockwise while QPainter turns clockwise in screen
        // coordinates, hence the minus.
        p.rotate(-font->Angle());
        p.setFont(font->Font());
        p.setPen(QColor(rgb.R, rgb.G, rgb.B));
        // Drawing at the ascent puts the top-left corner of the text cell at the origin.
        p.drawText(QPoint(0, fm.ascent()), text);
    };
    const int d = cap->Depth;
    // The highlight goes one way and the shadow the other, then the text is drawn last so it lies
    // on top. With Depth 1, the highlight is at (x - 1, y + 1) and the shadow at (x + 1, y - 1).
    if (cap->HighlightColor != clNone)
        write(x - d, y + d, cap->HighlightColor);
    if (cap->ShadowColor != clNone)
        write(x + d, y - d, cap->ShadowColor);
    write(x, y, cap->Font()->Color());
    c.Changed();
}

void CopyBarToItem(ISkinMenusIntf* Intf, TCanvas& ACanvas, const TRect& Dest, const TRect& Source)
{
    TBitmap* bmp = Intf->GetBarProtected()->GetBitmap();
    // Nothing is copied from an empty cache or from an empty source.
    if (bmp->Empty() || RectWidth(Source) <= 0 || RectHeight(Source) <= 0)
        return;
    ACanvas.CopyRect(Dest, bmp->Canvas(), Source);
}

void DrawBarStep(ISkinMenusIntf* Intf, TCanvas& ACanvas, QWidget* Window, const TRect& ARect)
{
    TSkBarProtected* cache = Intf->GetBarProtected();
    TSkBar* bar = Intf->GetBar();
    TSkCustomBarMainMenu* menu = Intf->GetMenu();
    if (cache->Dirty()) {
        TRect client;
        // The height is taken from the drop-down's client area only while the cache is dirty; if
        // the lookup fails, the previous height stays.
        if (GetMenuClientRect(Window, client))
            cache->SetBarHeight(RectHeight(client));
    }
    TBitmap* bmp = cache->GetBitmap();
    if (cache->Dirty()) {
        // Clearing the flag keeps the height just taken.
        const int height = cache->BarHeight();
        cache->SetDirty(false);
        cache->SetBarHeight(height);
        // Both sides at once: the platform bitmap has no pixels while either side is 0.
        if (bmp->Height() != height || bmp->Width() != bar->Width) {
            bmp->SetSize(bar->Width, height);
            // A size change invalidates the rendered bar; an unchanged size keeps it.
            cache->Valid = false;
        }
    }
    // A valid cache copies a slice into the item's rectangle; an invalid one copies the whole bar
    // from (0, 0).
    TRect D = cache->Valid ? ARect : TRect{0, 0, bmp->Width(), bmp->Height()};
    // A right-side bar moves to the item's right edge: an item 200 wide and a bar 24 wide shift it
    // by 176.
    const int shift = bar->Side == sRight ? RectWidth(ARect) - bar->Width : 0;
    D.Left += shift;
    D.Right += shift;

    if (!cache->Valid) {
        const TRect barR{0, 0, bmp->Width(), bmp->Height()};
        bool defaultDraw = true;
        // An OnBeforeDrawBar handler that clears DefaultDraw replaces all four parts; the bar is
        // still copied and marked valid.
        if (menu->OnBeforeDrawBar)
            menu->OnBeforeDrawBar(menu, bmp->Canvas(), barR, defaultDraw);
        if (defaultDraw) {
            // The gradient is always asked for; OnAdvancedBeforeDrawBar may take parts out or add
            // them.
            TBarParts parts = BarPart(bpGradient);
            if (bar->BarPicture()->Visible)
                parts |= BarPart(bpPicture);
            if (bar->BarBackPicture()->Visible)
                parts |= BarPart(bpBackPicture);
            if (bar->BarCaption()->Visible)
                parts |= BarPart(bpCaption);
            if (menu->OnAdvancedBeforeDrawBar)
                menu->OnAdvancedBeforeDrawBar(menu, bmp->Canvas(), barR, parts);
            // The parts are painted in a fixed order (gradient, background picture, picture,
            // caption), each over the one before.
            if (parts & BarPart(bpGradient))
                DrawBarGradient(Intf, barR);
            if (parts & BarPart(bpBackPicture))
                DrawBarBackPicture(Intf);
            if (parts & BarPart(bpPicture))
                DrawBarPicture(Intf);
            if (parts & BarPart(bpCaption))
                DrawBarCaption(Intf, barR);
        }
        CopyBarToItem(Intf, ACanvas, D, barR);
        // The after-draw handler paints into the cache after this copy, so its marks reach the
        // window only with the later slices.
        if (menu->OnAfterDrawBar)
            menu->OnAfterDrawBar(menu, bmp->Canvas(), barR);
        // Until the next rebuild, later calls take the slice path below.
        cache->Valid = true;
        return;
    }
    // The slice beside this item: the part of the item's rectangle that the bar bitmap covers.
    TRect src{std::max(ARect.Left, 0), std::max(ARect.Top, 0), std::min(ARect.Right, bmp->Width()),
              std::min(ARect.Bottom, bmp->Height())};
    // An item lying wholly outside the bitmap, such as one below its bottom, copies nothing.
    if (src.Right <= src.Left || src.Bottom <= src.Top)
        return;
    // Keeps the slice's offset inside the item: an item {0,40,200,60} over a bar 24 × 300 gives
    // the source {0,40,24,60}, copied to D's left edge, rows 40 to 60.
    const TRect dst{D.Left + (src.Left - ARect.Left), D.Top + (src.Top - ARect.Top),
                    D.Left + (src.Left - ARect.Left) + RectWidth(src), D.Top + (src.Top - ARect.Top) + RectHeight(src)};
    CopyBarToItem(Intf, ACanvas, dst, src);
}
