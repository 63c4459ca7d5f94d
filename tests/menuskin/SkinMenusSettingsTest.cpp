// The settings objects: owner checks, defaults, indexed gradient colours, what Assign copies and what it
// leaves, the pictures created on first read, and the bar cache's states.
#include <QEvent>
#include <functional>
#include <gtest/gtest.h>

#include "SkExceptions.h"
#include "SkinTestUtil.h"

namespace {

TEST(SkinSettings, OwnerRequiredExceptForTheCaption)
{
    struct Case {
        const char* Message;
        std::function<void()> Create;
    };
    const Case cases[] = {
        {"Tried to create TSkBarProtected with no owner.", [] { TSkBarProtected p(nullptr); }},
        {"Tried to create TSkGradientBar with no owner.", [] { TSkGradientBar g(nullptr); }},
        {"Tried to create TSkBar with no owner.", [] { TSkBar b(nullptr); }},
        {"Tried to create TSkSeparators with no owner.", [] { TSkSeparators s(nullptr); }},
        {"Tried to create TSkBarPicture with no owner.", [] { TSkBarPicture p(nullptr); }},
        {"Tried to create TSkBarBackPicture with no owner.", [] { TSkBarBackPicture p(nullptr); }},
    };
    for (const Case& c : cases) {
        try {
            c.Create();
            // Reaching this line means the constructor returned without throwing.
            ADD_FAILURE() << "created: " << c.Message;
        } catch (const ERequireOwner& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    // The caption is the only settings object here that accepts a null owner.
    EXPECT_NO_THROW(TSkBarCaption caption(nullptr));
}

TEST(SkinSettings, Defaults)
{
    TComponent owner;
    TSkBar bar(&owner);
    EXPECT_EQ(bar.GradientStart(), MakeColor(0xD8BDAF));
    EXPECT_EQ(bar.GradientEnd(), clBlack);
    EXPECT_EQ(bar.GradientStyle(), gsVertical);
    EXPECT_EQ(bar.Border, clNone);
    EXPECT_EQ(bar.Width, 32);
    EXPECT_EQ(bar.Space, 1);
    EXPECT_TRUE(bar.Visible());
    EXPECT_EQ(bar.Side, sLeft);
    EXPECT_EQ(bar.BarPicture()->VertAlignment, vaBottom);
    EXPECT_EQ(bar.BarPicture()->HorzAlignment, haCenter);
    EXPECT_TRUE(bar.BarPicture()->Transparent());
    EXPECT_TRUE(bar.BarPicture()->Visible);
    EXPECT_EQ(bar.BarBackPicture()->VertAlignment, vaTop);
    EXPECT_EQ(bar.BarBackPicture()->HorzAlignment, haLeft);
    EXPECT_EQ(bar.BarBackPicture()->DrawStyle, dsNormal);
    const TSkBarCaption* cap = bar.BarCaption();
    EXPECT_EQ(cap->OffsetY, 6);
    EXPECT_EQ(cap->Depth, 1);
    EXPECT_EQ(cap->Alignment, vaBottom);
    EXPECT_EQ(cap->Direction, dDownToUp);
    EXPECT_EQ(cap->ShadowColor, clNone);
    EXPECT_EQ(cap->HighlightColor, clNone);
    EXPECT_EQ(cap->Font()->Name(), "Tahoma");
    EXPECT_EQ(cap->Font()->Size(), 14);
    EXPECT_EQ(cap->Font()->Color(), clWhite);
    EXPECT_EQ(cap->Font()->Style(), fsBold | fsItalic);

    TSkSeparators seps(&owner);
    EXPECT_EQ(seps.GradientStart(), clGray);
    EXPECT_EQ(seps.GradientEnd(), clSilver);
    EXPECT_EQ(seps.GradientStyle(), gsHorizontal);
    EXPECT_EQ(seps.Alignment, taCenter);
    EXPECT_EQ(seps.SeparatorStyle, ssNormal);
    EXPECT_TRUE(seps.UseSystemFont);
    EXPECT_FALSE(seps.Fade);
    EXPECT_EQ(seps.FadeWidth, 32);
    EXPECT_EQ(seps.FadeColor, clBtnShadow);
    EXPECT_FALSE(seps.FlatLines);

    TSkBarProtected cache(&owner);
    // A new cache starts dirty and not valid, with height 0.
    EXPECT_TRUE(cache.Dirty());
    EXPECT_FALSE(cache.Valid);
    EXPECT_EQ(cache.BarHeight(), 0);
}

TEST(SkinSettings, GradientColoursByIndex)
{
    TComponent owner;
    TSkGradientBar g(&owner);
    // Index 0 is the start colour and index 1 is the end colour.
    g.SetGradientColor(0, clRed);
    g.SetGradientColor(1, clBlue);
    EXPECT_EQ(g.GradientStart(), clRed);
    EXPECT_EQ(g.GradientEnd(), clBlue);
    for (const int index : {2, -1}) {
        try {
            g.SetGradientColor(index, clRed);
            ADD_FAILURE();
        } catch (const EInvalidPropertyIndex& e) {
            // Both setting and reading throw for any other index, and the message includes the
            // index.
            EXPECT_EQ(e.Message(), Format("Invalid property index %d.", index));
        }
        EXPECT_THROW(g.GetGradientColor(index), EInvalidPropertyIndex);
    }
}

TEST(SkinSettings, SeparatorsAssignLeavesFadeAndFlatLines)
{
    TComponent owner;
    TSkSeparators src(&owner), dst(&owner);
    src.Font()->SetName("Arial");
    src.Alignment = taRightJustify;
    src.SeparatorStyle = ssCaption;
    src.UseSystemFont = false;
    src.SetGradientStart(clRed);
    src.SetGradientEnd(clLime);
    src.SetGradientStyle(gsVertical);
    src.Border = clBlue;
    src.Fade = true;
    src.FadeWidth = 5;
    src.FadeColor = clRed;
    src.FlatLines = true;
    dst.Assign(&src);
    EXPECT_EQ(dst.Font()->Name(), "Arial");
    EXPECT_EQ(dst.Alignment, taRightJustify);
    EXPECT_EQ(dst.SeparatorStyle, ssCaption);
    EXPECT_FALSE(dst.UseSystemFont);
    EXPECT_EQ(dst.GradientStart(), clRed);
    EXPECT_EQ(dst.GradientEnd(), clLime);
    EXPECT_EQ(dst.GradientStyle(), gsVertical);
    EXPECT_EQ(dst.Border, clBlue);
    // Assign copies the font, alignment, style, gradient and border, but the fade settings and
    // FlatLines keep the destination's defaults.
    EXPECT_FALSE(dst.Fade);
    EXPECT_EQ(dst.FadeWidth, 32);
    EXPECT_EQ(dst.FadeColor, clBtnShadow);
    EXPECT_FALSE(dst.FlatLines);
}

TEST(SkinSettings, SeparatorsIntoABarCopyTheGradientOnly)
{
    TComponent owner;
    TSkSeparators seps(&owner);
    seps.Border = clRed;
    TSkBar bar(&owner);
    bar.Width = 40;
    bar.Assign(&seps);
    EXPECT_EQ(bar.GradientStart(), clGray);
    EXPECT_EQ(bar.GradientEnd(), clSilver);
    EXPECT_EQ(bar.GradientStyle(), gsHorizontal);
    // Assigning separators to a bar copies the gradient and the border, while the bar's Width
    // stays 40.
    EXPECT_EQ(bar.Border, clRed);
    EXPECT_EQ(bar.Width, 40);
}

TEST(SkinSettings, PartsAssignLeavesVisibleAndDrawStyle)
{
    TComponent owner;
    TSkBar src(&owner), dst(&owner);
    src.Width = 50;
    src.Space = 4;
    src.Side = sRight;
    src.BarPicture()->OffsetX = 3;
    src.BarPicture()->Visible = false;
    src.BarPicture()->SetTransparent(false);
    src.BarBackPicture()->DrawStyle = dsTile;
    src.BarBackPicture()->HorzAlignment = haRight;
    src.BarBackPicture()->Visible = false;
    src.BarCaption()->Caption = "Pixtalume";
    src.BarCaption()->Depth = 3;
    src.BarCaption()->Visible = false;
    dst.Assign(&src);
    EXPECT_EQ(dst.Width, 50);
    EXPECT_EQ(dst.Space, 4);
    EXPECT_EQ(dst.Side, sRight);
    EXPECT_EQ(dst.BarPicture()->OffsetX, 3);
    EXPECT_FALSE(dst.BarPicture()->Transparent());
    // Assign copies the parts' values but keeps each part's own Visible flag and the back
    // picture's DrawStyle.
    EXPECT_TRUE(dst.BarPicture()->Visible);
    EXPECT_EQ(dst.BarBackPicture()->HorzAlignment, haRight);
    EXPECT_EQ(dst.BarBackPicture()->DrawStyle, dsNormal);
    EXPECT_TRUE(dst.BarBackPicture()->Visible);
    EXPECT_EQ(dst.BarCaption()->Caption, "Pixtalume");
    EXPECT_EQ(dst.BarCaption()->Depth, 3);
    EXPECT_TRUE(dst.BarCaption()->Visible);
}

TEST(SkinSettings, AssignFromAnUnrelatedObjectIsAnError)
{
    TComponent owner;
    TSkBar bar(&owner);
    TSkSeparators seps(&owner);
    TSkBarCaption caption(&owner);
    TFont font;
    // Each Assign with a source of an unrelated type throws EConvertError.
    EXPECT_THROW(bar.Assign(&font), EConvertError);
    EXPECT_THROW(seps.Assign(&caption), EConvertError);
    EXPECT_THROW(caption.Assign(&bar), EConvertError);
    EXPECT_THROW(bar.BarPicture()->Assign(&caption), EConvertError);
}

TEST(SkinSettings, PictureIsCreatedOnFirstReadAndFreedByNone)
{
    TComponent owner;
    TSkBarPicture pic(&owner);
    EXPECT_FALSE(pic.HasPicture());
    // Reading Picture creates an empty, transparent bitmap on first access, after which HasPicture
    // is true.
    TBitmap* p = pic.Picture();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->Empty());
    EXPECT_TRUE(p->Transparent);
    EXPECT_TRUE(pic.HasPicture());
    TBitmap source;
    source.SetSize(7, 9);
    pic.SetPicture(&source);
    EXPECT_EQ(pic.Picture()->Width(), 7);
    pic.SetTransparent(false);
    // SetTransparent is passed on to the bitmap that is held.
    EXPECT_FALSE(pic.Picture()->Transparent);
    pic.SetPicture(nullptr);
    EXPECT_FALSE(pic.HasPicture());
    // Copying from a picture that has none gives the source an empty one.
    TSkBarPicture empty(&owner), target(&owner);
    target.Assign(&empty);
    EXPECT_TRUE(empty.HasPicture());
    EXPECT_TRUE(target.Picture()->Empty());
}

TEST(SkinSettings, CacheStates)
{
    TComponent owner;
    TSkBarProtected cache(&owner);
    cache.SetDirty(false);
    cache.SetBarHeight(120);
    cache.GetBitmap()->SetSize(32, 120);
    cache.Valid = true;
    // A second clear of Dirty must not drop the height that was set after the first one.
    cache.SetDirty(false);
    EXPECT_EQ(cache.BarHeight(), 120) << "clearing Dirty keeps the height";
    // Reset clears Dirty's effects (height, bitmap) but not the Valid flag.
    cache.Reset();
    EXPECT_TRUE(cache.Valid) << "Reset leaves Valid";
    EXPECT_TRUE(cache.Dirty());
    EXPECT_EQ(cache.BarHeight(), 0);
    EXPECT_TRUE(cache.GetBitmap()->Empty()) << "a new, empty bitmap";
}

// Counts the rebuild requests the menu's widgets receive.
TEST(SkinSettings, HidingTheBarFreesTheCacheAndRebuildsAShownMenu)
{
    TSkinnedMenu m;
    QWidget window;
    // Giving the bar a parent window before the filter is installed lets the counter see each
    // rebuild request the bar receives.
    m.Menu->MenuBar()->setParent(&window);
    StyleChangeCounter counter;
    m.Menu->MenuBar()->installEventFilter(&counter);
    TSkBarProtected* cache = m.Menu->BarProtected();
    cache->SetDirty(false);
    cache->SetBarHeight(50);
    cache->GetBitmap()->SetSize(32, 50);
    cache->Valid = true;
    m.Menu->Bar()->SetVisible(true);
    // Showing the bar sends one rebuild request and leaves the cached bitmap as it was.
    EXPECT_EQ(counter.Count, 1);
    EXPECT_TRUE(cache->Valid);
    EXPECT_EQ(cache->GetBitmap()->Height(), 50) << "showing only rebuilds";
    m.Menu->Bar()->SetVisible(false);
    // Hiding the bar sends another rebuild request and empties the cache.
    EXPECT_EQ(counter.Count, 2);
    EXPECT_FALSE(cache->Valid);
    EXPECT_TRUE(cache->Dirty());
    EXPECT_TRUE(cache->GetBitmap()->Empty());
    // The window is destroyed before the menu, and a QWidget deletes its children, so without this
    // step the window would delete the menu bar.
    m.Menu->MenuBar()->setParent(nullptr);
}

}  // namespace
