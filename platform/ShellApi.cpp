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

bool MoveToTrash(const std::string& Path, std::string* Error)
{
    if (Path.empty())
        return false;
    QFile file(ToQString(Path));
    if (file.moveToTrash())
        return true;
    if (Error)
        *Error = FromQString(file.errorString());
    return false;
}
