// The settings objects of the skinned main menu: defaults, owner checks, indexed colours and copying.
#include "SkinMenusSettings.h"

#include "SkExceptions.h"
#include "SkinMenus.h"

// ---- TSkBarProtected ----

TSkBarProtected::TSkBarProtected(TComponent* AOwner) : FOwner(AOwner)
{
    // Requires an owner and throws ERequireOwner without one.
    if (!AOwner)
        throw ERequireOwner("TSkBarProtected");
}

TSkBarProtected::~TSkBarProtected() = default;

// Marking the cache dirty sets the bar height back to 0, so the next measuring pass can add it up
// again from the item heights.
void TSkBarProtected::SetDirty(bool Value)
{
    FDirty = Value;
    if (Value)
        FBarHeight = 0;
}

TBitmap* TSkBarProtected::GetBitmap()
{
    // The bitmap is created on first use and owned by this object.
    if (!FBitmap)
        FBitmap = std::make_unique<TBitmap>();
    return FBitmap.get();
}

void TSkBarProtected::Reset()
{
    // Drops the cached bitmap and marks the cache dirty, so the bar is rebuilt on the next
    // measure.
    FBitmap.reset();
    SetDirty(true);
}

// ---- TSkGradientBar ----

TSkGradientBar::TSkGradientBar(TComponent* AOwner, const char* ClassName) : FOwner(AOwner)
{
    if (!AOwner)
        throw ERequireOwner(ClassName);
}

TColor TSkGradientBar::GetGradientColor(int Index) const
{
    // Index 0 is the gradient start and index 1 the gradient end. Any other index throws
    // EInvalidPropertyIndex.
    switch (Index) {
    case 0: return FGradientStart;
    case 1: return FGradientEnd;
    default: throw EInvalidPropertyIndex(Index);
    }
}

void TSkGradientBar::SetGradientColor(int Index, TColor Value)
{
    switch (Index) {
    case 0: FGradientStart = Value; break;
    case 1: FGradientEnd = Value; break;
    default: throw EInvalidPropertyIndex(Index);
    }
}

void TSkGradientBar::Assign(TPersistent* Source)
{
    // Another gradient bar has its colours, style and border copied. Any other source goes to
    // TPersistent::Assign.
    if (auto* g = dynamic_cast<TSkGradientBar*>(Source)) {
        SetGradientColor(0, g->GetGradientColor(0));
        SetGradientColor(1, g->GetGradientColor(1));
        SetGradientStyle(g->GradientStyle());
        Border = g->Border;
        return;
    }
    TPersistent::Assign(Source);
}

// ---- TSkBarPicture ----

TSkBarPicture::TSkBarPicture(TComponent* AOwner, const char* ClassName) : FOwner(AOwner)
{
    if (!AOwner)
        throw ERequireOwner(ClassName);
}

TSkBarPicture::~TSkBarPicture() = default;

TBitmap* TSkBarPicture::Picture()
{
    // The picture is created on first use with the current transparency and the default
    // transparent colour.
    if (!FPicture) {
        FPicture = std::make_unique<TBitmap>();
        FPicture->Transparent = FTransparent;
        FPicture->TransparentColor = clDefault;
    }
    return FPicture.get();
}

void TSkBarPicture::SetPicture(TBitmap* Value)
{
    // A null value frees the picture. Any other value is copied into this object's own bitmap, so
    // the source stays with the caller.
    if (!Value) {
        FPicture.reset();
        return;
    }
    Picture()->Assign(Value);
}

void TSkBarPicture::SetTransparent(bool Value)
{
    FTransparent = Value;
    // A picture that already exists takes the new transparency at once. Later pictures get it from
    // Picture().
    if (FPicture) {
        FPicture->Transparent = Value;
        FPicture->TransparentColor = clDefault;
    }
}

void TSkBarPicture::Assign(TPersistent* Source)
{
    if (auto* p = dynamic_cast<TSkBarPicture*>(Source)) {
        // Reading p->Picture() creates the source's bitmap if it had none, so the copy always
        // receives a bitmap.
        SetPicture(p->Picture());
        SetTransparent(p->Transparent());
        OffsetX = p->OffsetX;
        OffsetY = p->OffsetY;
        VertAlignment = p->VertAlignment;
        HorzAlignment = p->HorzAlignment;
        return;
    }
    TPersistent::Assign(Source);
}

