// The information field, the miniature and embedded-thumbnail insets and the three status bars of
// the main window, refreshed through UpdateDisplay. Text that comes from files is shown as plain text.
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>

#include "Files.h"
#include "Graphics.h"
#include "ImageInfo.h"
#include "Raster32Transforms.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaTools.h"

namespace {

char DecimalSeparator()
{
    const QString p = QLocale().decimalPoint();
    return p.size() == 1 && p.at(0).unicode() < 0x80 ? static_cast<char>(p.at(0).unicode()) : '.';
}

// The CR LF lines of the system's texts as the label shows them.
QString InfoDisplayText(const std::string& Text)
{
    QString s = ToQString(Text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}

// The current image's file, or empty for a picture that has none (a contact sheet or screenshot
// holds only a name): a bare name must never pick up a file of the process's own folder.
std::string ImageFilePath(const tMainImage& Image)
{
    if (Image.Directory.empty() || Image.FileName.empty())
        return std::string();
    return Image.Directory + Image.FileName;
}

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
    explicit TInfoEvents(TForm1& Form) : F(Form) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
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
        return false;
    }

private:
    TForm1& F;
};

}  // namespace

void TForm1::InitInfo()
{
    auto* events = new TInfoEvents(*this);
    FBindingsTeardown.Steps.push_back([events] { delete events; });
    Label1->installEventFilter(events);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setWordWrap(true);
    QFont f(QStringLiteral("Courier"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(11);
    Label1->setFont(f);
    StatusBar2->installEventFilter(events);
}

void TForm1::UpdateDisplay(bool Full)
{
    BuildImageInfoText();
    if (Full) {
        ShowMiniature();
        ShowEmbeddedThumbnail();
        ComputeHistogram();
        DrawHistogram();
        BuildOverExposureLayer();
        BuildUnderExposureLayer();
        ResetLayerSize();
        // A command that turned or resized the image must not leave the old size in the status bar.
        UpdateImageStatus();
    }
    ListBox1->viewport()->update();
    Image321->Invalidate();
    FlushKeyboardMessages();
}

void TForm1::BuildImageInfoText()
{
    TImageInfoFacts f;
    TBitmap32* b = Image321 ? Image321->Bitmap() : nullptr;
    f.HasImage = b && !b->Empty();
    if (f.HasImage) {
        const tMainImage& m = MainImage;
        const std::string path = ImageFilePath(m);
        f.Modified = m.Modified;
        f.FileName = m.FileName;
        f.DecodeQuality = m.DecodeQuality;
        f.FileDate = path.empty() ? std::string() : GetFileDateString(path);
        try {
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
        if (j.HasCOM)
            f.HasComment = ReadJpegComment(j, f.Comment);
        f.Exif = m.ExifResult;
    }
    Label1->setTextFormat(Qt::PlainText);
    Label1->setText(InfoDisplayText(::BuildImageInfoText(f, DecimalSeparator())));
}

void TForm1::ShowMiniature()
{
    if (!Image322)
        return;
    Image322->hide();
    TBitmap32* src = Image321->Bitmap();
    if (!Panel9->isVisibleTo(Image321) || !Marked(mi::OPTIONS_Toggle_ShowMiniaturImage1) || src->Empty())
        return;
    SetHourglassCursor(true);
    struct TRestore {
        TForm1* F;
        ~TRestore()
        {
            SetHourglassCursor(false);
            F->FlushKeyboardMessages();
        }
    } restore{this};

    Panel9->resize(Panel9->height(), Panel9->height());
    const int side = std::max(0, Panel9->height() - 5);
    Image322->setGeometry(0, 0, side, side);
    Image322->SetScale(1.0f);
    Image322->SetBitmapAlign(baCenter);
    TBitmap32* mini = Image322->Bitmap();
    mini->SetSize(side, side);
    mini->Clear(0xFF000000u);
    const TRect d = MiniatureRect(mini->Width(), mini->Height(), src->Width(), src->Height());
    StretchTransfer(mini, d, TRect{0, 0, mini->Width(), mini->Height()}, src, TRect{0, 0, src->Width(), src->Height()},
                    sfNearest, dmOpaque);
    mini->Changed();
    Image322->show();
}

void TForm1::ShowEmbeddedThumbnail()
{
    if (!Image324)
        return;
    Image324->hide();
    if (!Panel11->isVisibleTo(Image321) || !Marked(mi::VIEW_TOGGLE_ShowEmbeddedThumbnail1) || !MainImage.JPegStructure.Valid)
        return;
    SetHourglassCursor(true);
    tJPegStructure scratch;
    Image324->SetScaleMode(smStretch);
    if (LoadExifThumbnail(MainImage.JPegStructure, Image324->Bitmap(), scratch))
        Image324->show();
    if (Image324->Bitmap()->Empty())
        Image324->hide();
    ClearJpegStructure(scratch);
    Image324->Invalidate();
    SetHourglassCursor(false);
    FlushKeyboardMessages();
}

void TForm1::UpdateImageStatus()
{
    TImageStatusFacts f;
    f.HasView = Image321 != nullptr;
    if (f.HasView) {
        const std::string path = ImageFilePath(MainImage);
        f.ListIndex = MainImage.ListIndex;
        f.ListCount = ListBox1->count();
        f.DecodeQuality = MainImage.DecodeQuality;
        f.FileExists = !path.empty() && FileExists(path);
        if (f.FileExists) {
            try {
                f.FileSize = GetFileSizeBytes(path);
            } catch (const std::exception&) {
                f.FileSize = 0;
            }
        }
        TBitmap32* b = Image321->Bitmap();
        f.HasBitmap = b != nullptr;
        if (b) {
            f.Width = b->Width();
            f.Height = b->Height();
        }
        f.OverExposureShown = Exposure.OverExposureActive();
        f.UnderExposureShown = Exposure.UnderExposureActive();
        f.Damaged = LoadedImageDamaged;
        f.FileName = MainImage.FileName;
    }
    StatusBar4->SetSimpleText(ImageStatusText(f, DecimalSeparator()));
}

void TForm1::UpdateLayerStatus()
{
    std::string text;
    if (const TRubberbandLayer* frame = CropFrame.SelectionLayer()) {
        const TFloatRect& r = frame->Location();
        text = LayerStatusText(true, Marked(mi::LAYER_Toggle_CropLayer), Marked(mi::LAYER_Toggle_ZoomLayer1), r.Left, r.Top,
                               r.Right, r.Bottom, DecimalSeparator());
    }
    StatusBar3->SetSimpleText(text);
}

void TForm1::UpdateScaleStatus()
{
    StatusBar2->SetSimpleText(Image321 ? ScaleStatusText(ScaleShown(Image321->ScaleMode()), Image321->Scale())
                                       : std::string());
}

void TForm1::StatusBar2Click(TObject*)
{
    switch (Image321->ScaleMode()) {
    case smNormal:
    case smScale:
        Click(mi::VIEW_FitonScreen1);
        break;
    case smResize:
        Click(mi::VIEW_OriginalSize1);
        break;
    default:
        break;
    }
}

void TForm1::Label1MouseEnter(TObject*)
{
    Label1->setAutoFillBackground(true);
    Label1->update();
}

void TForm1::Label1MouseLeave(TObject*)
{
    Label1->setAutoFillBackground(false);
    Label1->update();
}

void TForm1::Label1Click(TObject*) { Click(mi::OPTIONS_Toggle_AutohideMainimageInfo); }
