// Measuring and drawing one item of a skinned menu: the size steps, the normal item in the standard or
// XP look, item texts with their embossed disabled form, and separators as captioned bands or lines.
#include <algorithm>

#include "ClassicDraw.h"
#include "SkRectUtilities.h"
#include "SkinMenus.h"
#include "TextDraw.h"

namespace {

// DrawEdge's flat variant: one-colour borders instead of the 3-D pair.
constexpr unsigned BF_FLAT = 0x4000;

// Shifts both corners, so the rectangle keeps its size.
void OffsetRect(TRect& R, int Dx, int Dy)
{
    R.Left += Dx;
    R.Right += Dx;
    R.Top += Dy;
    R.Bottom += Dy;
}

// True when the bit for Item is set in State.
bool Has(TOwnerDrawState State, TOwnerDrawStateItem Item) { return (State & OdBit(Item)) != 0; }

// The platform's edge drawing on the canvas. Flat borders draw the outer ring in the shadow colour and
// the inner one in the face colour.
void CanvasDrawEdge(TCanvas& C, TRect R, unsigned Edge, unsigned Flags)
{
    // A canvas without a target image draws nothing.
    QImage* target = C.Target();
    if (!target)
        return;
    if (!(Flags & BF_FLAT)) {
        DrawEdge(*target, R, Edge, Flags);
        C.Changed();
        return;
    }
    // Draws one border ring on the sides named in Flags, then shrinks R by one pixel on those
    // sides, so a second call draws the next ring just inside the first.
    auto ring = [&](TColor Color) {
        const uint32_t px = ColorToPixel(Color);
        if (Flags & BF_TOP)
            HorzLinePixels(*target, R.Left, R.Right, R.Top, px);
        if (Flags & BF_LEFT)
            VertLinePixels(*target, R.Left, R.Top, R.Bottom, px);
        if (Flags & BF_BOTTOM)
            HorzLinePixels(*target, R.Left, R.Right, R.Bottom - 1, px);
        if (Flags & BF_RIGHT)
            VertLinePixels(*target, R.Right - 1, R.Top, R.Bottom, px);
        if (Flags & BF_TOP) ++R.Top;
        if (Flags & BF_LEFT) ++R.Left;
        if (Flags & BF_BOTTOM) --R.Bottom;
        if (Flags & BF_RIGHT) --R.Right;
    };
    // The outer ring is drawn first, so the inner ring lands one pixel further in.
    if (Edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER))
        ring(clBtnShadow);
    if (Edge & (BDR_RAISEDINNER | BDR_SUNKENINNER))
        ring(clBtnFace);
    C.Changed();
}

}  // namespace

// A caption of "-" marks a separator. An enabled separator takes the item's hint as its caption
// text. A disabled one gets an empty text, which draws as a plain line. Returns false for a null
// item or any other caption.
bool GetSeparatorCaption(const QAction* Item, std::string& Text)
{
    if (!Item || MenuItemCaption(Item) != "-")
        return false;
    Text = Item->isEnabled() ? MenuItemHint(Item) : std::string();
    return true;
}

std::unique_ptr<TBitmap> LoadRadioItemBitmap()
{
    // Builds a 16x16 radio mark. A 6x6 black dot covers x and y from 5 to 10, and its four corner
    // pixels are skipped, which leaves 32 black pixels on the filled background.
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetPixelFormat(pf24bit);
    bmp->SetSize(16, 16);
    TCanvas& c = bmp->Canvas();
    c.Brush().Color = RGB(0, 128, 128);
    c.FillRect(TRect{0, 0, 16, 16});
    for (int y = 5; y <= 10; ++y)
        for (int x = 5; x <= 10; ++x) {
            const bool corner = (x == 5 || x == 10) && (y == 5 || y == 10);
            if (!corner)
                c.SetPixelRGB(x, y, clBlack);
        }
    bmp->Transparent = true;
    return bmp;
}

// ---- Measuring ----

