// Shared fixtures of the menu skin tests: a fixed font, a 16 x 16 image list and a skinned main menu
// holding a slice of the main window's menu.
#pragma once

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <memory>
#include <string>
#include <vector>

#include "Menus.h"
#include "SkinMenus.h"

// Counts the style changes a watched widget is told of.
class StyleChangeCounter : public QObject {
public:
    int Count = 0;
    bool eventFilter(QObject*, QEvent* E) override
    {
        if (E->type() == QEvent::StyleChange)
            ++Count;
        return false;
    }
};

// A list of solid squares, each in its own colour.
class TTestImageList : public TCustomImageList {
public:
    int Width() const override { return 16; }
    int Height() const override { return 16; }
    int Count() const override { return 4; }
    void Draw(TCanvas& Canvas, int X, int Y, int Index, bool Enabled) const override;
    static uint32_t Pixel(int Index) { return 0xFF000000u | (0x30u * static_cast<uint32_t>(Index + 1) << 8); }
};

// The font every skin test measures with.
QFont TestMenuFont();
void UseTestMenuFont();

// A canvas with the test font on an image filled with the menu colour.
struct TTestCanvas {
    explicit TTestCanvas(int W = 200, int H = 40);
    QImage Image;
    TCanvas Canvas;
    uint32_t Pixel(int X, int Y) const { return Image.pixel(X, Y) & 0xFFFFFFu; }
};

// The menu as the main window's description configures it, with one drop-down.
struct TSkinnedMenu {
    TSkinnedMenu();
    ~TSkinnedMenu();
    std::unique_ptr<TComponent> Owner;
    TSkBarMainMenu* Menu = nullptr;
    TTestImageList Images;
    QMenu* File = nullptr;
    // Adds an item to Parent: "-" with a hint makes a separator.
    QAction* Add(QMenu* Parent, const std::string& Caption, const std::string& Hint = "",
                 const std::string& ShortCut = "");
};

// The separator hint-text colour check: whether a pixel differs from Background by more than a shade.
inline bool Differs(uint32_t A, uint32_t B, int Tolerance = 24)
{
    auto ch = [](uint32_t v, int s) { return static_cast<int>((v >> s) & 0xFF); };
    for (int s : {0, 8, 16})
        if (std::abs(ch(A, s) - ch(B, s)) > Tolerance)
            return true;
    return false;
}

uint32_t Rgb(TColor Color);

// A draw module that leaves the skin's own work to the skin and counts its calls.
class TCountingModule : public TSkSkinMenusDrawModule {
public:
    using TSkSkinMenusDrawModule::TSkSkinMenusDrawModule;
    int Draws = 0;
    int Measures = 0;
    void DrawItem(QAction*, TCanvas&, const TRect&, TOwnerDrawState, bool, bool&) override { ++Draws; }
    void MeasureItem(QAction*, TCanvas&, int&, int&, bool, bool&) override { ++Measures; }
};  // $RRGGBB of a window colour
