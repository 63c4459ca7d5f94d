// The EXIF/IPTC menu: removing the embedded thumbnail from the kept EXIF segment (written by the
// next save), and the dumps of the IPTC datasets and of every EXIF entry into the dump memo.
#include "Dialogs.h"
#include "ExifDump.h"
#include "Unit1.h"
#include "pixtaJPegExif.h"
#include "pixtaTools.h"

namespace {

const char* const NoJpegFile = "EXIF/IPTC\n\r\n\rNo valid JPEG Exif File found.";

}  // namespace

void TForm1::EXIF_RemoveEmbeddedThumbnail1Click(TObject*)
{
    if (MainImage.ImageKind != ikJpeg) {
        Prompter().MessageDlg(NoJpegFile, mtError, mbOK);
        return;
    }
    if (!MainImage.JPegStructure.Valid) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo Embedded JPEG Thumbnail found..", mtError, mbOK);
        return;
    }
    try {
        SetHourglassCursor(true);
        if (RemoveExifThumbnail(MainImage.JPegStructure)) {
            SetHourglassCursor(Busy());
            Prompter().MessageDlg("EXIF/IPTC\n\r\n\rEmbedded JPEG Thumbnail removed.", mtInformation, mbOK);
            MainImage.Modified = true;
            UpdateDisplay(true);
        } else {
            SetHourglassCursor(Busy());
            Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo Embedded JPEG Thumbnail found.", mtError, mbOK);
        }
    } catch (...) {
        SetHourglassCursor(Busy());
        FlushKeyboardMessages();
        throw;
    }
    SetHourglassCursor(Busy());
    FlushKeyboardMessages();
}

void TForm1::EXIF_EditIPTCData1Click(TObject*)
{
    if (MainImage.ImageKind != ikJpeg) {
        Prompter().MessageDlg(NoJpegFile, mtError, mbOK);
        return;
    }
    if (!MainImage.JPegStructure.Valid) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo IPTC Segment found.", mtError, mbOK);
        return;
    }
    tiptcField iptc;
    if (!ReadIptcData(MainImage.JPegStructure, iptc)) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo IPTC Segment Data found.", mtError, mbOK);
        return;
    }
    if (iptc.Entries.empty()) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rEmpty IPTC Segment found.", mtError, mbOK);
        return;
    }
    SlideDumpPanel(true, true);
    ClearDump();
    AddDumpLine("IPTC Data Segment Dump");
    AddDumpLine("Filename: " + MainImage.FileName);
    AddDumpSeparator();
    for (const std::string& line : IptcDumpLines(iptc))
        AddDumpLine(line);
}

void TForm1::EXIF_ViewEXIFDump1Click(TObject*)
{
    if (MainImage.ImageKind != ikJpeg) {
        Prompter().MessageDlg(NoJpegFile, mtError, mbOK);
        return;
    }
    if (!MainImage.JPegStructure.Valid) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo EXIF Segment found.", mtError, mbOK);
        return;
    }
    tExifTags tags;
    if (!ReadExifTags(MainImage.JPegStructure, tags)) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo valid EXIF Structure found.", mtError, mbOK);
        return;
    }
    if (!tags.Valid || tags.Tags.empty()) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rEmpty or Invalid EXIF Segment found.", mtError, mbOK);
        return;
    }
    SlideDumpPanel(true, true);
    ClearDump();
    AddDumpLine("EXIF Data Segment Dump");
    AddDumpLine("Filename: " + MainImage.FileName);
    AddDumpSeparator();
    for (const std::string& line : ExifDumpLines(tags))
        AddDumpLine(line);
    ClearExifTags(tags);
}
