// Web addresses opened with the desktop's browser, through an opener that tests can replace.
#pragma once

#include <functional>
#include <string>

// Opens Url with the desktop's default browser; false when none took it.
bool ShellOpenURL(const std::string& Url);

using TUrlOpener = std::function<bool(const std::string& Url)>;
// Installs Opener in place of the desktop's browser (an empty one restores it) and returns the one
// it replaces.
TUrlOpener SetUrlOpener(TUrlOpener Opener);
