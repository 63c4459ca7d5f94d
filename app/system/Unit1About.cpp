// The about box, the file association of JPEG files with the program, and the debug controls.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "AboutFeature.h"
#include "Dialogs.h"
#include "FileAssociation.h"
#include "Files.h"
#include "Graphics.h"
#include "MenuItems.h"
#include "Unit1.h"
#include "Unit2_About.h"
#include "pixtaJPegExif.h"

namespace {

// A separator line of 42 '#' characters, logged above and below each step caption of Button4Click.
std::string Hashes() { return std::string(42, '#'); }

// Uses QString::number's default format with six significant digits, so 1.5 gives "1.5" and
// 0.0000125 gives "1.25e-05".
std::string FloatText(double Value) { return FromQString(QString::number(Value)); }

}  // namespace

// ---- About box ----

void TAboutFeature::ABOUT1Click(TObject*)
{
    // Each click builds a new about box and points Form2 at it; the box's destructor clears Form2
    // only while it still points to that box. Label3's placeholder text is replaced by VersionText
    // before the box is shown.
    Form2 = new TForm2(&F);
    Form2->Label3->setText(QString::fromLatin1(VersionText));
    F.ShowPseudoModal(Form2);
    F.FlushKeyboardMessages();
}

// ---- File association ----

void TAboutFeature::OPTIONS_RegisterPixtalumeforJPEG1Click(TObject*)
{
    // All three extensions map to the same MIME type in RegisterFileType, so each call hands the
    // same entry and type on again; the false results are ignored and errors raised while writing
    // are not caught here.
    for (const char* ext : {"jpg", "jpeg", "jpe"})
        RegisterFileType(ext, "JPEG Image File", "Pixtalume 2005", F.ProgramFile(), "", 0);
}

void TAboutFeature::OPTIONS_UnRegisterPixtalumeforJPEG1Click(TObject* Sender) { OPTIONS_RegisterPixtalumeforJPEG1Click(Sender); }

// ---- Debug controls ----

void TAboutFeature::BindDebugControls()
{
    // Pairs each debug button with its handler; the lambda keeps its own copy of the member
    // pointer and runs the handler through F.RunCommand with the form as Sender.
    const std::pair<QPushButton*, void (TAboutFeature::*)(TObject*)> buttons[] = {
        {F.Button1, &TAboutFeature::Button1Click}, {F.Button2, &TAboutFeature::Button2Click},
        {F.Button3, &TAboutFeature::Button3Click}, {F.Button4, &TAboutFeature::Button4Click},
        {F.Button5, &TAboutFeature::Button5Click}};
    for (const auto& [button, handler] : buttons)
        QObject::connect(button, &QPushButton::clicked, &F, [this, h = handler] { F.RunCommand([this, h] { (this->*h)(&F); }); });
}

// One message per UTF-16 unit of Memo3's text, with the unit's number: "A" gives "dd:A  65"; a
// character outside the basic plane gives two messages, one per surrogate.
void TAboutFeature::Button1Click(TObject*)
{
    const QString text = F.Memo3->toPlainText();
    for (const QChar c : text)
        Prompter().ShowMessage("dd:" + FromQString(QString(c)) + "  " + std::to_string(c.unicode()));
}

// Shows the first top-level widget whose object name is "Form4" and stops; without such a widget
// nothing happens.
void TAboutFeature::Button2Click(TObject*)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Form4") {
            w->show();
            return;
        }
}

void TAboutFeature::Button3Click(TObject*) { Prompter().ShowMessage(std::to_string(F.Image321->Layers()->Count())); }

// Times each step against a sample file in the BILDER folder: announce logs the caption between
// separator lines and restarts the clock, and done logs the elapsed seconds, so 1234 ms gives "***
// nr:1.234". Read and save errors are swallowed, so the later steps run on whatever the structure
// holds.
void TAboutFeature::Button4Click(TObject*)
{
    const std::string folder = F.ProgramFolder + "BILDER/";
    const std::string sample = folder + "EXIF_small.jpg";
    QElapsedTimer clock;
    auto announce = [this, &clock](const std::string& Caption) {
        F.DebugLog(Hashes());
        F.DebugLog(Caption);
        F.DebugLog(Hashes());
        clock.start();
    };
    auto done = [this, &clock] { F.DebugLog("*** nr:" + FloatText(static_cast<double>(clock.elapsed()) / 1000.0)); };

    tJPegStructure structure;
    announce("load and parse the jpeg file");
    try {
        ReadJpegFile(sample, 0, nullptr, structure);
    } catch (const std::exception&) {
    }
    done();

    announce("extract thumbnail image");
    tJPegStructure thumbnail;
    LoadExifThumbnail(structure, F.Image322->Bitmap(), thumbnail);
    done();

    announce("remove thumbnail image");
    RemoveExifThumbnail(structure);
    done();

    announce("save the jpeg file");
    try {
        const TBitmap32* view = F.Image321->Bitmap();
        SaveJpegPixelsKeepSegments(folder + "EXIF_small_NEW.jpg", 75, view->Bits(), view->Width(), view->Height(), structure);
    } catch (const std::exception&) {
    }
    done();

    announce("extract exif tags and values (search the stream for all exif-data)");
    tExifTags tags;
    ReadExifTags(structure, tags);
    done();

    announce("tag-dump of all APPn markers");
    // Only tags whose kind matches the type their value actually holds are listed; any other tag
    // is skipped.
    if (tags.Valid && !tags.Tags.empty())
        for (const tExifTag& t : tags.Tags) {
            std::string value;
            if (t.ValueKind == evText && std::holds_alternative<std::string>(t.Value))
                value = std::get<std::string>(t.Value);
            else if (t.ValueKind == evInteger && std::holds_alternative<int64_t>(t.Value))
                value = std::to_string(std::get<int64_t>(t.Value));
            else if (t.ValueKind == evFloat && std::holds_alternative<double>(t.Value))
                value = FloatText(std::get<double>(t.Value));
            else
                continue;
            F.DebugLog("marker(" + std::to_string(t.MarkerIndex) + "):  " + t.Group + " RAWpos:" +
                       std::to_string(t.EntryOffset) + " tag:" + std::to_string(t.Tag) + " name:" + t.Name +
                       " value:" + value);
        }
    F.DebugLog("tag-dump of all THUMBNAIL APPn markers");
    done();

    F.DebugLog(Hashes());
    F.DebugLog("all done");
    F.DebugLog(Hashes());
}

void TAboutFeature::Button5Click(TObject*) {}
