// The about box, the file association of JPEG files with the program, and the debug controls.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "FileAssociation.h"
#include "Dialogs.h"
#include "Files.h"
#include "Graphics.h"
#include "MenuItems.h"
#include "Unit1.h"
#include "Unit2_About.h"
#include "pixtaJPegExif.h"

namespace {

std::string Hashes() { return std::string(42, '#'); }

std::string FloatText(double Value) { return FromQString(QString::number(Value)); }

}  // namespace

// ---- About box ----

void TForm1::ABOUT1Click(TObject*)
{
    Form2 = new TForm2(this);
    Form2->Label3->setText(QString::fromLatin1(VersionText));
    ShowPseudoModal(Form2);
    FlushKeyboardMessages();
}

// ---- File association ----

void TForm1::OPTIONS_RegisterPixtalumeforJPEG1Click(TObject*)
{
    for (const char* ext : {"jpg", "jpeg", "jpe"})
        RegisterFileType(ext, "JPEG Image File", "Pixtalume 2005", FInfo.ProgramFile, "", 0);
}

void TForm1::OPTIONS_UnRegisterPixtalumeforJPEG1Click(TObject* Sender) { OPTIONS_RegisterPixtalumeforJPEG1Click(Sender); }

// ---- Debug controls ----

void TForm1::BindDebugControls()
{
    const std::pair<QPushButton*, void (TForm1::*)(TObject*)> buttons[] = {
        {Button1, &TForm1::Button1Click}, {Button2, &TForm1::Button2Click}, {Button3, &TForm1::Button3Click},
        {Button4, &TForm1::Button4Click}, {Button5, &TForm1::Button5Click}};
    for (const auto& [button, handler] : buttons)
        QObject::connect(button, &QPushButton::clicked, this, [this, h = handler] { RunCommand([this, h] { (this->*h)(this); }); });
}

void TForm1::Button1Click(TObject*)
{
    const QString text = Memo3->toPlainText();
    for (const QChar c : text)
        Prompter().ShowMessage("dd:" + FromQString(QString(c)) + "  " + std::to_string(c.unicode()));
}

void TForm1::Button2Click(TObject*)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Form4") {
            w->show();
            return;
        }
}

void TForm1::Button3Click(TObject*) { Prompter().ShowMessage(std::to_string(Image321->Layers()->Count())); }

void TForm1::Button4Click(TObject*)
{
    const std::string folder = ProgramFolder + "BILDER/";
    const std::string sample = folder + "EXIF_small.jpg";
    QElapsedTimer clock;
    auto announce = [this, &clock](const std::string& Caption) {
        DebugLog(Hashes());
        DebugLog(Caption);
        DebugLog(Hashes());
        clock.start();
    };
    auto done = [this, &clock] { DebugLog("*** nr:" + FloatText(static_cast<double>(clock.elapsed()) / 1000.0)); };

    tJPegStructure structure;
    announce("load and parse the jpeg file");
    try {
        ReadJpegFile(sample, 0, nullptr, structure);
    } catch (const std::exception&) {
    }
    done();

    announce("extract thumbnail image");
    tJPegStructure thumbnail;
    LoadExifThumbnail(structure, Image322->Bitmap(), thumbnail);
    done();

    announce("remove thumbnail image");
    RemoveExifThumbnail(structure);
    done();

    announce("save the jpeg file");
    try {
        const TBitmap32* view = Image321->Bitmap();
        SaveJpegPixelsKeepSegments(folder + "EXIF_small_NEW.jpg", 75, view->Bits(), view->Width(), view->Height(), structure);
    } catch (const std::exception&) {
    }
    done();

    announce("extract exif tags and values (search the stream for all exif-data)");
    tExifTags tags;
    ReadExifTags(structure, tags);
    done();

    announce("tag-dump of all APPn markers");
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
            DebugLog("marker(" + std::to_string(t.MarkerIndex) + "):  " + t.Group + " RAWpos:" +
                     std::to_string(t.EntryOffset) + " tag:" + std::to_string(t.Tag) + " name:" + t.Name +
                     " value:" + value);
        }
    DebugLog("tag-dump of all THUMBNAIL APPn markers");
    done();

    DebugLog(Hashes());
    DebugLog("all done");
    DebugLog(Hashes());
}

void TForm1::Button5Click(TObject*) {}
