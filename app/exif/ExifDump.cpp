// EXIF and IPTC dump lines. Values are the file's bytes; the memo shows them as plain text.
#include "ExifDump.h"

#include <QLocale>

#include "Graphics.h"

// The declared kind selects which alternative of the variant is read. If the variant holds another
// type, the result falls through to "*unknown value*". Floats use the default QLocale with
// grouping switched off and the shortest text that reads back to the same number.
std::string ExifDumpValue(const tExifTag& Tag)
{
    switch (Tag.ValueKind) {
    case evText:
        if (const auto* s = std::get_if<std::string>(&Tag.Value))
            return *s;
        break;
    case evInteger:
        if (const auto* i = std::get_if<int64_t>(&Tag.Value))
            return std::to_string(*i);
        break;
    case evFloat:
        if (const auto* d = std::get_if<double>(&Tag.Value)) {
            QLocale locale;
            locale.setNumberOptions(QLocale::OmitGroupSeparator);
            return FromQString(locale.toString(*d, 'g', QLocale::FloatingPointShortest));
        }
        break;
    case evIntegers:
    case evRationals:
        return "*unsupported value format*";
    default:
        break;
    }
    return "*unknown value*";
}

// Produces exactly one line per tag, in the tags' order, so the vector is reserved to that count
// up front.
std::vector<std::string> ExifDumpLines(const tExifTags& Tags)
{
    std::vector<std::string> lines;
    lines.reserve(Tags.Tags.size());
    for (const tExifTag& t : Tags.Tags)
        lines.push_back("Tag #" + std::to_string(t.Tag) + "\t" + " Name: " + t.Name + "\t\t Value: " + ExifDumpValue(t));
    return lines;
}

std::vector<std::string> IptcDumpLines(const tiptcField& Field)
{
    std::vector<std::string> lines;
    // Entries whose dataset number is 0 are skipped, so the line count can be smaller than the
    // entry count.
    for (const tiptcentry& e : Field.Entries)
        if (e.Dataset != 0)
            lines.push_back("Tag #" + std::to_string(e.Dataset) + "\t" + " Name: " + e.Name + "\t\t" + " Value: " + e.Value);
    return lines;
}
