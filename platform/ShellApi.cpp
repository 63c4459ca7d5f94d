// The desktop shell over Qt's services.
#include "ShellApi.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include "Graphics.h"

bool ShellOpenPath(const std::string& Path)
{
    if (Path.empty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(Path)));
}

bool MoveToTrash(const std::string& Path)
{
    if (Path.empty())
        return false;
    return QFile::moveToTrash(ToQString(Path));
}
