// The application object and the program's widget style.
#include "PixtaApplication.h"

#include <QApplication>
#include <QFont>
#include <QProxyStyle>
#include <QStyleFactory>
#include <cstdio>

#include "Graphics.h"
#include "Raster32.h"
#include "Unit1.h"
#include "pixtaJPegExif.h"
#include "pngcodec.h"

std::string ApplicationTitle;

TPixtaApplication::TPixtaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TPixtaApplication::notify(QObject* Receiver, QEvent* Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& e) {
        if (Form1)
            Form1->ApplicationException(e);
        else
            std::fprintf(stderr, "Error: %s\n", e.what());
    }
    return false;
}

namespace {
class TProgramStyle : public QProxyStyle {
public:
    TProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget, QStyleHintReturn* Return) const override
    {
        // Hints show after 150 ms, as the description asks.
        if (Hint == SH_ToolTip_WakeUpDelay)
            return 150;
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }
};
}  // namespace

void ApplyProgramStyle()
{
    QApplication::setStyle(new TProgramStyle);
    // The windows and dialogs are laid out for the desktop's classic 11-pixel dialog font; the
    // machine's larger default would wrap their texts and overflow their fixed sizes.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    QApplication::setFont(font);
}

void RegisterPictureFormats()
{
    InitRaster32();
    RegisterPlatformPictureFormats();
    RegisterPngFormat();
    RegisterJpegFormats();
}
