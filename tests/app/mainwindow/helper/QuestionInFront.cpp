// The main window as the user meets it under a real window manager: a folder with a photo that its
// EXIF orientation says to turn, all of it selected, BATCH > "Auto Rotate by EXIF", Start, and the
// question "File Exists! Overwrite it?" that the run asks over the stay-on-top batch dialog. The
// program tells the test on stdout, one line each, what the user would see:
//   question <question> <batch dialog> <main window> <x> <y>
//     the windows' X identifiers (hexadecimal), and where the question's Yes button's centre lies
//     inside the question's window;
//   answered <Yes|No|Cancel|none> <log line of the photo>
// and then closes the dialog and the window. The test looks at the screen, clicks Yes where it
// shows and reads the answer. Exit code 0 when the run came to its end, 1 otherwise.
// Usage: pixta_question_in_front (on the xcb platform, DISPLAY naming the window manager's screen)
#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BatchDialog.h"
#include "HomeFolder.h"
#include "JpegFixtures.h"
#include "MenuItems.h"
#include "PixtaApplication.h"
#include "PseudoModal.h"
#include "SkinMenus.h"
#include "TestHome.h"
#include "TestUtil.h"
#include "TiffTagNumbers.h"
#include "Unit1.h"

namespace {

// A camera's photo held sideways: orientation 6, so the batch turns it and saves it over itself.
fx::Bytes SidewaysPhoto()
{
    const fx::Bytes exif = fx::TExifWriter(true).Payload({fx::TIfd{{fx::Short(tagOrientation, 6)}, 1}});
    return fx::Graft(fx::EncodedPicture(64, 48, 0xFFC02020), {fx::Seg(0xE1, exif)});
}

std::string Hex(WId Id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(Id));
    return text;
}

// Stands for the user's side inside the program: opens the batch dialog once the window has
// settled, presses Start once the dialog shows, tells the test about the question once it shows,
// and notes its answer. Looks at every turn of the event loop, never at a clock.
class TUser : public QObject {
public:
    explicit TUser(TForm1& Form) : FForm(Form)
    {
        FLook.setInterval(0);
        connect(&FLook, &QTimer::timeout, this, [this] { Look(); });
        FLook.start();
    }
    bool Ended() const { return FEnded; }

private:
    TPseudoModalDialog* BatchDialog() const
    {
        for (TPseudoModalDialog* d : FForm.findChildren<TPseudoModalDialog*>())
            if (d->objectName() == "Form7_batch_rotate" && d->isVisible())
                return d;
        return nullptr;
    }
    static bool Shown(QWidget* W) { return W && W->isVisible() && W->windowHandle() && W->windowHandle()->isExposed(); }

    void Look()
    {
        if (FStep == 0 && FForm.Activated && !FForm.CommandRunning() && FForm.ListBox1->count() > 0) {
            FStep = 1;
            FForm.ListBox1->selectAll();
            // From the event loop, as the menu's click comes: the dialog runs a loop of its own.
            QTimer::singleShot(0, &FForm, [this] { FForm.Item(mi::Batch_AutorotatebyEXIF1).Action()->trigger(); });
        } else if (FStep == 1 && Shown(FBatch = BatchDialog())) {
            FStep = 2;
            auto* start = FBatch->findChild<QPushButton*>("BitBtn1");
            QTimer::singleShot(0, start, [start] { start->click(); });
        } else if (FStep == 2) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!Shown(box))
                return;
            FStep = 3;
            FBox = box;
            const QPoint yes = box->button(QMessageBox::Yes)->mapTo(box, box->button(QMessageBox::Yes)->rect().center());
            std::printf("question %s %s %s %d %d\n", Hex(box->winId()).c_str(), Hex(FBatch->winId()).c_str(),
                        Hex(FForm.winId()).c_str(), yes.x(), yes.y());
            std::fflush(stdout);
            connect(box, &QMessageBox::buttonClicked, this, [this](QAbstractButton* B) {
                FAnswer = FBox ? FBox->standardButton(B) : QMessageBox::NoButton;
            });
        } else if (FStep == 3 && !FBox && !FForm.Busy() && FBatch && FBatch->isVisible() &&
                   !static_cast<TBatchDialog*>(FBatch.data())->Running()) {
            // The run has ended: the question answered, the photo handled (the event loop also runs
            // while the run waits for the photo, just written, to stand still).
            FStep = 4;
            const char* answer = FAnswer == QMessageBox::Yes ? "Yes" : FAnswer == QMessageBox::No ? "No"
                                 : FAnswer == QMessageBox::Cancel                                 ? "Cancel"
                                                                                                  : "none";
            std::string line;
            for (const QString& l : FForm.Memo2->toPlainText().split('\n'))
                if (l.contains("a.jpg"))
                    line = l.toStdString();
            std::printf("answered %s %s\n", answer, line.c_str());
            std::fflush(stdout);
            auto* exit = FBatch->findChild<QPushButton*>("BitBtn3");
            QTimer::singleShot(0, exit, [exit] { exit->click(); });
        } else if (FStep == 4 && !FForm.CommandRunning()) {
            FStep = 5;
            FEnded = true;
            FForm.close();
        }
    }

    TForm1& FForm;
    QTimer FLook;
    int FStep = 0;
    QPointer<TPseudoModalDialog> FBatch;
    QPointer<QMessageBox> FBox;
    QMessageBox::StandardButton FAnswer = QMessageBox::NoButton;
    bool FEnded = false;
};

}  // namespace

int main(int argc, char** argv)
{
    PrepareTestHome();
    PrepareTestRuntimeDir();
    TTempDir home;
    const std::string photos = MakePhotoFolder(home, "question in front");
    if (photos.empty())
        return 1;
    fx::WriteBytes(photos + "a.jpg", SidewaysPhoto());

    InitSkinMenus();
    TPixtaApplication app(argc, argv);
    ApplyProgramStyle();
    RegisterPictureFormats();

    TStartupInfo info = HomeStartupInfo(home, {photos});
    info.ShowSplash = false;
    bool ended = false;
    {
        TForm1 form(info);
        TUser user(form);
        form.show();
        app.exec();
        ended = user.Ended();
        form.Shutdown();
    }
    return ended ? 0 : 1;
}
