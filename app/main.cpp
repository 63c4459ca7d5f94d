// The viewer's entry point: start-up in the order the program's modules need, the message loop, and
// the end of the program.
#include <QDir>
#include <QTimer>
#include <memory>

#include "Graphics.h"
#include "PixtaApplication.h"
#include "Raster32.h"
#include "Unit1.h"
#include "Unit10.h"

int main(int argc, char** argv)
{
    // Relative parameters name files from where the program was started; nothing later depends on
    // the process's current folder.
    const std::string launchFolder = FromQString(QDir::currentPath());

    // SINGLE-INSTANCE GUARD: runs here, before the application object exists; a second instance
    // hands its parameters to the running one and ends with exit code 183.

    TPixtaApplication app(argc, argv);
    QCoreApplication::setApplicationName("pixtalume");
    ApplyProgramStyle();

    InitRaster32();
    RegisterPlatformPictureFormats();
    // FORMAT REGISTRATION: the format modules register their picture formats here.

    TStartupInfo info;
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
        // HAND-OVER RECEIVER: the guard's receiver delivers handed-over lines to
        // form.HandOverReceived once the window exists.
        form.show();
        code = app.exec();
        // The end of the program: settings written (a failure is reported, never thrown),
        // resources freed, before the window and the application object go.
        form.Shutdown();
    }
    return code;
}