void MeasureBarMenuItem(QAction* Item, TCanvas& ACanvas, int& Width, int& Height, bool BarVisible)
{
    ISkinMenusIntf* intf = GetItemSkinMenusIntf(Item);
    if (!intf)
        return;
    TSkBarProtected* cache = intf->GetBarProtected();
    const bool top = IsTopLevelItem(Item);
    const bool xp = intf->GetEffectiveMenuStyle() == msWindowsXP;

    std::string text;
    if (GetSeparatorCaption(Item, text)) {
        // A captioned separator is 14 high. A plain one is 9 in the XP style and 12 otherwise.
        Height = !text.empty() ? 14 : (xp ? 9 : 12);
    } else if (!top) {
        // With no image list and no item bitmap, 15 more pixels of width leave room for a check
        // mark.
        if (!intf->GetMenu()->Images() && !MenuItemHasBitmap(Item))
            Width += 15;
        if (xp) {
            // XP rounds the height up to an even number: 17 becomes 18, and 18 stays 18.
            Height = (Height + 1) / 2 * 2;
            Width += 2;
        }
    }

    // The measure event runs first and the draw module second. Either can clear defaultMeasure,
    // which stops the later default steps.
    bool defaultMeasure = true;
    if (const TOnMeasureMenuItemEvent event = intf->GetOnMeasureMenuItem())
        event(intf->GetMenu(), Item, ACanvas, Width, Height, BarVisible, defaultMeasure);
    if (defaultMeasure)
        if (TSkSkinMenusDrawModule* module = intf->GetDrawModule())
            module->MeasureItem(Item, ACanvas, Width, Height, BarVisible, defaultMeasure);
    // These 10 pixels are the strip that DrawBarMenuItem takes back and DrawItemDefault fills for
    // the short-line style.
    if (defaultMeasure && intf->GetSeparators()->SeparatorStyle == ssShortLine && !top)
        Width += 10;
    // The bar is beside the item whatever the event or the module decided.
    if (BarVisible && !IsItemInLaterColumn(Item)) {
        Width += intf->GetBar()->Width + intf->GetBar()->Space;
        // While the cache is dirty, the heights of visible items add up into the bar height.
        // SetDirty(true) starts this sum from 0.
        if (cache->Dirty() && Item->isVisible())
            cache->SetBarHeight(cache->BarHeight() + Height);
    }
}

// ---- Drawing ----

void DrawBarMenuItem(QAction* Item, TCanvas& ACanvas, const TRect& ARect, TOwnerDrawState State, bool BarVisible)
{
    QWidget* window = WindowFromDC(ACanvas);
    ISkinMenusIntf* intf = GetItemSkinMenusIntf(Item);
    if (!intf)
        return;
    TSkBar* bar = intf->GetBar();
    intf->SetMenuWindow(window);
    // The menu window is recorded and its alpha set before any drawing.
    SetMenuWindowAlpha(intf, window, intf->GetAlpha());

    // Items in a later column get no bar.
    if (IsItemInLaterColumn(Item))
        BarVisible = false;
    TRect R = ARect;
    // Takes the bar's width plus spacing off the item. For example, with ARect 0..200, Width 20
    // and Space 4, R becomes 0..176, or 24..200 when the bar is on the left.
    if (BarVisible) {
        const int w = bar->Width + bar->Space;
        R.Right -= w;
        if (bar->Side == sLeft)
            OffsetRect(R, w, 0);
    }
    if (!intf->GetUseSystemFont())
        ACanvas.Font().Assign(intf->GetMenuFont());

    bool defaultDraw = true;
    // The draw module may clear defaultDraw to skip the default painting.
    if (TSkSkinMenusDrawModule* module = intf->GetDrawModule())
        module->DrawItem(Item, ACanvas, R, State, BarVisible, defaultDraw);
    if (defaultDraw) {
        if (intf->GetSeparators()->SeparatorStyle == ssShortLine && !IsTopLevelItem(Item))
            R.Right -= 10;
        DrawItemDefault(intf, Item, ACanvas, R, State);
    }
    // The bar is drawn over the full ARect after the item, and the window region is updated last.
    if (BarVisible)
        DrawBarStep(intf, ACanvas, window, ARect);
    UpdateMenuWindowRegion(intf, window);
}

