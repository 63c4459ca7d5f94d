// The information field, the miniature and embedded-thumbnail insets and the three status bars of
// the main window, refreshed through UpdateDisplay. Text that comes from files is shown as plain text.
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>

#include "Files.h"
#include "Graphics.h"
#include "ImageInfo.h"
#include "InfoFeature.h"
#include "Raster32Transforms.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaTools.h"

namespace {

// Gives the locale's decimal point when it is a single ASCII character and '.' otherwise. A locale
// whose point is a non-ASCII mark therefore still gets '.', because the info and status formatters
// take a plain char.
char DecimalSeparator()
{
    const QString p = QLocale().decimalPoint();
    return p.size() == 1 && p.at(0).unicode() < 0x80 ? static_cast<char>(p.at(0).unicode()) : '.';
}

// The CR LF lines of the system's texts as the label shows them.
QString InfoDisplayText(const std::string& Text)
{
    QString s = ToQString(Text);
    // Only the two-character pair becomes one LF; a lone CR or LF is left as it is.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}

// The current image's file, or empty for a picture that has none (a contact sheet or screenshot
// holds only a name): a bare name must never pick up a file of the process's own folder.
std::string ImageFilePath(const tMainImage& Image)
{
    // Both parts must be non-empty. The result is a plain concatenation, so Directory is expected
    // to end with its delimiter, which LoadImage stores with IncludeTrailingPathDelimiter.
    if (Image.Directory.empty() || Image.FileName.empty())
        return std::string();
    return Image.Directory + Image.FileName;
}

// Maps the view's scale mode to the label kind of the scale status bar. Any mode other than the
// three named ones, smStretch among them, reads as stretched.
TScaleShown ScaleShown(TScaleMode Mode)
{
    switch (Mode) {
    case smNormal:
        return ssActualSize;
    case smScale:
        return ssFreeScale;
    case smResize:
        return ssFit;
    default:
        return ssStretched;
    }
}

// The information field's pointer events and the scale field's click.
class TInfoEvents : public QObject {
public:
    // Holds a reference to the form, so it must not outlive it. InitInfo hands its deletion to the
    // form's binding teardown.
    explicit TInfoEvents(TForm1& Form) : F(Form) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Hover only redraws the label and runs through Guarded. A button release runs through
        // RunCommand because the click handlers issue menu commands.
        if (Watched == F.Label1) {
            if (Event->type() == QEvent::Enter)
                F.Guarded([&] { F.Label1MouseEnter(&F); });
            else if (Event->type() == QEvent::Leave)
                F.Guarded([&] { F.Label1MouseLeave(&F); });
            else if (Event->type() == QEvent::MouseButtonRelease)
                F.RunCommand([&] { F.Label1Click(&F); });
        } else if (Watched == F.StatusBar2 && Event->type() == QEvent::MouseButtonRelease) {
            F.RunCommand([&] { F.StatusBar2Click(&F); });
        }
        // Returning false lets every event go on to the label or status bar as usual, so the
        // filter only watches.
        return false;
    }

private:
    TForm1& F;
};

}  // namespace

