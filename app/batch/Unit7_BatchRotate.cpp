// The batch rotate dialog.
#include "Unit7_BatchRotate.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "Raster32.h"
#include "Raster32Image.h"
#include "Unit1.h"
#include "pixtaTools.h"

// Builds the shared frame with the rotate caption, size and help lines; the run itself is Start.
TForm7_batch_rotate::TForm7_batch_rotate(TForm1* Owner, TAbortFlag& Abort)
    : TBatchDialog(Owner, Abort, QStringLiteral("BATCH PROCESSING - ROTATE by EXIF"), 459, 308,
                   QStringLiteral(" Batch Processing - Auto-Rotate "),
                   {QStringLiteral("Press START to Process all selected Files."),
                    QStringLiteral("The Images will be rotated by the "),
                    QStringLiteral("Orientation-Tag of the EXIF-Information."),
                    QStringLiteral("Note: The Image could only be rotated if the "),
                    QStringLiteral("Orientation-Tag exists.")})
{
    setObjectName("Form7_batch_rotate");
    // Nothing sits below the help text here: it takes the height beside the preview, so every line
    // shows without scrolling.
    GroupBox1->resize(GroupBox1->width(), 192);
    Memo1->resize(Memo1->width(), 166);
}

void TForm7_batch_rotate::FormKeyDown(int Key)
{
    // Esc only raises the shared abort flag; the run notices it at its next AbortSeen, which pumps
    // the messages that deliver this key.
    if (Key == Qt::Key_Escape)
        AbortFlag() = true;
}

void TForm7_batch_rotate::keyPressEvent(QKeyEvent* e)
{
    FormKeyDown(e->key());
    // The key still goes on to the frame's own handling after the flag is raised.
    TBatchDialog::keyPressEvent(e);
}

void TForm7_batch_rotate::Start()
{
    // Must come first: it clears the abort flag and counters and sets Prefix, which every new name
    // below is built from.
    BeginRun();
    LogRunStart("ROTATE (AND RENAME) ALL SELECTED FILES (BY EXIF-INFORMATION)");
    for (int i = 0; i < EntryCount(); ++i) {
        SetProgress(i);
        if (!EntrySelected(i))
            continue;
        const std::string name = EntryName(i);
        const std::string newName = Prefix + name;
        SetStatus("Processing Image: " + name);
        bool rotated = false;
        SetHourglassCursor(true);
        std::string unread;
        // A file that cannot be read whole is logged and counted as failed, and the run moves on
        // to the next one.
        if (!ReadPicture(Folder + name, unread)) {
            SetHourglassCursor(false);
            LogLeftAlone(name, "Rotated", unread);
            continue;
        }
        tExifResultData exif;
        // Cleared first so that a file without readable EXIF keeps ExifValid false, which gives
        // orientation 0 below and leaves the picture unturned.
        ClearExifResult(exif);
        tExifTags tags;
        try {
            if (ReadExifTags(Structure, tags))
                FillExifResult(tags, exif);
        } catch (const std::exception&) {
            // A value that does not convert leaves the orientation unknown: the picture stays as it is.
            ClearExifResult(exif);
        }
        if (AbortSeen())
            break;
        // Only the three pure turns rotate; any other value, or none, leaves the pixels as read.
        const int orientation = exif.ExifValid ? exif.Orientation : 0;
        if (orientation == oriRotate180 || orientation == oriRotate90 || orientation == oriRotate270) {
            TLockHold lock(Picture());
            if (orientation == oriRotate180)
                Picture().Rotate180();
            else if (orientation == oriRotate90)
                Picture().Rotate90();
            else
                Picture().Rotate270();
            rotated = true;
        }
        Picture().Changed();
        Image321->update();
        SetHourglassCursor(false);
        if (AbortSeen())
            break;
        // Turned pixels under a value that still says "turn" would be turned again by every reader.
        if (rotated && !SetIfd0Value(oriNormal, tagOrientation, Structure))
            rotated = false;
        // Unrotated pictures are logged as needing no work and not written; false means the user
        // cancelled, so the loop stops.
        if (!SaveAndLog(rotated, name, newName, "Rotated"))
            break;
    }
    // Reached after a break as well, so an aborted or cancelled run still gets its end and count
    // lines.
    EndRun(BatchCountLine(Count, "No Files Rotated.", " File Rotated and Renamed.", " Files Rotated and Renamed."));
    SetStatus("Processing done. Press EXIT to quit.");
}
