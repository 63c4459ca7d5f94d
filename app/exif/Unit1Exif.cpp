// The EXIF/IPTC menu: removing the embedded thumbnail from every kept EXIF segment, every other
// picture the segments carry and the pictures after the picture's end (written by the next save),
// and the dumps of the IPTC datasets and of every EXIF entry into the dump memo.
#include "Dialogs.h"
#include "ExifDump.h"
#include "ExifFeature.h"
#include "Unit1.h"
#include "pixtaJPegExif.h"
#include "pixtaJPegPreviews.h"
#include "pixtaJPegTrailer.h"
#include "pixtaTools.h"

namespace {

const char* const NoJpegFile = "EXIF/IPTC\n\r\n\rNo valid JPEG Exif File found.";

}  // namespace

void TExifFeature::EXIF_RemoveEmbeddedThumbnail1Click(TObject*)
{
    if (F.MainImage.ImageKind != ikJpeg) {
        Prompter().MessageDlg(NoJpegFile, mtError, mbOK);
        return;
    }
    if (!F.MainImage.JPegStructure.Valid) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo Embedded JPEG Thumbnail found..", mtError, mbOK);
        return;
    }
    try {
        SetHourglassCursor(true);
        // Every picture of the file but the main one: the EXIF thumbnails, the previews and
        // thumbnails other segments carry, and an MPF file's second pictures or any other picture
        // after the end with their index and the XMP that names them. No save writes a picture
        // after the end; it goes from the record all the same, so that the command tells of it,
        // also in a photo that holds no other picture, and a second removal finds it gone. What
        // follows the end and holds no picture (a motion photo's video) stays for the save.
        tJPegStructure& structure = F.MainImage.JPegStructure;
        const bool exifThumbnails = RemoveExifThumbnails(structure);
        const bool previews = RemoveEmbeddedPreviews(structure, false);
        if (RemovePicturesAfterEnd(structure) || previews || exifThumbnails) {
            SetHourglassCursor(F.Busy());
            Prompter().MessageDlg("EXIF/IPTC\n\r\n\rEmbedded JPEG Thumbnail removed.", mtInformation, mbOK);
            F.MainImage.Modified = true;
            F.UpdateDisplay(true);
        } else {
            SetHourglassCursor(F.Busy());
            Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo Embedded JPEG Thumbnail found.", mtError, mbOK);
        }
    } catch (...) {
        SetHourglassCursor(F.Busy());
        F.FlushKeyboardMessages();
        throw;
    }
    SetHourglassCursor(F.Busy());
    F.FlushKeyboardMessages();
}

void TExifFeature::EXIF_EditIPTCData1Click(TObject*)
{
    if (F.MainImage.ImageKind != ikJpeg) {
        Prompter().MessageDlg(NoJpegFile, mtError, mbOK);
        return;
    }
    if (!F.MainImage.JPegStructure.Valid) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo IPTC Segment found.", mtError, mbOK);
        return;
    }
    tiptcField iptc;
    if (!ReadIptcData(F.MainImage.JPegStructure, iptc)) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo IPTC Segment Data found.", mtError, mbOK);
        return;
    }
    if (iptc.Entries.empty()) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rEmpty IPTC Segment found.", mtError, mbOK);
        return;
    }
    F.SlideDumpPanel(true, true);
    F.ClearDump();
    F.AddDumpLine("IPTC Data Segment Dump");
    F.AddDumpLine("Filename: " + F.MainImage.FileName);
    F.AddDumpSeparator();
    F.AddDumpLines(IptcDumpLines(iptc));
}

void TExifFeature::EXIF_ViewEXIFDump1Click(TObject*)
{
    if (F.MainImage.ImageKind != ikJpeg) {
        Prompter().MessageDlg(NoJpegFile, mtError, mbOK);
        return;
    }
    if (!F.MainImage.JPegStructure.Valid) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo EXIF Segment found.", mtError, mbOK);
        return;
    }
    tExifTags tags;
    if (!ReadExifTags(F.MainImage.JPegStructure, tags)) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rNo valid EXIF Structure found.", mtError, mbOK);
        return;
    }
    if (!tags.Valid || tags.Tags.empty()) {
        Prompter().MessageDlg("EXIF/IPTC\n\r\n\rEmpty or Invalid EXIF Segment found.", mtError, mbOK);
        return;
    }
    F.SlideDumpPanel(true, true);
    F.ClearDump();
    F.AddDumpLine("EXIF Data Segment Dump");
    F.AddDumpLine("Filename: " + F.MainImage.FileName);
    F.AddDumpSeparator();
    F.AddDumpLines(ExifDumpLines(tags));
    ClearExifTags(tags);
}
