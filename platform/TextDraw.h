// The platform's formatted text drawing (DrawText with its flags) on a canvas: alignment in a rectangle,
// accelerator prefixes, measuring with DT_CALCRECT.
#pragma once

#include <string>

#include "Graphics.h"
#include "Types.h"

// The platform's horizontal text alignment.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

constexpr unsigned DT_LEFT = 0x0;
constexpr unsigned DT_CENTER = 0x1;
constexpr unsigned DT_RIGHT = 0x2;
constexpr unsigned DT_VCENTER = 0x4;
constexpr unsigned DT_BOTTOM = 0x8;
constexpr unsigned DT_SINGLELINE = 0x20;
constexpr unsigned DT_EXPANDTABS = 0x40;
constexpr unsigned DT_NOCLIP = 0x100;
constexpr unsigned DT_CALCRECT = 0x400;
constexpr unsigned DT_NOPREFIX = 0x800;
constexpr unsigned DT_RTLREADING = 0x20000;
constexpr unsigned DT_HIDEPREFIX = 0x100000;

// The text as it is shown: without DT_NOPREFIX "&&" becomes "&" and a single "&" marks the next
// character (its index in the result goes to Underline, -1 for none; a trailing "&" is dropped).
std::string StripAccelPrefix(const std::string& Text, int* Underline = nullptr);

// Draws Text in R with the canvas's font and font colour, one line (the flags of this program are
// always single-line). The text cell is filled with the brush colour unless the brush is clear.
// Without DT_NOCLIP the drawing is clipped to R. With DT_CALCRECT nothing is drawn: R keeps its
// top-left corner and gets the text's width and height. Answers the text's height.
int DrawText(TCanvas& Canvas, const std::string& Text, TRect& R, unsigned Flags);
