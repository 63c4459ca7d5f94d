// The EXIF/IPTC menu as one feature of the main window: removing the embedded thumbnail from the
// kept EXIF segment, and the dumps of the IPTC datasets and of every EXIF entry. The commands keep
// no state of their own; the form holds one and forwards the menu handlers to it.
#pragma once

class TForm1;
class TObject;

class TExifFeature {
public:
    explicit TExifFeature(TForm1& Form) : F(Form) {}
    TExifFeature(const TExifFeature&) = delete;
    TExifFeature& operator=(const TExifFeature&) = delete;

    void EXIF_RemoveEmbeddedThumbnail1Click(TObject* Sender);
    void EXIF_EditIPTCData1Click(TObject* Sender);
    void EXIF_ViewEXIFDump1Click(TObject* Sender);

private:
    TForm1& F;
};
