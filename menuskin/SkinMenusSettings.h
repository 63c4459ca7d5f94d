// The settings objects of the skinned main menu: the side bar with its pictures and caption, the separator
// settings, their shared gradient part, and the cache of the rendered side bar.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"
#include "Graphics.h"
#include "TextDraw.h"
#include "Types.h"

enum TGradientStyle : uint8_t { gsHorizontal, gsVertical, gsDiagonalLeftRight, gsDiagonalRightLeft };
enum TSide : uint8_t { sLeft, sRight };
enum TVertAlignment : uint8_t { vaTop, vaBottom, vaMiddle };
enum THorzAlignment : uint8_t { haLeft, haRight, haCenter };
enum TDrawStyle : uint8_t { dsNormal, dsTile, dsStretch };
enum TDirection : uint8_t { dDownToUp, dUpToDown };
enum TSeparatorStyle : uint8_t { ssNormal, ssShortLine, ssCaption };

// The cache of the rendered side bar: the bitmap, its height, and whether it must be sized or rendered.
class TSkBarProtected : public TObject {
public:
    // Raises ERequireOwner without an owner.
    explicit TSkBarProtected(TComponent* AOwner);
    ~TSkBarProtected() override;
    std::string ClassName() const override { return "TSkBarProtected"; }

    TComponent* Owner() const { return FOwner; }
    int BarHeight() const { return FBarHeight; }
    void SetBarHeight(int Value) { FBarHeight = Value; }
    bool Valid = false;
    bool Dirty() const { return FDirty; }
    // Setting True also empties the bar height.
    void SetDirty(bool Value);
    // The bitmap, created empty on the first request.
    TBitmap* GetBitmap();
    bool HasBitmap() const { return FBitmap != nullptr; }
    // Frees the bitmap and marks the cache dirty; Valid stays.
    void Reset();

private:
    TComponent* FOwner;
    int FBarHeight = 0;
    std::unique_ptr<TBitmap> FBitmap;
    bool FDirty = true;
};

// The two-colour gradient shared by the bar and the separators.
class TSkGradientBar : public TPersistent {
public:
    // Raises ERequireOwner without an owner.
    explicit TSkGradientBar(TComponent* AOwner) : TSkGradientBar(AOwner, "TSkGradientBar") {}
    std::string ClassName() const override { return "TSkGradientBar"; }
    void Assign(TPersistent* Source) override;

    TComponent* Owner() const { return FOwner; }
    TColor Border = clNone;
    TGradientStyle GradientStyle() const { return FGradientStyle; }
    void SetGradientStyle(TGradientStyle Value) { FGradientStyle = Value; }
    // Index 0 is the start colour, 1 the end colour; any other raises EInvalidPropertyIndex.
    TColor GetGradientColor(int Index) const;
    void SetGradientColor(int Index, TColor Value);
    TColor GradientStart() const { return GetGradientColor(0); }
    void SetGradientStart(TColor Value) { SetGradientColor(0, Value); }
    TColor GradientEnd() const { return GetGradientColor(1); }
    void SetGradientEnd(TColor Value) { SetGradientColor(1, Value); }

protected:
    // ClassName names the class being created in the missing-owner message.
    TSkGradientBar(TComponent* AOwner, const char* ClassName);

private:
    TComponent* FOwner;
    TGradientStyle FGradientStyle = gsVertical;
    TColor FGradientStart = MakeColor(0xD8BDAF);
    TColor FGradientEnd = clBlack;
};

// A picture on the bar, placed by alignment and offsets.
class TSkBarPicture : public TPersistent {
public:
    // Raises ERequireOwner without an owner.
    explicit TSkBarPicture(TComponent* AOwner) : TSkBarPicture(AOwner, "TSkBarPicture") {}
    ~TSkBarPicture() override;
    std::string ClassName() const override { return "TSkBarPicture"; }
    // Copies the picture, transparency, offsets and alignments; Visible stays.
    void Assign(TPersistent* Source) override;

