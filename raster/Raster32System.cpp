// Processor detection and the theme binding.
#include "Raster32System.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <cpuid.h>

#include "Raster32Blend.h"

// Set only by OpenVisualStyles, to the result of ThemesActive once BindUxTheme succeeds; with the
// binding shown here it stays false.
bool UseThemes = false;
uintptr_t ScrollbarTheme = 0;
uintptr_t GlobalsTheme = 0;
bool MMXActive = false;

bool HasCPUID()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0;
}

bool HasMMX()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!HasCPUID() || !__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // Leaf 1: the family field (EAX bits 8 to 11) must be at least 5 and EDX bit 23, the MMX flag,
    // must be set; a processor without CPUID counts as having none.
    return ((eax >> 8) & 0xF) >= 5 && (edx & (1u << 23)) != 0;
}

void InitRaster32Blend() { MMXActive = HasMMX(); }

// The platform has no theme library to load.
bool BindUxTheme() { return false; }
void FreeUxTheme() {}
bool ThemesActive() { return false; }

class TThemeNexus::TListener : public QObject {
public:
    explicit TListener(TThemeNexus* Nexus) : FNexus(Nexus) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Reacts only to theme and palette changes sent to the application object and returns
        // false, so every event still reaches its receiver.
        if (Watched == QCoreApplication::instance() &&
            (Event->type() == QEvent::ThemeChange || Event->type() == QEvent::ApplicationPaletteChange))
            FNexus->ThemeChanged();
        return false;
    }

private:
    TThemeNexus* FNexus;
};

TThemeNexus::TThemeNexus()
{
    // Without an application object no listener is installed and FListener stays null, which the
    // destructor's delete accepts.
    if (QCoreApplication::instance()) {
        FListener = new TListener(this);
        QCoreApplication::instance()->installEventFilter(FListener);
    }
    OpenVisualStyles();
}

TThemeNexus::~TThemeNexus()
{
    CloseVisualStyles();
    delete FListener;
}

void TThemeNexus::OpenVisualStyles()
{
    UseThemes = false;
    if (BindUxTheme()) {
        UseThemes = ThemesActive();
    }
}

void TThemeNexus::CloseVisualStyles()
{
    if (ThemesActive()) {
        ScrollbarTheme = 0;
        GlobalsTheme = 0;
    }
    FreeUxTheme();
}

void TThemeNexus::ThemeChanged()
{
    CloseVisualStyles();
    OpenVisualStyles();
}

namespace {
TThemeNexus* Nexus = nullptr;
}

void InitRaster32System()
{
    // A second call keeps the existing nexus; DoneRaster32System nulls the pointer so a later call
    // can build a new one.
    if (!Nexus)
        Nexus = new TThemeNexus();
}

void DoneRaster32System()
{
    delete Nexus;
    Nexus = nullptr;
}
