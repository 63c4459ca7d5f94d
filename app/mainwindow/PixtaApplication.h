// The application object: the program's title, and the last catch of exceptions raised while an
// event is delivered (shown in the error box, after which the program goes on).
#pragma once

#include <QApplication>
#include <string>

class TPixtaApplication : public QApplication {
public:
    TPixtaApplication(int& argc, char** argv);
    bool notify(QObject* Receiver, QEvent* Event) override;
};

// The application's title (the task bar name in the original; kept for the caption logic).
extern std::string ApplicationTitle;
// The pictures the program reads: JPEG (and ".thm"), PNG and the platform's formats, on the
// raster's routines; once at start-up, before the first window.
void RegisterPictureFormats();
// The look of the program's widgets: Qt's Fusion style with the hint timings of the description.
void ApplyProgramStyle();
