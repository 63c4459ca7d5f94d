// The viewer's entry point: start-up in the order the program's modules need, the message loop, and
// the end of the program.
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "Graphics.h"
#include "PixtaApplication.h"
#include "Raster32.h"
#include "Raster32Image.h"
#include "SkinMenus.h"
#include "Unit1.h"
#include "Unit10_Splash.h"
#include "pixtaJPegExif.h"
#include "pixtaOneInst.h"
#include "pixtaOneInstReceiver.h"
#include "pngcodec.h"

namespace {

// With PIXTA_REPORT_FIRST_PAINT set, the end of the first paint of the image view that shows a
// picture goes to stderr as "first-paint-ns <CLOCK_MONOTONIC>": bench/first_paint.py times the
// start-up against a minimal viewer with it.
class TFirstPaintReport : public QObject {
public:
    explicit TFirstPaintReport(TImgView32* View) : FView(View) { FView->installEventFilter(this); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched != FView || Event->type() != QEvent::Paint || !FView->Bitmap() || FView->Bitmap()->Empty())
            return false;
        FView->removeEventFilter(this);
        QCoreApplication::sendEvent(FView, Event);  // the paint itself counts
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        std::fprintf(stderr, "first-paint-ns %lld\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
        std::fflush(stderr);
        return true;
    }

private:
    TImgView32* FView;
};

}  // namespace

int main(int argc, char** argv)
{
    // Relative parameters name files from where the program was started; nothing later depends on
    // the process's current folder.
    const std::string launchFolder = FromQString(QDir::currentPath());
    // Taken before the application object connects to the session manager, which may clear it.
    const char* sessionManagerVariable = std::getenv("SESSION_MANAGER");
    const std::string sessionManager = sessionManagerVariable ? sessionManagerVariable : "";

    // The menu skin's start-up: the layered-window lookup and the version flags.
    InitSkinMenus();

    // A second start hands its parameters to the running instance and ends here (exit code 183),
    // before any window or display connection exists. When no running instance takes them, the
    // program goes on and opens them itself.
    InitSingleInstance(argc, argv);

    TPixtaApplication app(argc, argv);
    QCoreApplication::setApplicationName("pixtalume");
    ApplyProgramStyle();

    RegisterPictureFormats();

    TStartupInfo info;
    info.SessionManager = sessionManager;
    info.ProgramFile = FromQString(QCoreApplication::applicationFilePath());
    info.LaunchFolder = launchFolder;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i)
        info.Params.push_back(FromQString(args.at(i)));

    if (info.ShowSplash) {
        auto* splash = new TForm10_splash;
        splash->show();
        splash->repaint();
        QCoreApplication::processEvents();
    }
    ApplicationTitle = "Pixtalume 2004";

    int code = 0;
    {
        TForm1 form(info);
        THandOverReceiver receiver;
        receiver.OnHandOver = [&form](const std::vector<std::string>& Lines) { form.HandOverReceived(Lines); };
        std::unique_ptr<TFirstPaintReport> firstPaint;
        if (std::getenv("PIXTA_REPORT_FIRST_PAINT") && form.Image321)
            firstPaint = std::make_unique<TFirstPaintReport>(form.Image321);
        form.show();
        code = app.exec();
        // The end of the program: settings written (a failure is reported, never thrown),
        // resources freed, before the window and the application object go.
        form.Shutdown();
    }
    // The receiver is gone with the window: only now may a newer instance take the socket over.
    ReleaseSingleInstance();
    return code;
}
