// Image loading as one feature of the main window: the one road by which a file becomes the current
// image, and what the load leaves behind for the status bar (damaged) and for the turn commands it
// runs (turning, already turned by the decoder). The form keeps LoadImage as a virtual member that
// calls into it (tests override it), and everything loads through the form's member.
#pragma once

#include <map>
#include <string>

#include "Files.h"
#include "FormFeature.h"

class TForm1;

class TImageLoadFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void LoadImage(const std::string& Folder, const std::string& FileName, int ListIndex);

    // The current image's file was cut off or corrupt and shows only what could be decoded. The
    // mark belongs to the image the load made current: a contact sheet, a screenshot or another
    // file shown since then is not damaged (Undo bringing that image back brings the mark back).
    bool LoadedImageDamaged() const;
    // The stamp of the file at Path as the current image was read from it (or last saved to it), so
    // that a save over it replaces only that file as it was; not known when the current image did
    // not come from Path.
    TFileStamp CurrentFileAsRead(const std::string& Path) const;
    // The current image was saved to Path, now the file Written: that is the file as read for the
    // next save, and a damaged file it replaced is damaged no more.
    void ImageFileWritten(const std::string& Path, const TFileStamp& Written);
    // A load is turning its new picture by the EXIF orientation: the turn takes no undo snapshot
    // and leaves the refresh to the load, which empties the undo step and refreshes anyway.
    bool LoadTurning() const { return FTurning; }
    // Quarter turns clockwise the load already gave the picture while decoding it (by the EXIF
    // orientation); the turn command of the same amount then turns nothing and only takes its
    // share of the work on the record, which it marks as done by setting it to 0.
    int LoadPreTurned() const { return FPreTurned; }
    void SetLoadPreTurned(int QuarterTurns) { FPreTurned = QuarterTurns; }

private:
    bool FDamaged = false;
    std::string FDamagedImage;  // folder and name of the image the mark belongs to
    // The files the images since the last load came from, as they were read (or last saved): the
    // loaded one and those saved since, to which Undo may bring the current image back.
    std::map<std::string, TFileStamp> FReadFiles;
    bool FTurning = false;
    int FPreTurned = 0;
};
