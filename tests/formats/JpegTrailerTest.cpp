// What follows a JPEG's end: the pictures there (an MPF file's second pictures, a gain map, a
// picture appended) go from the scanned structure with the index and the XMP that name them, while
// the main picture's own data and bytes after its end that hold no picture (a motion photo's
// video, a phone's trailer) stay and are written after the new picture's end; what a save of new
// pixels takes away, and every name of it.
#include <gtest/gtest.h>

#include "CraftedSaves.h"
#include "JpegFixtures.h"
#include "PhoneFixtures.h"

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

// The photo with Segments after its start of image, and After after its end.
Bytes PhotoWith(const std::vector<Bytes>& Segments, const Bytes& After = {})
{
    const Bytes picture = fx::Graft(fx::EncodedPicture(48, 32), {});
    Bytes file(picture.begin(), picture.begin() + 2);
    for (const Bytes& s : Segments)
        file.insert(file.end(), s.begin(), s.end());
    return fx::Cat({file, Bytes(picture.begin() + 2, picture.end()), After});
}

// A save writes what followed the old picture's end after the new one, byte for byte, when it
// holds no picture, whatever its length; a picture there, or bytes behind a picture cut off, are not
// written, and a structure read without its scan data tells of nothing after its end.
TEST(WhatFollowsTheEnd, ASaveWritesItAfterTheNewEndWhereItHoldsNoPicture)
{
    const Bytes photo = fx::EncodedPicture(48, 32);
    const Bytes cut(photo.begin(), photo.end() - 20);
    const Bytes video = fx::Mp4Video(3000);
    Bytes lookAlikes(64, 0);
    for (const fx::TLookAlike& l : fx::PicturesAndLookAlikes())
        if (!l.Picture)
            lookAlikes = fx::Cat({lookAlikes, l.Content});
    struct TCase {
        const char* What;
        Bytes Photo;
        Bytes After;
        bool WithData;  // the structure was read with its scan data
        bool Found;     // the bytes after the end are told
        bool Written;
    };
    const TCase cases[] = {
        {"a motion photo's video", photo, video, true, true, true},
        {"a Samsung trailer", photo, fx::SamsungTrailer("1580000000123", video), true, true, true},
        {"bytes that only look like pictures", photo, lookAlikes, true, true, true},
        {"one byte", photo, {0x5A}, true, true, true},
        {"two bytes", photo, {0xFF, 0xD9}, true, true, true},
        {"a picture", photo, fx::EncodedPicture(24, 16, 0xFF808080), true, true, false},
        {"a video behind a picture", photo, fx::Cat({fx::EncodedPicture(24, 16), video}), true, true, false},
        {"bytes behind a picture cut off", cut, video, true, false, false},
        {"a video, the scan data not read", photo, video, false, false, false},
        {"nothing", photo, {}, true, false, false},
    };
    const Bytes encoded = fx::EncodedPicture(16, 8, 0xFF40A040);
    const Bytes plain = AssembleJpegKeepSegments(encoded, fx::Scan(photo));
    ASSERT_FALSE(plain.empty());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const tJPegStructure s = fx::Scan(fx::Cat({c.Photo, c.After}), c.WithData);
        EXPECT_EQ(BytesAfterEnd(s), c.Found ? c.After : Bytes{});
        EXPECT_EQ(AssembleJpegKeepSegments(encoded, s), c.Written ? fx::Cat({plain, c.After}) : plain);
    }
}

