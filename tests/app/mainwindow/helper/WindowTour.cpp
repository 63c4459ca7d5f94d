// The main window's whole life as a user's short visit: started as the program starts it with
// thumbnails shown in the file list, its first activation opening a photo named on the command line
// (which lists the photo's folder and loads the thumbnails), "Next" to the folder's second photo, and
// the window closed, which ends the message loop and shuts the window down. Built with the
// sanitizers, it shows that none of this touches memory wrongly: any report of theirs ends the
// program with an error. A step that does not come out as it should is named on stderr and makes
// the exit code 1.
// Usage: pixta_window_tour
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "HomeFolder.h"
#include "JpegFixtures.h"
#include "MenuItems.h"
#include "PixtaApplication.h"
#include "Raster32.h"
#include "SkinMenus.h"
#include "TestHome.h"
#include "TestUtil.h"
#include "TiffTagNumbers.h"
#include "Unit1.h"
#include "Unit10_Splash.h"
#include "pixtaJPegExif.h"
#include "pngcodec.h"

namespace {

int Failures = 0;

void Check(bool Ok, const std::string& What)
{
    if (Ok)
        return;
    ++Failures;
    std::fprintf(stderr, "window tour: %s\n", What.c_str());
}

// A camera's photo: EXIF with the camera's name and a JPEG thumbnail, so that loading it reads the
// metadata and the thumbnail list may take the embedded picture.
fx::Bytes CameraPhoto(int Width, int Height, uint32_t Colour)
{
    const fx::Bytes thumbnail = fx::EncodedPicture(40, 30, Colour);
    const fx::Bytes exif = fx::TExifWriter(true).Payload(
        {fx::TIfd{{fx::Ascii(tagMake, "Maker"), fx::Short(tagOrientation, 1)}, 1},
         fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, thumbnail),
                   fx::Long(tagThumbnailLength, static_cast<int64_t>(thumbnail.size()))}}});
    return fx::Graft(fx::EncodedPicture(Width, Height, Colour), {fx::Seg(0xE1, exif)});
}

// Runs each step once the window has nothing left to do: no command, no long operation and no
// thumbnail loader at work. Checked whenever the message loop is about to wait, so the tour waits
// on the window's own state, never on a clock.
class TTour : public QObject {
public:
    TTour(TForm1& Form, std::vector<std::function<void()>> Steps) : FForm(Form), FSteps(std::move(Steps))
    {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (FPosted || FNext >= FSteps.size() || !Settled())
                return;
            // Taken from the loop itself, not from inside its wait.
            FPosted = true;
            QTimer::singleShot(0, this, [this] {
                FPosted = false;
                if (FNext < FSteps.size() && Settled())
                    FSteps[FNext++]();
            });
        });
    }

private:
    bool Settled() const
    {
        return FForm.Activated && !FForm.CommandRunning() && !FForm.Busy() &&
               FForm.Browse.Thumbnails().LoaderCount == 0 && FForm.Browse.Thumbnails().LoaderIdle;
    }
    TForm1& FForm;
    std::vector<std::function<void()>> FSteps;
    size_t FNext = 0;
    bool FPosted = false;
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    PrepareTestHome();
    PrepareTestRuntimeDir();
    TTempDir home;
    const std::string photos = MakePhotoFolder(home, "window tour");
    if (photos.empty())
        return 1;
    // Listed in name order, the folder's listing sorting them.
    fx::WriteBytes(photos + "c.jpg", fx::EncodedPicture(96, 64, 0xFF3070A0));
    fx::WriteBytes(photos + "a.jpg", CameraPhoto(320, 240, 0xFFC02020));
    fx::WriteBytes(photos + "b.jpg", CameraPhoto(240, 320, 0xFF20C020));

    // The program's start-up order.
    InitSkinMenus();
    TPixtaApplication app(argc, argv);
    ApplyProgramStyle();
    RegisterPictureFormats();

    const TStartupInfo info = HomeStartupInfo(home, {photos + "a.jpg"});
    // A user's settings that show the photos in the file list, so the thumbnail loader runs too.
    const std::string settings = "[Menu]\nOPTIONS_Toggle_ShowThumbnailsImages1=1\n";
    WriteFileAtomically(info.SettingsFile, settings.data(), settings.size());
    auto* splash = new TForm10_splash;
    splash->show();
    QCoreApplication::processEvents();

    int code = 0;
    {
        TForm1 form(info);
        const auto firstPhoto = [&] {
            Check(form.ListedFolder() == photos, "the photo's folder is listed");
            Check(form.ListBox1->count() == 3, "the folder lists its three photos");
            Check(form.MainImage.FileName == "a.jpg", "the photo of the command line is open");
            const auto& thumbs = form.Browse.Thumbnails().Thumbs;
            Check(thumbs.size() == 3 && std::all_of(thumbs.begin(), thumbs.end(), [](const auto& t) { return t != nullptr; }),
                  "every photo of the list has its thumbnail");
            form.Click(mi::VIEW_NextImage1);
        };
        const auto secondPhoto = [&] {
            Check(form.MainImage.FileName == "b.jpg", "\"Next\" opens the second photo");
            Check(form.MainImage.ListIndex == 1, "the second photo is the list's second entry");
            form.close();
        };
        TTour tour(form, {firstPhoto, secondPhoto});
        form.show();
        code = app.exec();
        Check(code == 0, "the message loop ends normally");
        Check(!form.isVisible(), "the window is closed");
        form.Shutdown();
    }
    if (Failures)
        return 1;
    std::printf("window tour: passed\n");
    return 0;
}