TSkBarBackPicture::TSkBarBackPicture(TComponent* AOwner) : TSkBarPicture(AOwner, "TSkBarBackPicture")
{
    // The back picture defaults to the top-left corner.
    VertAlignment = vaTop;
    HorzAlignment = haLeft;
}

// ---- TSkBarCaption ----

TSkBarCaption::TSkBarCaption(TComponent* AOwner) : FOwner(AOwner), FFont(std::make_unique<TFont>())
{
    // Default caption font: Tahoma, size 14, white, bold italic.
    FFont->SetName("Tahoma");
    FFont->SetSize(14);
    FFont->SetColor(clWhite);
    FFont->SetStyle(fsBold | fsItalic);
}

TSkBarCaption::~TSkBarCaption() = default;

void TSkBarCaption::Assign(TPersistent* Source)
{
    if (auto* c = dynamic_cast<TSkBarCaption*>(Source)) {
        FFont->Assign(c->Font());
        Caption = c->Caption;
        OffsetY = c->OffsetY;
        Alignment = c->Alignment;
        Depth = c->Depth;
        ShadowColor = c->ShadowColor;
        HighlightColor = c->HighlightColor;
        Direction = c->Direction;
        return;
    }
    TPersistent::Assign(Source);
}

// ---- TSkBar ----

TSkBar::TSkBar(TComponent* AOwner) : TSkGradientBar(AOwner, "TSkBar")
{
    // All three parts share the bar's owner.
    FBarPicture = std::make_unique<TSkBarPicture>(AOwner);
    FBarBackPicture = std::make_unique<TSkBarBackPicture>(AOwner);
    FBarCaption = std::make_unique<TSkBarCaption>(AOwner);
}

TSkBar::~TSkBar()
{
    FBarPicture.reset();
    FBarBackPicture.reset();
    FBarCaption.reset();
}

void TSkBar::SetVisible(bool Value)
{
    // Hiding the bar resets the cached bitmap and height and marks the cache not valid.
    ISkinMenusIntf* intf = GetSkinMenusIntf(Owner());
    if (!Value && intf) {
        TSkBarProtected* cache = intf->GetBarProtected();
        cache->Reset();
        cache->Valid = false;
    }
    FVisible = Value;
    // The menu is refreshed only when it is a bar main menu whose menu bar is attached to a
    // window.
    if (auto* menu = dynamic_cast<TSkCustomBarMainMenu*>(Owner()))
        if (menu->MenuBar() && menu->MenuBar()->WindowAttached())
            menu->Refresh(false, true);
}

void TSkBar::Assign(TPersistent* Source)
{
    if (auto* b = dynamic_cast<TSkBar*>(Source)) {
        Width = b->Width;
        // SetVisible is called instead of a plain field copy, so the cache reset and refresh also
        // happen on Assign.
        SetVisible(b->Visible());
        Side = b->Side;
        Space = b->Space;
        FBarPicture->Assign(b->BarPicture());
        FBarBackPicture->Assign(b->BarBackPicture());
        FBarCaption->Assign(b->BarCaption());
    }
    // The base Assign then copies the gradient colours, style and border. It also handles sources
    // of any other type.
    TSkGradientBar::Assign(Source);
}

// ---- TSkSeparators ----

TSkSeparators::TSkSeparators(TComponent* AOwner) : TSkGradientBar(AOwner, "TSkSeparators"), FFont(std::make_unique<TFont>())
{
    // Separators default to a horizontal gradient from gray to silver.
    SetGradientStart(clGray);
    SetGradientEnd(clSilver);
    SetGradientStyle(gsHorizontal);
}

TSkSeparators::~TSkSeparators() { FFont.reset(); }

void TSkSeparators::Assign(TPersistent* Source)
{
    if (auto* s = dynamic_cast<TSkSeparators*>(Source)) {
        // Copies the font, alignment, style and system-font flag. The gradient settings come from
        // the base Assign that follows.
        FFont->Assign(s->Font());
        Alignment = s->Alignment;
        SeparatorStyle = s->SeparatorStyle;
        UseSystemFont = s->UseSystemFont;
    }
    TSkGradientBar::Assign(Source);
}
