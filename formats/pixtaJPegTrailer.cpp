// The pictures after a JPEG's end: found behind the main picture's scan data, and taken out of the
// structure with the index that names them.
#include "pixtaJPegTrailer.h"

#include <algorithm>
#include <cstring>

#include "pixtaJPegPreviews.h"
#include "pixtaPictureStreams.h"

namespace {

// Where the main picture's data ends in the bytes after its scan header: just after its
// end-of-image marker, the tables and scan headers between the scans of a progressive picture
// stepped over by their lengths. 0 when no such marker ends it (a picture cut off, or data a decoder
// stops at before its end).
size_t MainPictureEnd(const uint8_t* D, size_t N)
{
    size_t q = 0;
    while (q < N) {
        const void* ff = std::memchr(D + q, 0xFF, N - q);
        if (ff == nullptr)
            return 0;
        size_t f = static_cast<size_t>(static_cast<const uint8_t*>(ff) - D);
        while (f + 1 < N && D[f + 1] == 0xFF)  // fill bytes before a marker
            ++f;
        if (f + 1 >= N)
            return 0;
        const uint8_t code = D[f + 1];
        if (code == 0x00 || (code >= 0xD0 && code <= 0xD7)) {  // a stuffed byte, a restart marker
            q = f + 2;
            continue;
        }
        if (code == 0xD9)
            return f + 2;
        if (code == 0x01 || code == 0xD8 || N - f < 4)
            return 0;
        const size_t length = size_t{D[f + 2]} << 8 | D[f + 3];
        if (length < 2 || length > N - f - 2)
            return 0;
        q = f + 2 + length;
    }
    return 0;
}

}  // namespace

bool RemovePicturesAfterEnd(tJPegStructure& Structure)
{
    if (!Structure.Valid)
        return false;
    tJPegStructure& S = Structure;
    const size_t before = S.Markers.size();
    S.Markers.erase(std::remove_if(S.Markers.begin(), S.Markers.end(), IsMultiPictureIndex), S.Markers.end());
    bool changed = S.Markers.size() != before;
    if (changed)
        RenumberJpegMarkers(S);
    if (!S.ImageData.Valid || !S.EOIValid)
        return changed;
    // The scan data holds all but the stream's last two bytes, which stand in EOI: a main picture
    // that ends before them has something after its end.
    std::vector<uint8_t>& data = S.ImageData.Data;
    const size_t end = MainPictureEnd(data.data(), data.size());
    if (end < 2)
        return changed;
    std::vector<uint8_t> after(data.begin() + static_cast<std::ptrdiff_t>(end), data.end());
    after.insert(after.end(), S.EOI.begin(), S.EOI.end());
    if (!previews::HoldsPictureStream(after, 0))
        return changed;
    S.EOI = {data[end - 2], data[end - 1]};
    data.resize(end - 2);
    return true;
}
