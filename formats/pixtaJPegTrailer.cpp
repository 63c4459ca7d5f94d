// What follows a JPEG's main picture: found behind its scan data, and taken out of the structure
// with the index and the XMP that name it.
#include "pixtaJPegTrailer.h"

#include <algorithm>
#include <cstring>

#include "pixtaJPegPreviews.h"
#include "pixtaPictureStreams.h"
#include "pixtaSegmentEdit.h"
#include "pixtaXmpPictures.h"

namespace {

// Where the main picture's data ends in the bytes after its scan header: just after its
// end-of-image marker, the tables and scan headers between the scans of a progressive picture
// stepped over by their lengths. Next is the byte that follows the N bytes (the stream's own
// last two stand apart from the scan data), so that a marker whose FF is the last of them is
// found too: the end is then N + 1. 0 when no such marker ends it (a picture cut off, or data a
// decoder stops at before its end).
size_t MainPictureEnd(const uint8_t* D, size_t N, uint8_t Next)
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
            return Next == 0xD9 ? N + 1 : 0;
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

size_t MainPictureEnd(const tJPegStructure& S)
{
    if (!S.Valid || !S.ImageData.Valid || !S.EOIValid)
        return 0;
    const std::vector<uint8_t>& data = S.ImageData.Data;
    return MainPictureEnd(data.data(), data.size(), S.EOI[0]);
}

bool RemoveMultiPictureIndexes(tJPegStructure& S)
{
    const size_t before = S.Markers.size();
    S.Markers.erase(std::remove_if(S.Markers.begin(), S.Markers.end(), IsMultiPictureIndex), S.Markers.end());
    if (S.Markers.size() == before)
        return false;
    RenumberJpegMarkers(S);
    return true;
}

// Ends the stream at the main picture's end, which lies at End of the scan data (2 or more).
void CutAt(tJPegStructure& S, size_t End)
{
    std::vector<uint8_t>& data = S.ImageData.Data;
    S.EOI = {data[End - 2], data[End - 1]};
    data.resize(End - 2);
}

bool RemoveNamesAfterEnd(tJPegStructure& S)
{
    previews::TSegmentEdit edit(S.Markers);
    const bool changed = previews::RemoveXmpNamesAfterEnd(edit);
    edit.Apply(S);
    return changed;
}

// The bytes after the main picture's end, which lies at End of the scan data (0: none found).
std::vector<uint8_t> BytesAfter(const tJPegStructure& Structure, size_t End)
{
    if (End == 0)
        return {};
    const std::vector<uint8_t>& data = Structure.ImageData.Data;
    std::vector<uint8_t> after;
    if (End <= data.size()) {
        after.reserve(data.size() - End + 2);
        after.assign(data.begin() + static_cast<std::ptrdiff_t>(End), data.end());
        after.insert(after.end(), Structure.EOI.begin(), Structure.EOI.end());
    } else {
        after.push_back(Structure.EOI[1]);
    }
    return after;
}

}  // namespace

std::vector<uint8_t> BytesAfterEnd(const tJPegStructure& Structure)
{
    return BytesAfter(Structure, MainPictureEnd(Structure));
}

bool RemovePicturesAfterEnd(tJPegStructure& Structure)
{
    if (!Structure.Valid)
        return false;
    bool changed = RemoveMultiPictureIndexes(Structure);
    // The scan data holds all but the stream's last two bytes, which stand in EOI: a main picture
    // that ends before them has something after its end.
    const size_t end = MainPictureEnd(Structure);
    if (end < 2 || end > Structure.ImageData.Data.size())
        return changed;
    if (!previews::HoldsPictureStream(BytesAfter(Structure, end), 0))
        return changed;
    CutAt(Structure, end);
    RemoveNamesAfterEnd(Structure);
    return true;
}

bool RemoveAllAfterEnd(tJPegStructure& Structure)
{
    if (!Structure.Valid)
        return false;
    bool changed = RemoveMultiPictureIndexes(Structure);
    const size_t end = MainPictureEnd(Structure);
    if (end != 0) {
        if (end <= Structure.ImageData.Data.size()) {
            CutAt(Structure, end);
        } else {
            // The end's FF is the scan data's last byte: the stream ends with its D9.
            Structure.EOI = {0xFF, 0xD9};
            Structure.ImageData.Data.pop_back();
        }
        changed = true;
    }
    return RemoveNamesAfterEnd(Structure) || changed;
}
