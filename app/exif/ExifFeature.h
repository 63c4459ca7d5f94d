// The EXIF/IPTC menu as one feature of the main window: removing the embedded thumbnail from the
// kept EXIF segment, and the dumps of the IPTC datasets and of every EXIF entry. The commands keep
// no state of their own; the form holds one and forwards the menu handlers to it.
#pragma once

#include "FormFeature.h"

class TForm1;
class TObject;

class TExifFeature : public TFormFeature {
public:
    using TFormFeature::TFormFeature;

    void EXIF_RemoveEmbeddedThumbnail1Click(TObject* Sender);
    void EXIF_EditIPTCData1Click(TObject* Sender);
    void EXIF_ViewEXIFDump1Click(TObject* Sender);
};
