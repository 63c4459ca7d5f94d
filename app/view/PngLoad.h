// PNG files into the viewer's 32-bit bitmaps.
#pragma once

#include <string>

class TBitmap32;

// Decodes a PNG file straight into Target's pixels, sizing Target to the picture: storage of that
// size already there is reused, and no second copy of the picture is made on the way. Raises the
// PNG errors; Target then holds what was decoded. Target reports one change.
void LoadPngIntoBitmap(const std::string& FileName, TBitmap32& Target);
