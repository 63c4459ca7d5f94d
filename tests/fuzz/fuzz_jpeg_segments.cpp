// Fuzz target: the marker-segment scanner, the comment reader, the segment-keeping assembly and the
// removal of the pictures, or of everything, after the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pixtaJPegExif.h"
#include "pixtaJPegTrailer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    for (bool withData : {false, true}) {
        tJPegStructure s;
        try {
            if (!ScanJpegBytes(Data, Size, withData, s))
                continue;
        } catch (const Exception&) {
            continue;
        }
        std::string comment;
        ReadJpegComment(s, comment);
        // The input as the new encoding of a save that keeps its own segments.
        const std::vector<uint8_t> bytes(Data, Data + Size);
        const std::vector<uint8_t> out = AssembleJpegKeepSegments(bytes, s);
        if (!out.empty()) {
            tJPegStructure again;
            try {
                ScanJpegBytes(out.data(), out.size(), true, again);
            } catch (const Exception&) {
            }
        }
        tJPegStructure all = s;
        RemovePicturesAfterEnd(s);
        BytesAfterEnd(s);
        RemoveAllAfterEnd(all);
        if (!BytesAfterEnd(all).empty())
            std::abort();
    }
    return 0;
}
