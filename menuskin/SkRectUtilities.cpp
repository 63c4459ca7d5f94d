// Rectangle sizes for the menu skin.
#include "SkRectUtilities.h"

TRect GraphicRect(const TGraphic* Graphic)
{
    if (!Graphic)
        return TRect{0, 0, 0, 0};
    return TRect{0, 0, Graphic->Width(), Graphic->Height()};
}
