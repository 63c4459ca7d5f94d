// The roads a folder and an image take into the window: the listed folder, opening an image, and
// the status bars. Making a folder current and listing it are in Unit1Browse.cpp.
#include <QListWidget>

#include "Files.h"
#include "Graphics.h"
#include "MenuItems.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaTools.h"

std::string TForm1::CurrentFolder() const { return FileListBox1 ? FileListBox1->Directory() : std::string(); }

void TForm1::LoadImage(const std::string&, const std::string&, int) {}

void TForm1::LoadPlugins() {}

void TForm1::UpdateScaleStatus() {}

void TForm1::UpdateLayerStatus() {}

void TForm1::UpdateImageStatus() {}
