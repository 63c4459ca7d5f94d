// File-type association: the program registered as the opener of a file extension, in the
// freedesktop form (the user's desktop entry and mimeapps.list).
#include "FileAssociation.h"

#include "DesktopEntries.h"

namespace {

const char* const DesktopFileName = "pixtalume.desktop";

// The MIME types of the extensions the program registers for.
std::string MimeTypeOfExtension(std::string Extension)
{
    for (char& c : Extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (Extension == ".jpg" || Extension == ".jpeg" || Extension == ".jpe")
        return "image/jpeg";
    if (Extension == ".png")
        return "image/png";
    if (Extension == ".bmp")
        return "image/bmp";
    if (Extension == ".tif" || Extension == ".tiff")
        return "image/tiff";
    return {};
}

}  // namespace

bool RegisterFileType(const std::string& Extension, const std::string& TypeName, const std::string& Description,
                      const std::string& ProgramPath, const std::string& Argument, int IconIndex)
{
    (void)Argument;   // the chosen file is always handed over (%f)
    (void)IconIndex;  // the program file holds no icon a desktop could show
    if (Extension.empty())
        return false;
    const std::string ext = Extension[0] == '.' ? Extension : "." + Extension;
    const std::string mime = MimeTypeOfExtension(ext);
    if (mime.empty())
        return false;
    RegisterDesktopHandler(DesktopFileName, TDesktopEntry{Description, TypeName, ProgramPath, {mime}}, mime);
    return true;
}

