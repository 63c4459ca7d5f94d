// Contact sheets and screenshots as one feature of the main window: the three contact sheet
// commands, the sheet they build from the file list, the screenshot command and the screen grabber
// it reads. Both replace the current image with a generated picture that exists only in memory until
// it is saved. The form holds one and forwards the menu handlers to it; the letter-boxing into a
// square frame is a service that the thumbnail resize and the gallery pictures use too.
#pragma once

#include <QImage>
#include <functional>
#include <string>

#include "FormFeature.h"
#include "Raster32.h"

class TForm1;
class TObject;

class TContactSheetFeature : public TFormFeature {
public:
    // The screen's pixels; a null image where the windowing system refuses.
    using TScreenGrabber = std::function<QImage()>;

    using TFormFeature::TFormFeature;

    void EXTRAS_CreateContactsheet1Click(TObject* Sender);
    void EXTRAS_Create_ContactsheetHighQuality1Click(TObject* Sender);
    void EXTRAS_CreateContactsheetVeryHighQuality1Click(TObject* Sender);
    void EXTRA_Screenshot1Click(TObject* Sender);
    void CreateContactSheet(int CellSize, int Gap, TStretchFilter Filter);
    // Letter-boxes Source into a square frame of Width (see LetterboxIntoFrame); always false.
    bool ResizeIntoFrame(bool Enabled, int Width, int Height, TColor32 FillColor, TStretchFilter Filter,
                         TBitmap32& Source, TBitmap32& Dest);

    // A contact sheet is being filled (it ends when the abort flag is raised, the cells under way
    // at their next row).
    bool Building() const { return FBuilding; }

    // Empty: the primary screen is grabbed; tests put their own in its place.
    const TScreenGrabber& ScreenGrabber() const { return FScreenGrabber; }
    void SetScreenGrabber(TScreenGrabber Grabber) { FScreenGrabber = std::move(Grabber); }
    // Run on a sheet's worker before each row a cell's decoder reads (TSheetCellQueue::OnDecodeRow);
    // empty but in tests, which hold a decode under way there.
    using TDecodeRowHook = std::function<void(const std::string& Path, const TDecodeStop& Stop)>;
    void SetDecodeRowHook(TDecodeRowHook Hook) { FDecodeRowHook = std::move(Hook); }
    // How often at most the view is told of the cells placed, in ms; 0 (the default): once a frame
    // of the window's screen. Tests set a frame that never ends while they look.
    void SetPaintFrameMs(double Ms) { FPaintFrameMs = Ms; }

private:
    TScreenGrabber FScreenGrabber;
    TDecodeRowHook FDecodeRowHook;
    double FPaintFrameMs = 0;
    bool FBuilding = false;
};
