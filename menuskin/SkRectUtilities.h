// Rectangle sizes for the menu skin.
#pragma once

#include "Graphics.h"
#include "Types.h"

inline int RectWidth(const TRect& R) { return R.Right - R.Left; }
inline int RectHeight(const TRect& R) { return R.Bottom - R.Top; }
// (0, 0, width, height) of the graphic; (0, 0, 0, 0) for none.
TRect GraphicRect(const TGraphic* Graphic);
