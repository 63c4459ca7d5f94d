// The skin on real Qt menus: a menu bar and drop-down with a slice of the main window's menu, laid out
// and painted by Qt on the offscreen platform.
#include <QActionGroup>
#include <QPixmap>
#include <gtest/gtest.h>

#include "SkLayeredWindows.h"
#include "SkinTestUtil.h"

namespace {

class SkinMenusWidget : public ::testing::Test {
protected:
    // Builds the drop-down with a disabled blank item, two captioned separators, items with and
    // without shortcuts, and a plain separator. Loaded runs last so every one of them is hooked.
    void SetUp() override
    {
        SetSkinVersion(5, 1, 2);
        InitSkLayeredWindows(true);
        M = std::make_unique<TSkinnedMenu>();
        Blank = M->Add(M->File, " ");
        Blank->setEnabled(false);
        DirSep = M->Add(M->File, "-", "Directory Operations");
        Browse = M->Add(M->File, "&Browse Directory", "", "Ctrl+B");
        ImgSep = M->Add(M->File, "-", "Image Operations");
        Open = M->Add(M->File, "&Open Image", "", "Ctrl+O");
        Close = M->Add(M->File, "&Close Image");
        Plain = M->Add(M->File, "-");
        M->Menu->Loaded();
    }
    QImage Grab(QWidget* W)
    {
        // Resizing to the size hint makes Qt lay the menu out before grabbing. The RGB32 copy
        // gives pixels that can be compared as numbers. When the environment variable is set, each
        // grab is also saved as a PNG named after the widget.
        W->resize(W->sizeHint());
        const QImage img = W->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const char* dir = getenv("PIXTA_SHOTS"))
            img.save(QString::fromLocal8Bit(dir) + "/" + W->objectName() + ".png");
        return img;
    }
    std::unique_ptr<TSkinnedMenu> M;
    QAction *Blank, *DirSep, *Browse, *ImgSep, *Open, *Close, *Plain;
};


TEST_F(SkinMenusWidget, ItemHeightsFollowTheSkin)
{
    struct Case {
        QAction* Item;
        int Height;
    };
    // The blank and text items are 19 pixels high, the captioned separator 14 and the plain
    // separator 12.
    const Case cases[] = {{Blank, 19}, {DirSep, 14}, {Browse, 19}, {Plain, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(M->File->actionGeometry(c.Item).height(), c.Height) << FromQString(c.Item->text());
}

TEST_F(SkinMenusWidget, CaptionedBandShowsTheGradient)
{
    M->File->setObjectName("file");
    const QImage img = Grab(M->File);
    const QRect band = M->File->actionGeometry(DirSep);
    // The top-left and top-right pixels of the caption band differ. Masking off alpha compares
    // only the RGB channels.
    EXPECT_EQ(img.pixel(band.left(), band.top()) & 0xFFFFFFu, 0x808080u);
    const uint32_t right = img.pixel(band.right(), band.top()) & 0xFFFFFFu;
    EXPECT_GT(right & 0xFF, 0xB8u);
}

TEST_F(SkinMenusWidget, ItemsAddedAtRunTimeKeepThePlainDrawing)
{
    QAction* entry = M->Add(M->File, "Plug-in entry");
    // A run-time item gets no extra, since Loaded has already run.
    EXPECT_EQ(TMenuItemExtra::Of(entry, false), nullptr);
    M->File->setObjectName("runtime");
    const QImage img = Grab(M->File);
    // Measured with the platform's default size: one pixel row of text over the picture height.
    EXPECT_EQ(M->File->actionGeometry(entry).height(), 19);
    const QRect r = M->File->actionGeometry(entry);
    bool ink = false;
    // Scans 60 pixels of the item's middle row for the menu text colour, which shows that the
    // platform's drawing put text there.
    for (int x = r.left() + 20; x < r.left() + 80; ++x)
        ink |= (img.pixel(x, r.center().y()) & 0xFFFFFFu) == Rgb(clMenuText);
    EXPECT_TRUE(ink);
}

TEST_F(SkinMenusWidget, SideBarBesideTheFirstDropDown)
{
    const int narrow = M->File->actionGeometry(Browse).width();
    M->Menu->Bar()->SetVisible(true);
    M->Menu->Bar()->SetGradientStyle(gsVertical);
    M->Menu->Bar()->SetGradientStart(clRed);
    M->Menu->Bar()->SetGradientEnd(clRed);
    M->Menu->Refresh(true, true);
    // The visible side bar widens every item by 32 pixels plus one.
    EXPECT_EQ(M->File->actionGeometry(Browse).width(), narrow + 32 + 1);
    M->File->setObjectName("sidebar");
    const QImage img = Grab(M->File);
    const QRect item = M->File->actionGeometry(Open);
    // Pixels 5 and 31 are in the red bar, and pixel 32 is already the menu background, so the bar
    // is exactly 32 pixels wide.
    EXPECT_EQ(img.pixel(item.left() + 5, item.center().y()) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(img.pixel(item.left() + 31, item.center().y()) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(img.pixel(item.left() + 32, item.center().y()) & 0xFFFFFFu, Rgb(clMenu));
    // The bar covers the whole client height, the separators' rows included.
    const QRect band = M->File->actionGeometry(DirSep);
    EXPECT_EQ(img.pixel(item.left() + 5, band.top()) & 0xFFFFFFu, 0xFF0000u);
    // The bar is 6 pixels shorter than the drop-down.
    EXPECT_EQ(M->Menu->BarProtected()->BarHeight(), M->File->height() - 6);
}

}  // namespace
