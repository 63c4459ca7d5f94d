// The screen cursor is one setting, never a stack; classic edges and checkerboards land on exact pixels.
#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "ClassicDraw.h"
#include "Controls.h"

TEST(ScreenCursor, IsOneSettingNotAStack)
{
    SetScreenCursor(crHourGlass);
    SetScreenCursor(crHandPoint);
    SetScreenCursor(crHandPoint);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    EXPECT_EQ(ScreenCursor(), crHandPoint);
    SetScreenCursor(crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ScreenCursor(), crDefault);
}

TEST(ClassicDraw, EdgesPatternsAndClipping)
{
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(0xFF112233u);
    TRect r{0, 0, 8, 6};
    DrawEdge(img, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    EXPECT_EQ(r, (TRect{2, 2, 6, 4}));
    EXPECT_EQ(img.pixel(0, 0), ColorToPixel(clBtnShadow));
    EXPECT_EQ(img.pixel(7, 5), ColorToPixel(clBtnHighlight));
    EXPECT_EQ(img.pixel(7, 0), ColorToPixel(clBtnHighlight));  // the far corners belong to the dark side
    EXPECT_EQ(img.pixel(1, 1), ColorToPixel(cl3DDkShadow));
    EXPECT_EQ(img.pixel(6, 4), ColorToPixel(cl3DLight));
    EXPECT_EQ(img.pixel(3, 3), 0xFF112233u);

    FillCheckerPixels(img, TRect{-2, -2, 20, 20}, 0xFFFFFFFFu, 0xFF000000u);  // clipped, aligned to the origin
    EXPECT_EQ(img.pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(img.pixel(1, 0), 0xFF000000u);
    EXPECT_EQ(img.pixel(7, 5), 0xFFFFFFFFu);
    EXPECT_FALSE(DrawFrameControl(img, TRect{0, 0, 8, 6}, 1, 0));  // only the scroll-bar class
}
