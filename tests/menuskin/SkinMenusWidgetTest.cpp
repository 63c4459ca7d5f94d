// The skin on real Qt menus: a menu bar and drop-down with a slice of the main window's menu, laid out
// and painted by Qt on the offscreen platform.
#include <QActionGroup>
#include <QPixmap>
#include <gtest/gtest.h>

#include "SkinTestUtil.h"

namespace {

class SkinMenusWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSkinVersion(5, 1, 2);
        InitSkLayeredWindowsForTest();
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
    static void InitSkLayeredWindowsForTest();
    QImage Grab(QWidget* W)
    {
        W->resize(W->sizeHint());
        const QImage img = W->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const char* dir = getenv("PIXTA_SHOTS"))
            img.save(QString::fromLocal8Bit(dir) + "/" + W->objectName() + ".png");
        return img;
    }
    std::unique_ptr<TSkinnedMenu> M;
    QAction *Blank, *DirSep, *Browse, *ImgSep, *Open, *Close, *Plain;
};

void SkinMenusWidget::InitSkLayeredWindowsForTest() {}

TEST_F(SkinMenusWidget, ItemHeightsFollowTheSkin)
{
    struct Case {
        QAction* Item;
        int Height;
    };
    const Case cases[] = {{Blank, 19}, {DirSep, 14}, {Browse, 19}, {Plain, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(M->File->actionGeometry(c.Item).height(), c.Height) << FromQString(c.Item->text());
}

TEST_F(SkinMenusWidget, CaptionedBandShowsTheGradient)
{
    M->File->setObjectName("file");
    const QImage img = Grab(M->File);
    const QRect band = M->File->actionGeometry(DirSep);
    EXPECT_EQ(img.pixel(band.left(), band.top()) & 0xFFFFFFu, 0x808080u);
    const uint32_t right = img.pixel(band.right(), band.top()) & 0xFFFFFFu;
    EXPECT_GT(right & 0xFF, 0xB8u);
}

}  // namespace