namespace {

// The item itself: background, selection, picture or check mark, caption and shortcut.
void PaintNormalItem(ISkinMenusIntf* Intf, QAction* Item, TCanvas& C, TRect R, TOwnerDrawState State, bool Selected,
                     bool Xp, const TCustomImageList* Images, bool Top)
{
    const bool checked = Item->isChecked();
    const bool hasBitmap = MenuItemHasBitmap(Item);
    const int index = MenuItemImageIndex(Item);
    // An image index counts only if it falls inside the image list.
    const bool validIndex = Images && index > -1 && index < Images->Count();
    TRect G, B, S;

    // A selected item is not filled here. Its background comes from the highlight fills further
    // down.
    if (!Selected)
        C.FillRect(R);
    G.Left = R.Left + 1;
    G.Top = R.Top + 1;
    // An image-list cell is used for a valid image, or for a check mark on a checked item that has
    // no bitmap of its own.
    const bool drawImage = Images && (validIndex || (checked && !hasBitmap));
    bool drawGlyph = false;
    if (drawImage || hasBitmap) {
        drawGlyph = true;
        // The glyph rectangle takes the image-list size, or 16x16 for an item bitmap.
        G.Right = G.Left + (drawImage ? Images->Width() : 16);
        G.Bottom = G.Top + (drawImage ? Images->Height() : 16);
        // Centres the glyph vertically, one pixel high. For example, with R 22 high and G 16 high,
        // G is offset by 2 from R.Top + 1, so it starts at R.Top + 3.
        OffsetRect(G, 0, (RectHeight(R) - RectHeight(G)) / 2 - 1);
        if (Xp) {
            B = R;
            // B is the glyph column: from R.Left to 5 pixels past the glyph.
            B.Right = G.Right + 5;
            if (checked) {
                const TColor saved = C.Brush().Color;
                C.Brush().Color = clHighlight;
                if (Selected)
                    C.FillRect(B);
                OffsetRect(G, 1, 0);
                if (!Selected)
                    C.FrameRect(TRect{G.Left - 1, G.Top - 1, G.Right + 1, G.Bottom + 1});
                if (Selected) {
                    C.Brush().Color = clMenu;
                    C.FillRect(G);
                }
                C.Brush().Color = saved;
            } else {
                C.FillRect(B);
                OffsetRect(G, 1, 0);
            }
        } else if (checked) {
            // In the classic style a checked glyph cell grows by one pixel and gets a checker
            // fill, or face fill when selected. The glyph itself is then moved one pixel in, and
            // the growth is taken back further down.
            G.Right += 1;
            G.Bottom += 1;
            const TColor saved = C.Brush().Color;
            if (!Selected) {
                if (C.Target())
                    FillCheckerPixels(*C.Target(), G, ColorToPixel(clBtnFace), ColorToPixel(clBtnHighlight));
            } else {
                C.Brush().Color = clBtnFace;
                C.FillRect(G);
            }
            C.Brush().Color = saved;
            G.Left += 1;
            G.Top += 1;
        }
        if (drawImage && validIndex) {
            Images->Draw(C, G.Left, G.Top, index, Item->isEnabled());
        } else if (drawImage) {
            const bool radio = MenuItemRadio(Item);
            // The mark's drawing position is centred in G, then nudged one pixel. Classic moves it
            // right and down. XP moves only check marks right.
            std::unique_ptr<TBitmap> mark = radio ? LoadRadioItemBitmap() : LoadCheckMarkBitmap();
            if (mark) {
                mark->Transparent = true;
                const TColor savedFont = C.Font().Color();
                C.Font().SetColor(clBtnText);
                int x = G.Left + (RectWidth(G) - mark->Width()) / 2;
                int y = G.Top + (RectHeight(G) - mark->Height()) / 2;
                if (!Xp) {
                    ++x;
                    ++y;
                } else if (!radio) {
                    ++x;
                }
                C.Draw(x, y, mark.get());
                C.Font().SetColor(savedFont);
            }
        } else {
            TBitmap& bmp = TMenuItemExtra::Of(Item)->Bitmap();
            S = G;
            // An item bitmap smaller than the cell is centred, one pixel right and down. A larger
            // one is stretched into the cell. G is restored afterwards.
            if (bmp.Width() < RectWidth(G)) {
                G.Left = G.Left + (RectWidth(G) - bmp.Width()) / 2 + 1;
                G.Right = G.Left + bmp.Width();
            }
            if (bmp.Height() < RectHeight(G)) {
                G.Top = G.Top + (RectHeight(G) - bmp.Height()) / 2 + 1;
                G.Bottom = G.Top + bmp.Height();
            }
            C.StretchDraw(G, &bmp);
            G = S;
        }
        if (checked) {
            G.Right -= 1;
            G.Bottom -= 1;
        }
    } else {
        // Without a glyph, sub-items still reserve the image width, so their captions line up with
        // items that have images. Top-level items reserve nothing.
        if (Images && !Top) {
            G.Right = G.Left + Images->Width();
            G.Bottom = G.Top + Images->Height();
        } else {
            G.Right = G.Left;
            G.Bottom = G.Top;
        }
        drawGlyph = false;
    }
    // Grows G by 1 on the left and top and by 2 on the right and bottom, forming the frame for the
    // classic edge and the point where the text starts.
    G.Left -= 1;
    G.Top -= 1;
    G.Right += 2;
    G.Bottom += 2;

    // Classic style: a sunken frame for checked items, and a raised frame for a selected item with
    // a glyph.
    if (!Xp && (checked || (Selected && drawGlyph)))
        CanvasDrawEdge(C, G, checked ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);

    if (Selected) {
        if (Xp) {
            B = R;
            if (drawGlyph) {
                // With a glyph, the XP highlight starts just left of the glyph frame's right edge,
                // and the caption starts past it.
                R.Left = G.Right + 1;
                B.Left = G.Right - 1;
            }
            C.Brush().Color = clHighlight;
            C.FillRect(B);
        } else {
            if (drawGlyph)
                R.Left = G.Right + 1;
            // A Win98-or-later top-level item keeps the brush set by DrawItemDefault instead of
            // the highlight.
            if (!(Win98Plus && Top))
                C.Brush().Color = clHighlight;
            C.FillRect(R);
        }
    }

    const bool hot = Has(State, odHotLight);
    if (Top) {
        if (Xp) {
            if (Selected || hot)
                C.Brush().Color = clHighlight;
            C.FillRect(R);
        } else if (Win98Plus) {
            // Win98-or-later top-level items show as sunken when selected and raised when hot.
            // Unselected captions move up one pixel.
            if (Selected)
                CanvasDrawEdge(C, R, BDR_SUNKENOUTER, BF_RECT);
            else if (hot)
                CanvasDrawEdge(C, R, BDR_RAISEDINNER, BF_RECT);
            if (!Selected)
                OffsetRect(R, 0, -1);
        }
    }

    // Unless the selection branch already placed it, the caption starts just past the glyph frame.
    if (!(Selected && drawGlyph))
        R.Left = G.Right + 1;
    R.Left += (Xp && !Top) ? 4 : 2;
    R.Right -= 1;

    unsigned flags = DT_LEFT | DT_EXPANDTABS | DT_SINGLELINE;
    if (Win2K && Has(State, odNoAccel))
        flags |= DT_HIDEPREFIX;
    S = R;
    if (Has(State, odDefault))
        C.Font().SetStyle(fsBold);
    const std::string caption = MenuItemCaption(Item);
    // The first call only measures the caption into R. R is then centred in the saved rectangle S.
    // For example, with S 20 high and a text 13 high, R moves down 3.
    DrawItemText(Item, C, caption, R, Selected, flags | DT_CALCRECT | DT_NOCLIP);
    OffsetRect(R, 0, (RectHeight(S) - RectHeight(R)) / 2);
    if (Top) {
        if (Xp) {
            // Active top-level XP items use the highlight text colour when selected or hot.
            if (!Has(State, odInactive) && (Selected || hot))
                C.Font().SetColor(clHighlightText);
            R.Top -= 1;
        } else if (Win98Plus && Selected) {
            OffsetRect(R, 1, 0);
        }
    }
    DrawItemText(Item, C, caption, R, Selected, flags);

    const std::string shortcut = MenuItemShortCutText(Item);
    // The shortcut goes right-aligned between the caption's right end and 10 pixels before the
    // item's right edge.
    if (!shortcut.empty() && !Top) {
        R.Left = R.Right;
        R.Right = S.Right - 10;
        DrawItemText(Item, C, shortcut, R, Selected, DT_RIGHT);
    }
    (void)Intf;
}

}  // namespace

