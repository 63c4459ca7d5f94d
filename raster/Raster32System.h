// Processor detection and the visual-theme binding. This platform has no visual-theme library, so the
// binding always answers "no themes" and the controls draw their plain looks; a theme or palette
// change of the desktop still closes and reopens the (empty) binding so controls repaint.
#pragma once

#include <cstdint>

bool HasCPUID();
bool HasMMX();

extern bool UseThemes;
extern uintptr_t ScrollbarTheme;
extern uintptr_t GlobalsTheme;

bool BindUxTheme();
void FreeUxTheme();
bool ThemesActive();

class TThemeNexus {
public:
    TThemeNexus();
    ~TThemeNexus();
    TThemeNexus(const TThemeNexus&) = delete;
    TThemeNexus& operator=(const TThemeNexus&) = delete;
    void OpenVisualStyles();
    void CloseVisualStyles();
    // What the hidden window does on a theme change.
    void ThemeChanged();

private:
    class TListener;
    TListener* FListener = nullptr;
};

// Creates the process's nexus (start-up) and frees it (module end).
void InitRaster32System();
void DoneRaster32System();