    TComponent* Owner() const { return FOwner; }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    // The picture, created empty on the first read.
    TBitmap* Picture();
    bool HasPicture() const { return FPicture != nullptr; }
    // Copies Value into the owned picture; nullptr frees it.
    void SetPicture(TBitmap* Value);
    int OffsetX = 0;
    int OffsetY = 0;
    TVertAlignment VertAlignment = vaBottom;
    THorzAlignment HorzAlignment = haCenter;
    bool Visible = true;
    // Where the picture goes on the bar.
    void GetPicturePosition(int& X, int& Y);

protected:
    TSkBarPicture(TComponent* AOwner, const char* ClassName);

private:
    TComponent* FOwner;
    bool FTransparent = true;
    std::unique_ptr<TBitmap> FPicture;
};

// The background picture of the bar: placed, tiled or stretched.
class TSkBarBackPicture : public TSkBarPicture {
public:
    explicit TSkBarBackPicture(TComponent* AOwner);
    std::string ClassName() const override { return "TSkBarBackPicture"; }
    TDrawStyle DrawStyle = dsNormal;
};

// The caption written along the bar.
class TSkBarCaption : public TPersistent {
public:
    // Any owner is accepted, none included.
    explicit TSkBarCaption(TComponent* AOwner);
    ~TSkBarCaption() override;
    std::string ClassName() const override { return "TSkBarCaption"; }
    // Copies everything but Visible.
    void Assign(TPersistent* Source) override;

    TComponent* Owner() const { return FOwner; }
    std::string Caption;
    TFont* Font() const { return FFont.get(); }
    void SetFont(TFont* Value) { FFont->Assign(Value); }
    int OffsetY = 6;
    TVertAlignment Alignment = vaBottom;
    TDirection Direction = dDownToUp;
    TColor ShadowColor = clNone;
    TColor HighlightColor = clNone;
    int Depth = 1;
    bool Visible = true;

private:
    TComponent* FOwner;
    std::unique_ptr<TFont> FFont;
};

// The side bar: its gradient, width, side, gap to the items, pictures and caption.
class TSkBar : public TSkGradientBar {
public:
    // Raises ERequireOwner without an owner.
    explicit TSkBar(TComponent* AOwner);
    ~TSkBar() override;
    std::string ClassName() const override { return "TSkBar"; }
    // From a TSkBar everything but the parts' Visible flags; from any gradient source its gradient.
    void Assign(TPersistent* Source) override;

    int Width = 32;
    int Space = 1;
    TSide Side = sLeft;
    bool Visible() const { return FVisible; }
    // Hiding frees the menu's bar cache; either way a menu shown in a window measures and draws
    // its items again.
    void SetVisible(bool Value);
    TSkBarPicture* BarPicture() const { return FBarPicture.get(); }
    void SetBarPicture(TSkBarPicture* Value) { FBarPicture->Assign(Value); }
    TSkBarBackPicture* BarBackPicture() const { return FBarBackPicture.get(); }
    void SetBarBackPicture(TSkBarBackPicture* Value) { FBarBackPicture->Assign(Value); }
    TSkBarCaption* BarCaption() const { return FBarCaption.get(); }
    void SetBarCaption(TSkBarCaption* Value) { FBarCaption->Assign(Value); }

private:
    bool FVisible = true;
    std::unique_ptr<TSkBarPicture> FBarPicture;
    std::unique_ptr<TSkBarBackPicture> FBarBackPicture;
    std::unique_ptr<TSkBarCaption> FBarCaption;
};

// How separators are drawn: style, caption font and alignment, gradient, fading and flat lines.
class TSkSeparators : public TSkGradientBar {
public:
    // Raises ERequireOwner without an owner.
    explicit TSkSeparators(TComponent* AOwner);
    ~TSkSeparators() override;
    std::string ClassName() const override { return "TSkSeparators"; }
    // From a TSkSeparators its font, alignment, style and font choice (not the fade settings or
    // FlatLines); from any gradient source its gradient.
    void Assign(TPersistent* Source) override;

    TFont* Font() const { return FFont.get(); }
    void SetFont(TFont* Value) { FFont->Assign(Value); }
    bool UseSystemFont = true;
    TAlignment Alignment = taCenter;
    TSeparatorStyle SeparatorStyle = ssNormal;
    bool Fade = false;
    int FadeWidth = 32;
    TColor FadeColor = clBtnShadow;
    bool FlatLines = false;

private:
    std::unique_ptr<TFont> FFont;
};
