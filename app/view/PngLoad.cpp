/*
 * The PNG decoder asks a callback for storage once it knows the picture's size; the callback sizes
 * Target and hands back its pixels, all inside one change batch.
 */
#include "PngLoad.h"

#include "Raster32.h"
#include "pngcodec.h"

void LoadPngIntoBitmap(const std::string& FileName, TBitmap32& Target)
{
    TPNGObject png;
    Target.ChangeInUpdate([&] {
        png.LoadFromFileToPixels(FileName, [&Target](int Width, int Height) -> uint32_t* {
            Target.SetSizeFilledWhole(Width, Height);
            return Target.Empty() ? nullptr : Target.Bits();
        });
    });
}