void TInfoFeature::InitInfo()
{
    // The filter has no Qt parent; it is deleted by the teardown step pushed here, not by either
    // widget.
    auto* events = new TInfoEvents(F);
    F.FBindingsTeardown.Steps.push_back([events] { delete events; });
    F.Label1->installEventFilter(events);
    // Plain text keeps file names and JPEG comments from being read as rich text.
    F.Label1->setTextFormat(Qt::PlainText);
    F.Label1->setWordWrap(true);
    // The TypeWriter hint makes a fixed-width font the fallback when Courier is absent.
    QFont f(QStringLiteral("Courier"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(11);
    F.Label1->setFont(f);
    // One filter object serves both widgets; eventFilter tells them apart by Watched.
    F.StatusBar2->installEventFilter(events);
}

// With Full false only the info text is rebuilt and the views repainted. With Full true the
// insets, histogram and exposure layers are rebuilt as well, and the layer size is reset after the
// layers exist.
void TInfoFeature::UpdateDisplay(bool Full)
{
    BuildImageInfoText();
    if (Full) {
        ShowMiniature();
        ShowEmbeddedThumbnail();
        F.ComputeHistogram();
        F.DrawHistogram();
        F.BuildOverExposureLayer();
        F.BuildUnderExposureLayer();
        F.ResetLayerSize();
        // A command that turned or resized the image must not leave the old size in the status bar.
        UpdateImageStatus();
    }
    F.ListBox1->viewport()->update();
    F.Image321->Invalidate();
    // Keyboard messages queued during the rebuild are flushed last.
    F.FlushKeyboardMessages();
}

void TInfoFeature::BuildImageInfoText()
{
    TImageInfoFacts f;
    TBitmap32* b = F.Image321 ? F.Image321->Bitmap() : nullptr;
    // Without a non-empty bitmap only HasImage false reaches the formatter, so no stale facts of
    // the old image are shown.
    f.HasImage = b && !b->Empty();
    if (f.HasImage) {
        const tMainImage& m = F.MainImage;
        const std::string path = ImageFilePath(m);
        f.Modified = m.Modified;
        f.FileName = m.FileName;
        f.DecodeQuality = m.DecodeQuality;
        // Date and size are read only for a real path, so a contact sheet or screenshot shows
        // neither.
        f.FileDate = path.empty() ? std::string() : GetFileDateString(path);
        try {
            // A size that cannot be read, for example of a file removed after the existence check,
            // shows as 0 instead of ending the update.
            f.FileSize = !path.empty() && FileExists(path) ? GetFileSizeBytes(path) : 0;
        } catch (const std::exception&) {
            f.FileSize = 0;
        }
        f.Width = b->Width();
        f.Height = b->Height();
        const tJPegStructure& j = m.JPegStructure;
        f.JpegValid = j.Valid;
        f.HasAPP1 = j.HasAPP1;
        f.HasAPP13 = j.HasAPP13;
        f.HasCOM = j.HasCOM;
        // The comment is read only when a COM segment exists; HasComment keeps the reader's
        // result.
        if (j.HasCOM)
            f.HasComment = ReadJpegComment(j, f.Comment);
        f.Exif = m.ExifResult;
    }
    // Set again before each text so the label stays plain whatever format was set on it since
    // InitInfo.
    F.Label1->setTextFormat(Qt::PlainText);
    F.Label1->setText(InfoDisplayText(::BuildImageInfoText(f, DecimalSeparator())));
}

void TInfoFeature::ShowMiniature()
{
    if (!F.Image322)
        return;
    // Hidden first, so the inset stays hidden on every early return below.
    F.Image322->hide();
    TBitmap32* src = F.Image321->Bitmap();
    if (!F.Panel9->isVisibleTo(F.Image321) || !F.Marked(mi::OPTIONS_Toggle_ShowMiniaturImage1) || src->Empty())
        return;
    // From here on, TRestore's destructor undoes the hourglass and flushes keys on every exit, an
    // exception from the transfer included.
    SetHourglassCursor(true);
    struct TRestore {
        TForm1* F;
        ~TRestore()
        {
            SetHourglassCursor(false);
            F->FlushKeyboardMessages();
        }
    } restore{&F};

    // Panel9 is made square by its height, and the inset is 5 px smaller but never negative. A
    // height of 100 gives a 95 by 95 inset.
    F.Panel9->resize(F.Panel9->height(), F.Panel9->height());
    const int side = std::max(0, F.Panel9->height() - 5);
    F.Image322->setGeometry(0, 0, side, side);
    F.Image322->SetScale(1.0f);
    F.Image322->SetBitmapAlign(baCenter);
    TBitmap32* mini = F.Image322->Bitmap();
    mini->SetSize(side, side);
    // The square is cleared to opaque black, so whatever d does not cover stays black around the
    // fitted picture.
    mini->Clear(0xFF000000u);
    const TRect d = MiniatureRect(mini->Width(), mini->Height(), src->Width(), src->Height());
    StretchTransfer(mini, d, TRect{0, 0, mini->Width(), mini->Height()}, src, TRect{0, 0, src->Width(), src->Height()},
                    sfNearest, dmOpaque);
    // Changed is signalled before show so the inset paints the new pixels.
    mini->Changed();
    F.Image322->show();
}

void TInfoFeature::ShowEmbeddedThumbnail()
{
    if (!F.Image324)
        return;
    // Hidden first for the same reason as the miniature. A thumbnail is looked for only in a valid
    // JPEG structure.
    F.Image324->hide();
    if (!F.Panel11->isVisibleTo(F.Image321) || !F.Marked(mi::VIEW_TOGGLE_ShowEmbeddedThumbnail1) ||
        !F.MainImage.JPegStructure.Valid)
        return;
    SetHourglassCursor(true);
    tJPegStructure scratch;
    F.Image324->SetScaleMode(smStretch);
    // A successful load shows the inset. The empty check below hides it again when the load left
    // no pixels.
    if (LoadExifThumbnail(F.MainImage.JPegStructure, F.Image324->Bitmap(), scratch))
        F.Image324->show();
    if (F.Image324->Bitmap()->Empty())
        F.Image324->hide();
    // The scratch structure the loader fills is released in every path past this point.
    ClearJpegStructure(scratch);
    F.Image324->Invalidate();
    SetHourglassCursor(false);
    F.FlushKeyboardMessages();
}

void TInfoFeature::UpdateImageStatus()
{
    TImageStatusFacts f;
    f.HasView = F.Image321 != nullptr;
    if (f.HasView) {
        const std::string path = ImageFilePath(F.MainImage);
        f.ListIndex = F.MainImage.ListIndex;
        // A photo opened by its name (command line, hand-over, drop, open dialog) keeps -1 as its
        // list index, but where the listed folder holds it, its place in the list is what shows.
        if (f.ListIndex < 0 && !F.MainImage.FileName.empty() && F.MainImage.Directory == F.ListedFolder()) {
            // The current row wins over an earlier duplicate. With the name at rows 2 and 5 and
            // row 5 current, the index is 5; with row 7 current it is 2.
            const int current = F.ListBox1->currentRow();
            if (current >= 0 && F.ListEntryName(current) == F.MainImage.FileName)
                f.ListIndex = current;
            // The loop stops at the first match because its condition tests f.ListIndex < 0.
            for (int i = 0; f.ListIndex < 0 && i < F.ListBox1->count(); ++i)
                if (F.ListEntryName(i) == F.MainImage.FileName)
                    f.ListIndex = i;
        }
        f.ListCount = F.ListBox1->count();
        f.DecodeQuality = F.MainImage.DecodeQuality;
        f.FileExists = !path.empty() && FileExists(path);
        if (f.FileExists) {
            try {
                // Existence and size are checked only for a real path; a size read error shows as
                // 0.
                f.FileSize = GetFileSizeBytes(path);
            } catch (const std::exception&) {
                f.FileSize = 0;
            }
        }
        TBitmap32* b = F.Image321->Bitmap();
        f.HasBitmap = b != nullptr;
        if (b) {
            f.Width = b->Width();
            f.Height = b->Height();
        }
        f.OverExposureShown = F.Exposure.OverExposureActive();
        f.UnderExposureShown = F.Exposure.UnderExposureActive();
        f.Damaged = F.ImageLoad.LoadedImageDamaged();
        f.FileName = F.MainImage.FileName;
    }
    F.StatusBar4->SetSimpleText(ImageStatusText(f, DecimalSeparator()));
}

void TInfoFeature::UpdateLayerStatus()
{
    std::string text;
    // Without a selection layer the text stays empty and clears StatusBar3.
    if (const TRubberbandLayer* frame = F.CropFrame.SelectionLayer()) {
        const TFloatRect& r = frame->Location();
        text = LayerStatusText(true, F.Marked(mi::LAYER_Toggle_CropLayer), F.Marked(mi::LAYER_Toggle_ZoomLayer1), r.Left,
                               r.Top, r.Right, r.Bottom, DecimalSeparator());
    }
    F.StatusBar3->SetSimpleText(text);
}

void TInfoFeature::UpdateScaleStatus()
{
    // No view leaves the scale bar empty.
    F.StatusBar2->SetSimpleText(F.Image321 ? ScaleStatusText(ScaleShown(F.Image321->ScaleMode()), F.Image321->Scale())
                                         : std::string());
}

void TInfoFeature::StatusBar2Click(TObject*)
{
    // Clicking the scale bar switches between fit and actual size. Normal or free scale goes to
    // fit, fit goes to actual size, and any other mode does nothing.
    switch (F.Image321->ScaleMode()) {
    case smNormal:
    case smScale:
        F.Click(mi::VIEW_FitonScreen1);
        break;
    case smResize:
        F.Click(mi::VIEW_OriginalSize1);
        break;
    default:
        break;
    }
}

void TInfoFeature::Label1MouseEnter(TObject*)
{
    // The filled background serves as the hover highlight; update forces the repaint.
    F.Label1->setAutoFillBackground(true);
    F.Label1->update();
}

void TInfoFeature::Label1MouseLeave(TObject*)
{
    F.Label1->setAutoFillBackground(false);
    F.Label1->update();
}

// A click flips the autohide option through its menu command, so mark and handler stay together.
void TInfoFeature::Label1Click(TObject*) { F.Click(mi::OPTIONS_Toggle_AutohideMainimageInfo); }
