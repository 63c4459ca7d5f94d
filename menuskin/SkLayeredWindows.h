// The layered-window function the skin looks up at start-up, and whether the platform offers it.
#pragma once

#include <cstdint>

class QWidget;

using TSetLayeredWindowAttributes = bool (*)(QWidget* Window, uint32_t Key, uint8_t Alpha, unsigned Flags);

// The function found at start-up, or nullptr.
extern TSetLayeredWindowAttributes SkSetLayeredWindowAttributes;

// The start-up lookup. Offered is the platform's answer (every Qt platform offers whole-window
// opacity; tests pass False to stand for a platform without it).
void InitSkLayeredWindows(bool Offered = true);
bool LayeredWindowsAvailable();
