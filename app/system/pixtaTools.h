// Shell utilities of the viewer: memory figures for the caption, path and file helpers, the folder
// picker, opening a folder in the desktop's file manager, and text padding.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

uint32_t GetAllocatedBytes();
uint32_t GetAllocationCount();
// The number of objects held by all windows of the program.
int32_t GetFormComponentCount();
// Appends the path separator when the path is not empty and does not end with one.
std::string AddTrailingSeparator(const std::string& Path);
// The file's last-write time as local short date and time text; empty when it does not exist.
std::string GetFileDateString(const std::string& Path);
// The file's size, 0 when it does not exist.
int64_t GetFileSizeBytes(const std::string& Path);
// The folder picker; empty when cancelled.
std::string BrowseForFolder(QWidget* Owner, const std::string& Title, const std::string& InitialFolder);
// Opens the folder (or file) with the desktop's default handler.
bool ExploreFolder(const std::string& Path);
std::string PadLeft(const std::string& Text, int Width);
std::string PadLeftZero(const std::string& Text, int Width);

// The screen cursor: the hourglass over every window of the program, or the default one.
// One level only: setting it twice needs one reset.
void SetHourglassCursor(bool Busy);
