// Fuzz target: the EXIF reader, the display record, thumbnail replacement, renewal and removal,
// the picture size and the orientation patch, on an APP1 payload made of "Exif\0\0" and the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixtaJPegExif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > 0xFFFF - 2 - 6)
        return 0;
    tJPegStructure s;
    s.Valid = true;
    tmarker m;
    m.Prefix = 0xFF;
    m.Code = 0xE1;
    m.Kind = mkAPP1;
    m.Valid = true;
    m.Data = {'E', 'x', 'i', 'f', 0, 0};
    m.Data.insert(m.Data.end(), Data, Data + Size);
    s.Markers.push_back(m);
    s.MarkerCount = 1;

    for (int pass = 0; pass < 2; ++pass) {
        tExifTags tags;
        ReadExifTags(s, tags);
        tExifResultData result;
        try {
            FillExifResult(tags, result);
        } catch (const EConvertError&) {
        }
        tJPegStructure thumbnail;
        LoadExifThumbnail(s, nullptr, thumbnail);
        // A small picture: the new thumbnail's size comes from the input's own frame header.
        static const std::vector<uint32_t> picture(6 * 4, 0xFF336699);
        RenewExifThumbnails(s, picture.data(), 6, 4);
        SetExifPictureSize(s, 6, 4);
        // A new thumbnail of a size that often still fits, so that the appended case runs too.
        ReplaceExifThumbnail(s, std::vector<uint8_t>(pass == 0 ? 64 : 0x8000, 0xD9));
        if (pass == 0)
            RemoveExifThumbnail(s);
        else
            RemoveExifThumbnails(s);
        SetIfd0Value(6, tagOrientation, s);
    }
    return 0;
}
