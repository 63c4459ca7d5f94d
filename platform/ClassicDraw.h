// The platform's classic control drawing (edges, frame controls, pattern fills, focus rectangles) from the
// system colour table, pixel by pixel on 32-bit images, so every machine draws the same pixels.
#pragma once

#include <QImage>
#include <cstdint>

#include "Types.h"

// DrawEdge edge kinds.
constexpr unsigned BDR_RAISEDOUTER = 0x1;
constexpr unsigned BDR_SUNKENOUTER = 0x2;
constexpr unsigned BDR_RAISEDINNER = 0x4;
constexpr unsigned BDR_SUNKENINNER = 0x8;
constexpr unsigned EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr unsigned EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr unsigned EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr unsigned EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
// DrawEdge flags.
constexpr unsigned BF_LEFT = 0x1;
constexpr unsigned BF_TOP = 0x2;
constexpr unsigned BF_RIGHT = 0x4;
constexpr unsigned BF_BOTTOM = 0x8;
constexpr unsigned BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr unsigned BF_MIDDLE = 0x800;
constexpr unsigned BF_ADJUST = 0x2000;

// DrawFrameControl types and states (scroll-bar class only).
constexpr unsigned DFC_SCROLL = 3;
constexpr unsigned DFCS_SCROLLUP = 0x0;
constexpr unsigned DFCS_SCROLLDOWN = 0x1;
constexpr unsigned DFCS_SCROLLLEFT = 0x2;
constexpr unsigned DFCS_SCROLLRIGHT = 0x3;
constexpr unsigned DFCS_SCROLLSIZEGRIP = 0x8;
constexpr unsigned DFCS_SCROLLSIZEGRIPRIGHT = 0x10;
constexpr unsigned DFCS_INACTIVE = 0x100;
constexpr unsigned DFCS_PUSHED = 0x200;
constexpr unsigned DFCS_FLAT = 0x4000;

// A window colour as an opaque pixel value $FFRRGGBB (system colours resolved).
uint32_t ColorToPixel(TColor Color);

// Plain pixel operations, clipped to the image; colours are pixel values $AARRGGBB.
void FillPixels(QImage& Dst, const TRect& R, uint32_t Pixel);
void HorzLinePixels(QImage& Dst, int X1, int X2, int Y, uint32_t Pixel);  // X1..X2-1
void VertLinePixels(QImage& Dst, int X, int Y1, int Y2, uint32_t Pixel);  // Y1..Y2-1
// Fills R with the 8 x 8 checkerboard of two colours, aligned to the image origin: pixel (x, y) takes
// First when x + y is even.
void FillCheckerPixels(QImage& Dst, const TRect& R, uint32_t First, uint32_t Second);

// The classic 3-D edges: raised outer = light / dark shadow, raised inner = highlight / shadow, sunken the
// reverse. With BF_ADJUST, R shrinks by the edges drawn. Answers True.
bool DrawEdge(QImage& Dst, TRect& R, unsigned Edge, unsigned Flags);
// Scroll-bar frame controls: the four arrow buttons and the size grip.
bool DrawFrameControl(QImage& Dst, const TRect& R, unsigned Type, unsigned State);
// The dotted focus rectangle, drawn by inverting every other pixel of the outline.
void DrawFocusRect(QImage& Dst, const TRect& R);

// A filled triangle pointing along Direction (0 left, 1 up, 2 right, 3 down) with its apex S pixels from
// the middle of its base at (Cx, Cy); the base is 2S + 1 pixels long.
void FillArrowPixels(QImage& Dst, int Cx, int Cy, int S, int Direction, uint32_t Pixel);
