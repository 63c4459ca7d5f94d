// Fuzz target: the IPTC reader on an APP13 payload made of the "Photoshop 3.0" header and the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pixtaJPegExif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > 0xFFFF - 2 - 14)
        return 0;
    tJPegStructure s;
    s.Valid = true;
    tmarker m;
    m.Prefix = 0xFF;
    m.Code = 0xED;
    m.Kind = mkAPP13;
    m.Valid = true;
    const char header[] = "Photoshop 3.0";
    m.Data.assign(header, header + sizeof(header));
    m.Data.insert(m.Data.end(), Data, Data + Size);
    s.Markers.push_back(m);
    s.MarkerCount = 1;
    tiptcField f;
    ReadIptcData(s, f);
    return 0;
}
