// The listed folder. Folders and the file list are in Unit1Browse.cpp,
// image loading in Unit1Load.cpp, the status bars in Unit1Info.cpp.
#include <QListWidget>

#include "Files.h"
#include "Graphics.h"
#include "MenuItems.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaTools.h"

std::string TForm1::CurrentFolder() const { return FileListBox1 ? FileListBox1->Directory() : std::string(); }