void DrawItemDefault(ISkinMenusIntf* Intf, QAction* Item, TCanvas& ACanvas, TRect R, TOwnerDrawState State)
{
    std::string text;
    if (GetSeparatorCaption(Item, text)) {
        // Separators take their own drawing path and skip the item painting.
        DrawSeparator(Intf, Item, text, ACanvas, R, State);
        return;
    }
    const bool top = IsTopLevelItem(Item);
    // Fills the short-line strip to the right of the item rectangle, which DrawBarMenuItem took
    // off R.
    if (Intf->GetSeparators()->SeparatorStyle == ssShortLine && !top)
        ACanvas.FillRect(TRect{R.Right, R.Top, R.Right + 10, R.Bottom});
    const bool selected = Has(State, odSelected);
    // Win98-or-later top-level items never take the highlight brush here. Their selection is shown
    // with an edge in PaintNormalItem.
    if (selected && (!top || !Win98Plus)) {
        ACanvas.Brush().Color = clHighlight;
        ACanvas.Font().SetColor(clHighlightText);
    } else {
        ACanvas.Font().SetColor(Win98Plus && Has(State, odInactive) ? clGrayText : clMenuText);
        ACanvas.Brush().Color = (top && WinXP) ? clBtnFace : clMenu;
    }
    ACanvas.Brush().Style = bsSolid;
    PaintNormalItem(Intf, Item, ACanvas, R, State, selected, Intf->GetEffectiveMenuStyle() == msWindowsXP,
                    Intf->GetMenu()->Images(), top);
}

