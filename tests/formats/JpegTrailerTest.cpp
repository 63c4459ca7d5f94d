// The pictures after a JPEG's end (an MPF file's second pictures, a gain map, a picture appended)
// go from the scanned structure with the index that names them; the main picture's own data, and
// bytes after its end that hold no picture, stay.
#include <gtest/gtest.h>

#include "CraftedSaves.h"
#include "JpegFixtures.h"
#include "pixtaJPegTrailer.h"

namespace {

using fx::Bytes;

// An MPF index in APP2: its identifier, a TIFF header and an empty directory's room.
const Bytes MpfIndex = fx::Cat({fx::Str(std::string("MPF\0", 4)), fx::Str("MM"), {0, 42}, fx::Be32(8), Bytes(30, 0)});

// The segments' codes and payloads, in order.
std::vector<std::pair<uint8_t, Bytes>> Segments(const tJPegStructure& S)
{
    std::vector<std::pair<uint8_t, Bytes>> out;
    for (const tmarker& m : S.Markers)
        out.emplace_back(m.Code, m.Data);
    return out;
}

TEST(PicturesAfterEnd, GoWithTheirIndexAndNothingElseDoes)
{
    const Bytes icc = fx::Cat({fx::Str(std::string("ICC_PROFILE\0", 12)), {1, 1}, Bytes(40, 0x5A)});
    const Bytes photo = fx::Graft(fx::EncodedPicture(48, 32), {fx::Seg(0xE2, icc), fx::Seg(0xFE, fx::Str("c"))});
    const Bytes indexed = fx::Graft(fx::EncodedPicture(48, 32), {fx::Seg(0xE2, MpfIndex), fx::Seg(0xE2, icc)});
    std::vector<uint32_t> px(48 * 32, 0xFF2060C1);
    const Bytes progressive = fx::Graft(TJPEGImage::EncodePixels(px.data(), 48, 32, 90, true), {fx::Seg(0xE2, icc)});
    const Bytes second = fx::EncodedPicture(24, 16, 0xFF808080);
    // A gain map as phones write it: a JPEG of its own with the map's parameters in its XMP.
    const Bytes gainMap = fx::Graft(fx::EncodedPicture(24, 16, 0xFF404040),
                                    {fx::Seg(0xE1, fx::XmpPayload("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf="
                                                                  "\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                                                                  "xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" "
                                                                  "hdrgm:Version=\"1.0\"/></rdf:RDF></x:xmpmeta>"))});
    const Bytes png = fx::PngPicture(16, 8, 0xFF2060E0);
    const std::vector<fx::TLookAlike> lookAlikes = fx::PicturesAndLookAlikes();
    Bytes noPictures(64, 0);
    for (const fx::TLookAlike& l : lookAlikes)
        if (!l.Picture)
            noPictures = fx::Cat({noPictures, l.Content});
    struct TCase {
        const char* What;
        Bytes Photo;  // the photo's own picture
        Bytes After;  // what follows its end
        bool Changed;
    };
    const TCase cases[] = {
        {"an MPF file's second picture", indexed, second, true},
        {"a gain map behind an MPF index", indexed, gainMap, true},
        {"a JPEG appended after stray bytes", photo, fx::Cat({Bytes(16, 0), second}), true},
        {"a PNG appended", photo, png, true},
        {"a picture after a progressive photo's scans", progressive, second, true},
        {"an MPF index whose pictures are gone", indexed, {}, true},
        {"bytes after the end that hold no picture", photo, noPictures, false},
        {"nothing after the end", photo, {}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        tJPegStructure s = fx::Scan(fx::Cat({c.Photo, c.After}));
        const tJPegStructure before = s;
        EXPECT_EQ(RemovePicturesAfterEnd(s), c.Changed);
        // What stays is the photo itself, its MPF index left out; bytes that hold no picture stay
        // where they were.
        tJPegStructure want = fx::Scan(c.Changed ? c.Photo : fx::Cat({c.Photo, c.After}));
        std::erase_if(want.Markers, [](const tmarker& m) { return m.Code == 0xE2 && m.Data == MpfIndex; });
        EXPECT_EQ(Segments(s), Segments(want));
        EXPECT_EQ(s.MarkerCount, s.Markers.size());
        EXPECT_EQ(s.ImageData.Data, want.ImageData.Data);
        EXPECT_EQ(s.EOI, want.EOI);
        if (!c.Changed) {
            EXPECT_EQ(Segments(s), Segments(before));
            EXPECT_EQ(s.ImageData.Data, before.ImageData.Data);
        }
        // Once gone, nothing is left to remove.
        EXPECT_FALSE(RemovePicturesAfterEnd(s));
    }
}

// A structure read without its scan data, or of a photo cut off before its end, tells of no
// picture after the end: only its MPF index goes.
TEST(PicturesAfterEnd, WithoutTheMainPicturesEndOnlyTheIndexGoes)
{
    const Bytes file = fx::Cat({fx::Graft(fx::EncodedPicture(48, 32), {fx::Seg(0xE2, MpfIndex)}), fx::EncodedPicture(24, 16)});
    tJPegStructure segmentsOnly = fx::Scan(file, false);
    const size_t segments = segmentsOnly.Markers.size();
    EXPECT_TRUE(RemovePicturesAfterEnd(segmentsOnly));
    EXPECT_EQ(segmentsOnly.Markers.size(), segments - 1);
    EXPECT_TRUE(std::none_of(segmentsOnly.Markers.begin(), segmentsOnly.Markers.end(),
                             [](const tmarker& m) { return m.Data == MpfIndex; }));

    const Bytes photo = fx::EncodedPicture(48, 32);
    const Bytes cut(photo.begin(), photo.end() - 20);
    tJPegStructure s = fx::Scan(cut);
    const tJPegStructure before = s;
    EXPECT_FALSE(RemovePicturesAfterEnd(s));
    EXPECT_EQ(s.ImageData.Data, before.ImageData.Data);
    EXPECT_EQ(s.EOI, before.EOI);
}

}  // namespace
