// The screen's pixels, for the screenshot command.
#pragma once

#include <QImage>

// The whole primary screen in device pixels, opaque. A null image where the windowing system does
// not hand out the screen (Wayland, the offscreen platform, no screen at all).
QImage GrabPrimaryScreen();
