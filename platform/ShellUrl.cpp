// Web addresses opened with the desktop's browser.
#include "ShellUrl.h"

#include <QDesktopServices>
#include <QUrl>

#include "Graphics.h"

namespace {
// Empty until SetUrlOpener installs one; as a function-local static it is built on the first call.
TUrlOpener& InstalledOpener()
{
    static TUrlOpener opener;
    return opener;
}
}  // namespace

bool ShellOpenURL(const std::string& Url)
{
    if (Url.empty())
        return false;
    // An installed opener takes every nonempty Url in place of the desktop browser.
    if (const TUrlOpener& opener = InstalledOpener())
        return opener(Url);
    return QDesktopServices::openUrl(QUrl(ToQString(Url), QUrl::StrictMode));
}

TUrlOpener SetUrlOpener(TUrlOpener Opener)
{
    // Returned so that the caller can put it back afterwards.
    TUrlOpener old = std::move(InstalledOpener());
    InstalledOpener() = std::move(Opener);
    return old;
}
