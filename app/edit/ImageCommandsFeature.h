// The pixel commands of the IMAGE menu as one feature of the main window: right-angle turns,
// auto-rotation and flips (which leave the EXIF orientation value at 1 and turn the embedded
// thumbnail alike), inversion, greyscale, sepia and "Resize to Thumbnail". The form holds one and
// forwards the handlers to it; the load turns its new picture through the turn commands.
#pragma once

#include <functional>

#include "FormFeature.h"

class TBitmap32;
class TForm1;
class TObject;

class TImageCommandsFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void IMAGE_RotateCCW1Click(TObject* Sender);
    void IMAGE_RotateCW1Click(TObject* Sender);
    void IMAGE_Rotate1801Click(TObject* Sender);
    void IMAGE_Autorotate1Click(TObject* Sender);
    void IMAGE_FlipHorizontal1Click(TObject* Sender);
    void IMAGE_FlipVertikal1Click(TObject* Sender);
    void IMAGE_Invert1Click(TObject* Sender);
    void IMAGE_Greyscale1Click(TObject* Sender);
    void IMAGE_Sepia1Click(TObject* Sender);
    void IMAGE_SUBMENU_ResizetoThumbnail1Click(TObject* Sender);
    void IMAGE_ColorChannel1Click(TObject* Sender);

private:
    // The frame of the pixel commands: snapshot, the change under the bitmap's lock, for a turn or a
    // flip (Reorient: the plain turn or flip, also when Change left the pixels as the decoder had
    // turned them) the embedded thumbnail turned alike and the orientation value set to 1,
    // Modified, refresh.
    void RunPixelCommand(const std::function<void(TBitmap32&)>& Change,
                         const std::function<void(TBitmap32&)>& Reorient = nullptr);
    // Applies Turn to the EXIF thumbnail of the kept JPEG structure; removes the thumbnail when the
    // turned one cannot take its place.
    void TurnEmbeddedThumbnail(const std::function<void(TBitmap32&)>& Turn);
    // Sets the orientation value of the kept EXIF segment, and of the record, to 1 (upright).
    void MarkPixelsUpright();
    // Turn, unless the load is turning a picture its decoder already turned by QuarterTurns.
    std::function<void(TBitmap32&)> TurnUnlessDone(int QuarterTurns, std::function<void(TBitmap32&)> Turn);
};
