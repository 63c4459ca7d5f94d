// The lines of the EXIF and IPTC dumps as the dump memo shows them.
#pragma once

#include <string>
#include <vector>

#include "pixtaJPegExif.h"

// An EXIF entry's value: the text itself, an integer in decimal, a number as its shortest
// general text with the system's decimal separator, "*unsupported value format*" for integer and
// rational arrays, "*unknown value*" otherwise.
std::string ExifDumpValue(const tExifTag& Tag);

// "Tag #" + number + "\t" + " Name: " + name + "\t\t Value: " + value, one per entry in reading order.
std::vector<std::string> ExifDumpLines(const tExifTags& Tags);
// "Tag #" + dataset + "\t" + " Name: " + name + "\t\t" + " Value: " + value, one per dataset other
// than 0, in reading order; the record number is not shown.
std::vector<std::string> IptcDumpLines(const tiptcField& Field);