void DrawItemText(QAction* Item, TCanvas& ACanvas, std::string Text, TRect& R, bool Selected, unsigned Flags)
{
    TOwnerDrawMenuBar* bar = MenuItemMainMenu(Item);
    // Right-to-left menu bars right-align the text and use right-to-left reading.
    if (bar && bar->layoutDirection() == Qt::RightToLeft)
        Flags |= DT_RIGHT | DT_RTLREADING;
    // An empty or "&" text gets a space added when measuring, so the calculation has a character
    // to measure.
    if ((Flags & DT_CALCRECT) && (Text.empty() || Text == "&"))
        Text += " ";
    ACanvas.Brush().Style = bsClear;
    if (MenuItemDefault(Item))
        ACanvas.Font().SetStyle(ACanvas.Font().Style() | fsBold);
    if (!Item->isEnabled()) {
        if (!Selected) {
            // Embossed: a highlight copy one pixel right and down under the shadow-coloured text.
            OffsetRect(R, 1, 1);
            ACanvas.Font().SetColor(clBtnHighlight);
            DrawText(ACanvas, Text, R, Flags);
            OffsetRect(R, -1, -1);
        }
        // A selected disabled item whose highlight colour equals the shadow colour uses the button
        // highlight colour, so the text does not vanish into the background.
        ACanvas.Font().SetColor(Selected && ColorToRGB(clHighlight) == ColorToRGB(clBtnShadow) ? clBtnHighlight
                                                                                              : clBtnShadow);
    }
    DrawText(ACanvas, Text, R, Flags);
}

// ---- Separators ----

