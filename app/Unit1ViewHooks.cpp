// The crop frame's and the magnifier's pointer entry points, as the image view calls them. The
// modules of the crop frame and the magnifier take these over; until then a drag draws no frame
// and the right button shows no magnifier.
#include "Unit1.h"

void TForm1::StartDragSelection(int, int) {}

void TForm1::UpdateDragSelection(int, int) {}

void TForm1::ToggleMagnifier(int, int) {}

void TForm1::MoveMagnifier(int, int) {}
