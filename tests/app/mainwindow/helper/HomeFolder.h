// What the programs that run the whole main window for the tests share: a home of their own, which
// holds the program's files and a folder of photos.
#pragma once

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TestUtil.h"
#include "Unit1.h"

// The folder "photos" in Home, with its trailing "/"; empty, and said on stderr under Who's name,
// when it could not be made.
inline std::string MakePhotoFolder(const TTempDir& Home, const char* Who)
{
    const std::string photos = Home.File("photos") + "/";
    if (Home.Path().empty() || ::mkdir(photos.c_str(), 0755) != 0) {
        std::fprintf(stderr, "%s: no folder for the photos\n", Who);
        return {};
    }
    return photos;
}

// The window's start-up information with the program, its settings and its default folder in Home.
inline TStartupInfo HomeStartupInfo(const TTempDir& Home, std::vector<std::string> Params)
{
    TStartupInfo info;
    info.ProgramFile = Home.File("pixtalume");
    info.SettingsFile = Home.File("pixtalume.INI");
    info.LaunchFolder = Home.Path();
    info.DefaultFolder = Home.Path() + "/";
    info.Params = std::move(Params);
    return info;
}