void DrawSeparator(ISkinMenusIntf* Intf, QAction* Item, const std::string& Text, TCanvas& ACanvas, TRect R,
                   TOwnerDrawState State)
{
    (void)Item;
    (void)State;
    TSkSeparators* seps = Intf->GetSeparators();
    TRect L = R;
    // The short-line style adds back the 10-pixel strip, then insets the line by 12 on each side.
    if (seps->SeparatorStyle == ssShortLine) {
        // Gives back the strip the item drawing took, then insets the line on both sides.
        L.Right += 10;
        L.Left += 12;
        L.Right -= 12;
    }
    // The caption style draws a gradient band across the whole rectangle with the padded text on
    // top, aligned as set.
    if (!Text.empty() && seps->SeparatorStyle == ssCaption) {
        const std::string caption = " " + Text + " ";
        unsigned flags = DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;
        switch (seps->Alignment) {
        case taLeftJustify: flags |= DT_LEFT; break;
        case taRightJustify: flags |= DT_RIGHT; break;
        case taCenter: flags |= DT_CENTER; break;
        }
        if (!seps->UseSystemFont)
            ACanvas.Font().Assign(seps->Font());
        ACanvas.Brush().Color = seps->GradientStart();
        GradientFill(nullptr, &ACanvas, L, seps->GradientStart(), seps->GradientEnd(), seps->GradientStyle());
        ACanvas.Brush().Style = bsClear;
        DrawText(ACanvas, caption, L, flags);
        return;
    }
    if (!Text.empty()) {
        ACanvas.Brush().Style = bsClear;
        TRect T = L;
        T.Bottom -= 1;
        const unsigned flags = DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_CENTER;
        const std::string caption = " " + Text + " ";
        // Measures the padded caption into T, then moves it for right or centre alignment. For
        // example, with L 100 wide and T 93 wide, the centre offset is Round(3.5 - 0.5) = 3.
        DrawText(ACanvas, caption, T, flags | DT_CALCRECT);
        if (seps->Alignment == taRightJustify)
            OffsetRect(T, RectWidth(L) - RectWidth(T), 0);
        else if (seps->Alignment == taCenter)
            OffsetRect(T, static_cast<int>(Round((RectWidth(L) - RectWidth(T)) / 2.0 - 0.5)), 0);
        // The lines sit 6 pixels below the top. The fade line moves one pixel lower, and without
        // flat lines a highlight line goes one pixel below that.
        L.Top += 6;
        const int right = L.Right;
        if (seps->Fade) {
            OffsetRect(L, 0, 1);
            DrawFadeLine(ACanvas, T, L, seps->FadeColor, seps->FadeWidth, true);
            if (!seps->FlatLines) {
                OffsetRect(L, 0, 1);
                DrawFadeLine(ACanvas, T, L, clBtnHighlight, seps->FadeWidth, true);
            }
        } else {
            // Without fading, an edge is drawn from L.Left to the caption's left end and another
            // from the caption's right end to the original right.
            L.Right = T.Left;
            auto edge = [&] {
                if (seps->FlatLines) {
                    TRect e = L;
                    OffsetRect(e, 0, 1);
                    CanvasDrawEdge(ACanvas, e, BDR_RAISEDOUTER, BF_TOP | BF_FLAT);
                } else {
                    CanvasDrawEdge(ACanvas, L, EDGE_ETCHED, BF_TOP);
                }
            };
            edge();
            L.Right = right;
            L.Left = T.Right;
            edge();
        }
        DrawText(ACanvas, caption, T, flags);
        return;
    }
    L.Top += 5;
    if (seps->Fade) {
        const TRect none{0, 0, 0, 0};
        if (!seps->FlatLines)
            DrawFadeLine(ACanvas, none, L, clBtnHighlight, seps->FadeWidth, false);
        OffsetRect(L, 0, -1);
        DrawFadeLine(ACanvas, none, L, seps->FadeColor, seps->FadeWidth, false);
    } else if (seps->FlatLines) {
        CanvasDrawEdge(ACanvas, L, BDR_RAISEDOUTER, BF_TOP | BF_FLAT);
    } else {
        CanvasDrawEdge(ACanvas, L, EDGE_ETCHED, BF_TOP);
    }
}

void DrawFadeLine(TCanvas& ACanvas, const TRect& T, const TRect& L, TColor Color, int FadeWidth, bool WithText)
{
    // Two runs of pixels are drawn. With text, the left run stops one pixel before the caption or
    // the midpoint, whichever is further left, and the right run starts at the caption's right end
    // or the midpoint. Without text, both runs meet at the midpoint.
    const int mid = L.Left + (L.Right - L.Left) / 2;
    const int y = std::max(L.Top, T.Top);
    const int leftEnd = WithText ? std::min(mid, T.Left) - 1 : mid;
    const int rightStart = WithText ? std::max(mid, T.Right) : mid;
    const uint32_t c = ColorToRGB(Color);
    // ColorToRGB keeps red in the low byte, then green, then blue.
    const int cr = c & 0xFF, cg = (c >> 8) & 0xFF, cb = (c >> 16) & 0xFF;
    const int w = FadeWidth;
    // Each pixel moves from what lies under it towards the line colour by Num / w.
    auto blend = [&](int X, int Num) {
        const uint32_t p = ACanvas.PixelRGB(X, y);
        if (p == 0xFFFFFFFFu)
            return;  // outside the canvas
        const int pr = p & 0xFF, pg = (p >> 8) & 0xFF, pb = (p >> 16) & 0xFF;
        ACanvas.SetPixelRGB(X, y, RGB(pr + (cr - pr) * Num / w, pg + (cg - pg) * Num / w, pb + (cb - pb) * Num / w));
    };
    // The first w pixels of the left run fade in. With w = 4 they take 0, 1/4, 2/4 and 3/4 of the
    // line colour, and the rest is solid. A FadeWidth of 0 or less never reaches the blend, so it
    // never divides.
    for (int x = L.Left; x <= leftEnd; ++x) {
        if (x < L.Left + w)
            blend(x, x - L.Left);
        else
            ACanvas.SetPixelRGB(x, y, RGB(cr, cg, cb));
    }
    // The right run mirrors the left, so the pixel at L.Right keeps the colour that lies under it.
    for (int x = rightStart; x <= L.Right; ++x) {
        if (x > L.Right - w)
            blend(x, L.Right - x);
        else
            ACanvas.SetPixelRGB(x, y, RGB(cr, cg, cb));
    }
}
