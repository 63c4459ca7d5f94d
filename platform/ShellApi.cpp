// The desktop shell over Qt's services.
#include "ShellApi.h"

#include <QDesktopServices>
#include <QUrl>

#include "Graphics.h"

bool ShellOpenPath(const std::string& Path)
{
    if (Path.empty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(Path)));
}