// The XMP of a phone's photo names what follows its end: a motion photo's video in the old and
// the new form, as a camera writes it and as exiftool does, and an Ultra HDR photo's gain map, in
// the main packet or in extended XMP. Once what it names goes (a picture there, or whatever is
// there under new pixels), every name of it goes and the rest of the packet stays byte for byte;
// a video that stays keeps its names.
TEST(WhatFollowsTheEnd, ItsNamesInTheXmpGoWithItAndOnlyWithIt)
{
    const Bytes video = fx::Mp4Video(3000), gainMap = fx::GainMapPicture();
    struct TCase {
        std::string What;
        fx::TPhoneXmp Xmp;
        Bytes After;
    };
    std::vector<TCase> cases;
    for (const fx::TMotionForm form : {fx::mfOld, fx::mfNew})
        for (const fx::TXmpStyle style : {fx::xsAttributes, fx::xsElements})
            cases.push_back({std::string(form == fx::mfOld ? "old" : "new") + " motion photo, " +
                                 (style == fx::xsAttributes ? "attributes" : "elements"),
                             fx::MotionPhotoXmp(form, style, video.size()), video});
    cases.push_back({"Ultra HDR", fx::UltraHdrXmp(gainMap.size()), gainMap});
    // The primary picture's item said on the list item itself, and after the gain map's.
    fx::TPhoneXmp own = fx::UltraHdrXmp(gainMap.size());
    ASSERT_EQ(own.Pieces.size(), 8u);
    own.Pieces[4] = {"\n          <rdf:li rdf:parseType=\"Resource\" Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/>", false};
    std::swap(own.Pieces[4], own.Pieces[5]);
    cases.push_back({"Ultra HDR, the primary said on its list item", own, gainMap});

    const Bytes encoded = fx::EncodedPicture(16, 8);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const Bytes before = fx::XmpPayload(c.Xmp.Packet()), after = fx::XmpPayload(c.Xmp.WithoutNames());
        ASSERT_NE(before, after);
        const Bytes file = PhotoWith({fx::Seg(0xE1, before)}, c.After);
        const bool picture = c.After == gainMap;

        // "Remove Embedded Thumbnail": a picture after the end goes with its names.
        tJPegStructure s = fx::Scan(file);
        EXPECT_EQ(RemovePicturesAfterEnd(s), picture);
        EXPECT_EQ(s.Markers[0].Data, picture ? after : before);
        EXPECT_EQ(BytesAfterEnd(s), picture ? Bytes{} : c.After);

        // New pixels: whatever follows the end goes, and so do its names, also from a structure
        // read without its scan data.
        for (const bool withData : {true, false}) {
            SCOPED_TRACE(withData ? "with its scan data" : "without its scan data");
            s = fx::Scan(file, withData);
            EXPECT_TRUE(RemoveAllAfterEnd(s));
            EXPECT_EQ(s.Markers[0].Data, after);
            EXPECT_EQ(AssembleJpegKeepSegments(encoded, s), AssembleJpegKeepSegments(encoded, fx::Scan(PhotoWith({fx::Seg(0xE1, after)}))));
            EXPECT_FALSE(RemoveAllAfterEnd(s)) << "nothing is left to take away";
        }
    }

    // The directory in extended XMP: the extension is written anew under the digest of its new
    // content, which the main packet names then.
    const fx::TPhoneXmp hdr = fx::UltraHdrXmp(gainMap.size());
    const std::string extension = hdr.Packet(), kept = hdr.WithoutNames();
    auto main = [](const std::string& Guid) {
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" +
               Guid + "\"/></rdf:RDF></x:xmpmeta>";
    };
    std::vector<Bytes> segments = fx::ExtendedXmp(extension, fx::Md5(extension), 300);
    segments.insert(segments.begin(), fx::Seg(0xE1, fx::XmpPayload(main(fx::Md5(extension)))));
    tJPegStructure s = fx::Scan(PhotoWith(segments, gainMap));
    EXPECT_TRUE(RemovePicturesAfterEnd(s));
    const Bytes piece = fx::ExtendedXmp(kept, fx::Md5(kept), 65000).at(0);
    ASSERT_EQ(s.Markers.size(), 2u + fx::Scan(PhotoWith({})).Markers.size());
    EXPECT_EQ(s.Markers[0].Data, fx::XmpPayload(main(fx::Md5(kept))));
    EXPECT_EQ(s.Markers[1].Data, Bytes(piece.begin() + 4, piece.end()));

    // A packet that cannot be followed as XML stays as it is, the names in it too.
    const std::string broken = extension.substr(0, extension.rfind("</rdf:RDF>"));
    s = fx::Scan(PhotoWith({fx::Seg(0xE1, fx::XmpPayload(broken))}, gainMap));
    EXPECT_TRUE(RemoveAllAfterEnd(s));
    EXPECT_EQ(s.Markers[0].Data, fx::XmpPayload(broken));
}

}  // namespace
