// A photo whose segments carry other pictures of it (maker-note previews, Photoshop, JFIF and XMP
// thumbnails, FlashPix previews, an MPF index of a second picture): once cropped and saved the
// file holds no picture of the cut-away part, once its embedded thumbnail is removed none of the
// old picture, and the metadata neither concerns stays byte for byte.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "../../formats/CraftedSaves.h"
#include "../../formats/PhoneFixtures.h"
#include "EditTestUtil.h"
#include "WindowControls.h"

namespace {

using fx::Bytes;

constexpr int PhotoW = 96, PhotoH = 64;
// The uncut photo: grey, with a magenta plate in its right third that the crop cuts away.
constexpr uint32_t PhotoGrey = 0xFF808080u, Plate = 0xFFFF00FFu;

std::vector<uint32_t> PlatePixels(int Width, int Height)
{
    std::vector<uint32_t> px(size_t(Width) * Height, PhotoGrey);
    for (int y = Height * 5 / 16; y < Height * 11 / 16; ++y)
        for (int x = Width * 11 / 16; x < Width * 15 / 16; ++x)
            px[size_t(y) * Width + x] = Plate;
    return px;
}
Bytes PlatePicture(int Width, int Height)
{
    const std::vector<uint32_t> px = PlatePixels(Width, Height);
    return TJPEGImage::EncodePixels(px.data(), Width, Height, 90);
}

bool ShowsPlate(const std::vector<uint32_t>& Pixels)
{
    return std::any_of(Pixels.begin(), Pixels.end(),
                       [](uint32_t P) { return (P >> 16 & 0xFF) > 160 && (P >> 8 & 0xFF) < 100 && (P & 0xFF) > 160; });
}
bool ShowsPlate(const TEmbeddedPicture& P) { return ShowsPlate(P.Pixels); }

size_t Find(const Bytes& In, const Bytes& What)
{
    const auto at = std::search(In.begin(), In.end(), What.begin(), What.end());
    return at == In.end() ? std::string::npos : size_t(at - In.begin());
}

// A run of bytes from the end of a picture as stored: its scan data, which no other picture shares.
Bytes Tail(const Bytes& Stored) { return Bytes(Stored.end() - std::min<ptrdiff_t>(24, ptrdiff_t(Stored.size()) - 2) - 2, Stored.end() - 2); }

using fx::Md5;

using fx::Base64;

const std::string XmpHead = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                            " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                            "  <rdf:Description rdf:about=\"\"\n"
                            "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                            "    xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\"\n"
                            "    xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"\n"
                            "    xmp:CreatorTool=\"Camera 1.0\">\n"
                            "   <xmp:Rating>3</xmp:Rating>\n";
const std::string XmpTail = "  </rdf:Description>\n"
                            " </rdf:RDF>\n"
                            "</x:xmpmeta>\n"
                            "<?xpacket end=\"w\"?>";

// One photo file: its segments, what follows its end of image, the forms in which it stores a
// picture of the uncut photo, and what a save must keep of its segments or leave out.
struct TPhoto {
    const char* What = "";
    std::vector<Bytes> Segments = {};
    Bytes After = {};
    std::vector<Bytes> Stored = {};      // bytes that no saved file may hold
    std::vector<Bytes> Kept = {};        // payloads the saved file holds as they are
    std::vector<std::string> Gone = {};  // payload beginnings that no saved segment has
    int Exiftool = 0;                    // pictures of the plate exiftool finds in the photo file
    bool MakerNote = false;              // its EXIF segment's maker note is compared byte for byte
    Bytes Preview = {};                  // the maker note's preview
    Bytes LengthEntry = {};              // and the entry that states its length
};

// A camera's EXIF segment with a thumbnail of the uncut photo in IFD1.
Bytes CameraExif(const Bytes& Thumbnail)
{
    return fx::Seg(0xE1, fx::TExifWriter(true).Payload(
                             {fx::TIfd{{fx::Ascii(tagMake, "Maker"), fx::Pointer(tagExifOffset, 2)}, 1},
                              fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, Thumbnail),
                                        fx::Long(tagThumbnailLength, int64_t(Thumbnail.size()))}},
                              fx::TIfd{{fx::Long(tagPixelXDimension, PhotoW), fx::Long(tagPixelYDimension, PhotoH)}}}));
}

std::vector<TPhoto> Photos()
{
    std::vector<TPhoto> photos;
    const Bytes comment = fx::Str("a comment");
    const Bytes thumbnail = PlatePicture(32, 21);
    const Bytes preview = PlatePicture(48, 32);
    const Bytes iptc = fx::PhotoshopResource(0x0404, "", {0x1C, 2, 120, 0, 3, 'c', 'a', 'r'});
    const Bytes resolution = fx::PhotoshopResource(0x03ED, "", Bytes(16, 0x48));
    const Bytes icc = fx::Cat({fx::Str(std::string("ICC_PROFILE\0", 12)), {1, 1}, fx::Be32(60), Bytes(56, 0x5A)});
    const Bytes jfif = fx::Cat({fx::Str(std::string("JFIF\0", 5)), {1, 2, 0, 0, 1, 0, 1}});

    const struct {
        const char* What;
        fx::TNoteKind Kind;
        const char* Make;
        int Exiftool;
    } notes[] = {{"maker-note preview in its own TIFF structure", fx::nkOwnTiffHeader, "NIKON CORPORATION", 2},
                 {"maker-note preview outside the maker note", fx::nkOutsideTheNote, "CASIO COMPUTER CO.,LTD.", 2},
                 {"maker-note preview counted from the maker note", fx::nkFromNoteStart, "Maker", 1}};
    for (const auto& n : notes) {
        const fx::TMakerNoteExif exif = fx::MakerNoteExif(n.Kind, preview, thumbnail, n.Make);
        photos.push_back({.What = n.What,
                          .Segments = {fx::Seg(0xE1, exif.Payload)},
                          .Stored = {Tail(preview), Tail(thumbnail)},
                          .Exiftool = n.Exiftool,
                          .MakerNote = true,
                          .Preview = preview,
                          .LengthEntry = exif.LengthEntry});
    }

    // Photoshop's thumbnail beside IPTC, with no EXIF thumbnail at all.
    const Bytes oldThumbnail = PlatePicture(24, 16);
    photos.push_back({.What = "Photoshop thumbnail",
                      .Segments = {fx::Seg(0xED, fx::PhotoshopPayload(fx::Cat({iptc, fx::PhotoshopThumbnail(preview), resolution}))),
                                   fx::Seg(0xED, fx::PhotoshopPayload(
                                                     fx::PhotoshopResource(0x0409, "", fx::Cat({Bytes(28, 0), oldThumbnail}))))},
                      .Stored = {Tail(preview), Tail(oldThumbnail)},
                      .Kept = {fx::PhotoshopPayload(fx::Cat({iptc, resolution}))},
                      .Exiftool = 2});

    const Bytes jfxx = PlatePicture(24, 16);
    photos.push_back({.What = "JFXX thumbnail",
                      .Segments = {fx::Seg(0xE0, fx::Cat({jfif, {0, 0}})),
                                   fx::Seg(0xE0, fx::Cat({fx::Str(std::string("JFXX\0", 5)), {0x10}, jfxx})), CameraExif(thumbnail)},
                      .Stored = {Tail(jfxx), Tail(thumbnail)},
                      .Kept = {fx::Cat({jfif, {0, 0}})},
                      .Gone = {std::string("JFXX\0", 5)},
                      .Exiftool = 2});

    // JFIF's own thumbnail: 12 x 8 RGB pixels of the uncut photo.
    Bytes rgb;
    for (const uint32_t px : PlatePixels(12, 8))
        rgb.insert(rgb.end(), {uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px)});
    photos.push_back({.What = "JFIF thumbnail",
                      .Segments = {fx::Seg(0xE0, fx::Cat({jfif, {12, 8}, rgb})), CameraExif(thumbnail)},
                      .Stored = {rgb, Tail(thumbnail)},
                      .Kept = {fx::Cat({jfif, {0, 0}})},
                      .Exiftool = 1});

    const std::string thumbnails = "   <xmp:Thumbnails>\n"
                                   "    <rdf:Alt>\n"
                                   "     <rdf:li rdf:parseType=\"Resource\">\n"
                                   "      <xmpGImg:width>48</xmpGImg:width>\n"
                                   "      <xmpGImg:height>32</xmpGImg:height>\n"
                                   "      <xmpGImg:format>JPEG</xmpGImg:format>\n"
                                   "      <xmpGImg:image>" + Base64(preview) + "</xmpGImg:image>\n"
                                   "     </rdf:li>\n"
                                   "    </rdf:Alt>\n"
                                   "   </xmp:Thumbnails>\n";
    photos.push_back({.What = "XMP thumbnail",
                      .Segments = {CameraExif(thumbnail), fx::Seg(0xE1, fx::XmpPayload(XmpHead + thumbnails + XmpTail))},
                      .Stored = {fx::Str(Base64(preview).substr(100, 40)), Tail(thumbnail)},
                      .Kept = {fx::XmpPayload(XmpHead + XmpTail)},
                      .Exiftool = 2});

    // A second picture in extended XMP, named by the digest of the extension.
    const std::string extensionHead = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                      "<rdf:Description rdf:about=\"\" xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\""
                                      " GImage:Mime=\"image/jpeg\"";
    const std::string extension = extensionHead + " GImage:Data=\"" + Base64(PlatePicture(PhotoW, PhotoH)) + "\"/></rdf:RDF></x:xmpmeta>";
    const std::string extensionKept = extensionHead + "/></rdf:RDF></x:xmpmeta>";
    auto mainPacket = [](const std::string& Guid) {
        return XmpHead + "   <xmpNote:HasExtendedXMP>" + Guid + "</xmpNote:HasExtendedXMP>\n" + XmpTail;
    };
    std::vector<Bytes> extended{CameraExif(thumbnail), fx::Seg(0xE1, fx::XmpPayload(mainPacket(Md5(extension))))};
    for (const Bytes& piece : fx::ExtendedXmp(extension, Md5(extension), 1000))
        extended.push_back(piece);
    const Bytes keptPiece = fx::ExtendedXmp(extensionKept, Md5(extensionKept), 65000)[0];
    photos.push_back({.What = "extended XMP picture",
                      .Segments = extended,
                      .Stored = {fx::Str(Base64(PlatePicture(PhotoW, PhotoH)).substr(100, 40)), Tail(thumbnail)},
                      .Kept = {fx::XmpPayload(mainPacket(Md5(extensionKept))), Bytes(keptPiece.begin() + 4, keptPiece.end())},
                      .Exiftool = 2});

    // Pictures that are no JPEG streams, and a JPEG in XMP behind a data URI's prefix.
    const Bytes png = fx::PngPicture(PhotoW, PhotoH, Plate), gif = fx::GifPicture(24, 16);
    photos.push_back({.What = "PNG in a comment",
                      .Segments = {CameraExif(thumbnail), fx::Seg(0xFE, fx::Cat({fx::Str("picture: "), png}))},
                      .Stored = {Bytes(png.end() - 30, png.end() - 14), Tail(thumbnail)},
                      .Exiftool = 1});
    photos.push_back({.What = "GIF in APP11",
                      .Segments = {CameraExif(thumbnail), fx::Seg(0xEB, fx::Cat({fx::Str(std::string("Data\0", 5)), gif}))},
                      .Stored = {Bytes(gif.end() - 30, gif.end() - 14), Tail(thumbnail)},
                      .Exiftool = 1});
    const std::string dataUri = "   <xmpNote:Preview>data:image/jpeg;base64," + Base64(preview) + "</xmpNote:Preview>\n";
    photos.push_back({.What = "XMP picture behind a data URI",
                      .Segments = {CameraExif(thumbnail), fx::Seg(0xE1, fx::XmpPayload(XmpHead + dataUri + XmpTail))},
                      .Stored = {fx::Str(Base64(preview).substr(100, 40)), Tail(thumbnail)},
                      .Kept = {fx::XmpPayload(XmpHead + XmpTail)},
                      .Exiftool = 1});

    // FlashPix: a contents list and a stream that holds the preview.
    photos.push_back({.What = "FlashPix preview",
                      .Segments = {CameraExif(thumbnail), fx::Seg(0xE2, icc),
                                   fx::Seg(0xE2, fx::FlashPix(1, fx::Cat({fx::Be16(1), Bytes(20, 0x41)}))),
                                   fx::Seg(0xE2, fx::FlashPix(2, fx::Cat({fx::Be16(0), fx::Be32(0), preview})))},
                      .Stored = {Tail(preview), Tail(thumbnail)},
                      .Kept = {icc},
                      .Gone = {std::string("FPXR\0", 5)},
                      .Exiftool = 1});

    // MPF: an index in APP2 and the second picture after the main picture's end (offsets are set
    // once the file is put together).
    const Bytes mpf = fx::MultiPictureIndex();
    const Bytes second = PlatePicture(PhotoW, PhotoH);
    photos.push_back({.What = "MPF second picture",
                      .Segments = {CameraExif(thumbnail), fx::Seg(0xE2, mpf), fx::Seg(0xE2, icc)},
                      .After = second,
                      .Stored = {Tail(second), Tail(thumbnail)},
                      .Kept = {icc},
                      .Gone = {std::string("MPF\0", 4)},
                      .Exiftool = 2});
    return photos;
}

// The place of the maker note in an EXIF payload written by the fixtures (Intel).
std::pair<size_t, size_t> MakerNoteOf(const Bytes& Payload)
{
    const tExifTags tags = fx::TagsOf(fx::WithApp1(Payload));
    const tExifTag* t = fx::FindTag(tags, tagMakerNote, "IFD0SUBEXIF");
    if (t == nullptr)
        return {0, 0};
    const uint8_t* e = &Payload[t->EntryOffset];
    const size_t count = size_t(e[4]) | size_t(e[5]) << 8 | size_t(e[6]) << 16 | size_t(e[7]) << 24;
    const size_t offset = size_t(e[8]) | size_t(e[9]) << 8 | size_t(e[10]) << 16 | size_t(e[11]) << 24;
    return {6 + offset, 6 + offset + count};
}

// exiftool's binary values of a file, each decoded from its base64 text.
std::vector<Bytes> ExiftoolBinaries(const std::string& Path)
{
    std::vector<Bytes> out;
    int code = -1;
    // Photoshop's thumbnails come out only when asked for by name.
    const std::string json = fx::RunProgram(
        "exiftool", {"-j", "-a", "-b", "-G1", "-all", "-PhotoshopThumbnail", "-PhotoshopBGRThumbnail", QString::fromStdString(Path)},
        &code);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(doc.array().size(), 1) << "exiftool read " << Path;
    for (const QJsonValue v : doc.array())
        for (const QJsonValue tag : v.toObject())
            if (tag.isString() && tag.toString().startsWith("base64:")) {
                const QByteArray b = QByteArray::fromBase64(tag.toString().mid(7).toLatin1());
                out.emplace_back(b.begin(), b.end());
            }
    return out;
}

bool HaveExiftool() { return !QStandardPaths::findExecutable("exiftool").isEmpty(); }

// The pictures exiftool takes out of a file, and how many of them show the plate.
std::pair<int, int> ExiftoolPictures(const std::string& Path)
{
    int pictures = 0, plates = 0;
    for (const Bytes& b : ExiftoolBinaries(Path))
        for (const TEmbeddedPicture& p : PicturesIn(b, false)) {
            ++pictures;
            plates += ShowsPlate(p);
        }
    return {pictures, plates};
}

class TSavedPreviews : public TEditFixture {
protected:
    void SetUp() override
    {
        TEditFixture::SetUp();
        F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    }

    // The photo as a file: the plate photo with the photo's segments, IPTC and a comment.
    std::string Write(const TPhoto& P, const std::string& Name)
    {
        const Bytes picture = fx::Graft(PlatePicture(PhotoW, PhotoH), {});
        Bytes file(picture.begin(), picture.begin() + 2);
        for (const Bytes& s : P.Segments)
            file.insert(file.end(), s.begin(), s.end());
        file = fx::Cat({file, IptcSegment(), CommentSegment(), Bytes(picture.begin() + 2, picture.end()), P.After});
        // An MPF index states where its pictures lie, counted from its own TIFF header.
        fx::PlaceMultiPictures(file, P.After.size());
        WriteFileAtomically(Folder + Name, file);
        return Folder + Name;
    }

    // The saved file keeps what the photo says and leaves out what it says; its EXIF values but the
    // thumbnail's are the original's, and a maker note is the original's but for its cleared preview
    // and that preview's length.
    void CheckKept(const TPhoto& P, const Bytes& Original, const Bytes& Saved)
    {
        const tJPegStructure before = fx::Scan(Original), after = fx::Scan(Saved);
        std::vector<Bytes> payloads;
        for (const tmarker& m : after.Markers)
            payloads.push_back(m.Data);
        std::vector<Bytes> kept = P.Kept;
        kept.push_back(fx::Str("a comment"));
        const Bytes iptc = IptcSegment();
        kept.push_back(Bytes(iptc.begin() + 4, iptc.end()));
        for (const Bytes& k : kept)
            EXPECT_NE(std::find(payloads.begin(), payloads.end(), k), payloads.end()) << std::string(k.begin(), k.begin() + 12);
        for (const std::string& g : P.Gone)
            for (const Bytes& p : payloads)
                EXPECT_FALSE(p.size() >= g.size() && std::equal(g.begin(), g.end(), p.begin())) << g;
        auto values = [](const tJPegStructure& S) {
            std::multiset<std::string> out;
            for (const tExifTag& t : fx::TagsOf(S).Tags)
                if (t.Group.rfind("IFD0", 0) == 0 && t.Group.find("MAKER") == std::string::npos && t.Tag != tagMakerNote && t.Tag != tagPixelXDimension &&
                    t.Tag != tagPixelYDimension)
                    out.insert(t.Group + "/" + std::to_string(t.Tag) + "=" + fx::ValueText(t.Value));
            return out;
        };
        EXPECT_EQ(values(after), values(before));
        if (!P.MakerNote)
            return;
        const std::vector<tJPegStructure> was = fx::App1Segments(before, true), is = fx::App1Segments(after, true);
        ASSERT_EQ(was.size(), 1u);
        ASSERT_EQ(is.size(), 1u);
        Bytes want = was[0].Markers[0].Data;
        const Bytes& got = is[0].Markers[0].Data;
        const size_t preview = Find(want, P.Preview), length = Find(want, P.LengthEntry);
        ASSERT_NE(preview, std::string::npos);
        ASSERT_NE(length, std::string::npos);
        std::fill_n(want.begin() + ptrdiff_t(preview), P.Preview.size(), uint8_t{0});
        std::fill_n(want.begin() + ptrdiff_t(length + 8), 4, uint8_t{0});
        const auto [from, to] = MakerNoteOf(want);
        ASSERT_LT(from, to);
        ASSERT_LE(to, got.size());
        EXPECT_TRUE(std::equal(want.begin() + ptrdiff_t(from), want.begin() + ptrdiff_t(to), got.begin() + ptrdiff_t(from)))
            << "the maker note but its preview and the preview's length";
        ASSERT_LE(preview + P.Preview.size(), got.size());
        EXPECT_TRUE(std::all_of(got.begin() + ptrdiff_t(preview), got.begin() + ptrdiff_t(preview + P.Preview.size()),
                                [](uint8_t b) { return b == 0; }))
            << "the preview's bytes";
    }

    // Runs Edit on each photo, saves it, and checks the saved file with Check.
    void ForEachPhoto(const std::function<void()>& Edit, const std::function<void(const TPhoto&, const std::string& Original,
                                                                               const std::string& Saved)>& Check)
    {
        int n = 0;
        for (const TPhoto& p : Photos()) {
            SCOPED_TRACE(p.What);
            const std::string name = "p" + std::to_string(n++) + ".jpg";
            const std::string path = Write(p, name);
            const Bytes original = ReadFileBytes(path);
            WriteFileAtomically(Folder + "original-" + name, original);
            // The fixture shows the plate where it says it does.
            for (const Bytes& s : p.Stored)
                ASSERT_NE(Find(original, s), std::string::npos);
            Load(name);
            ASSERT_EQ(View().Width(), PhotoW);
            Edit();
            F->Click(mi::FILE_SaveImage1);
            ASSERT_FALSE(F->MainImage.Modified);
            const Bytes saved = ReadFileBytes(path);
            for (const Bytes& s : p.Stored)
                EXPECT_EQ(Find(saved, s), std::string::npos) << "a picture of the uncut photo as it was stored";
            CheckKept(p, original, saved);
            Check(p, Folder + "original-" + name, path);
            if (const char* dir = std::getenv("PIXTA_DUMP")) {
                WriteFileAtomically(std::string(dir) + "/" + name, original);
                WriteFileAtomically(std::string(dir) + "/saved-" + name, saved);
            }
        }
    }
};

}  // namespace

// Crop away the plate and save: no JPEG stream anywhere in the file shows it (the picture itself
// and the thumbnail made anew show the crop), exiftool finds no picture that shows it, and the
// metadata the crop does not concern is as it was.
TEST_F(TSavedPreviews, ACropLeavesNoPictureOfTheCutAwayPart)
{
    const bool exiftool = HaveExiftool();
    auto crop = [this] {
        CropThroughTheFrame(TFloatRect{10, 6, 60, 58});
        ASSERT_EQ(View().Width(), 50);
        ASSERT_FALSE(ShowsPlate(PixelsOf(View())));
    };
    ForEachPhoto(crop, [&](const TPhoto& P, const std::string& Original, const std::string& Saved) {
        const auto pictures = PicturesIn(ReadFileBytes(Saved));
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ(pictures[0].At, 0u);
        for (const TEmbeddedPicture& p : pictures)
            EXPECT_FALSE(ShowsPlate(p)) << "a picture at byte " << p.At << " shows the cut-away part";
        if (exiftool) {
            // The photo's pictures as exiftool finds them, so that its finding none later counts.
            EXPECT_EQ(ExiftoolPictures(Original).second, P.Exiftool);
            EXPECT_EQ(ExiftoolPictures(Saved).second, 0) << "exiftool finds a picture of the cut-away part";
        }
    });
    if (!exiftool)
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) not installed: its check was left out";
}

// "Remove Embedded Thumbnail", then save: the file holds no picture but its own, and the metadata
// that holds none is as it was.
TEST_F(TSavedPreviews, RemovingTheThumbnailLeavesNoOtherPicture)
{
    const bool exiftool = HaveExiftool();
    auto remove = [this] {
        Fx.Prompter.Prompts.clear();
        F->Click(mi::EXIF_RemoveEmbeddedThumbnail1);
        EXPECT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{"EXIF/IPTC\n\r\n\rEmbedded JPEG Thumbnail removed."});
        ASSERT_TRUE(F->MainImage.Modified);
    };
    ForEachPhoto(remove, [&](const TPhoto&, const std::string&, const std::string& Saved) {
        const auto pictures = PicturesIn(ReadFileBytes(Saved));
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ(pictures[0].At, 0u);
        EXPECT_EQ(pictures.size(), 1u) << "a picture besides the file's own";
        if (exiftool) {
            EXPECT_EQ(ExiftoolPictures(Saved).first, 0);
        }
    });
    if (!exiftool)
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) not installed: its check was left out";
}

// Crop and save a photo whose XMP holds a sentence that names a JPEG's first bytes in base64, or
// whose XMP and comment hold a picture's headers without what a decoder shows: the saved file
// keeps that text and those bytes as they were. The pictures they were cut from go from the same
// places.
TEST_F(TSavedPreviews, ACropKeepsWhatOnlyLooksLikeAPicture)
{
    struct TCase {
        std::string What;
        std::string Text;  // as the XMP holds it
        Bytes Binary;      // as the comment holds it; empty: none
        bool Picture;
    };
    std::vector<TCase> cases = {{"a sentence that names a JPEG's signature", "JPEG files begin with /9j/4AAQSkZJRg in base64.", {}, false}};
    for (const fx::TLookAlike& l : fx::PicturesAndLookAlikes())
        cases.push_back({l.What, Base64(l.Content), l.Content, l.Picture});
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string property = "   <xmp:Label>" + c.Text + "</xmp:Label>\n";
        const Bytes comment = fx::Cat({fx::Str("before "), c.Binary, fx::Str(" after")});
        TPhoto photo{.What = "", .Segments = {fx::Seg(0xE1, fx::XmpPayload(XmpHead + property + XmpTail))}};
        if (!c.Binary.empty())
            photo.Segments.push_back(fx::Seg(0xFE, comment));
        if (c.Picture) {
            Bytes cleared = comment;
            std::fill_n(cleared.begin() + 7, c.Binary.size(), uint8_t{0});
            photo.Kept = {fx::XmpPayload(XmpHead + XmpTail), cleared};
            photo.Stored = {fx::Str(c.Text.substr(c.Text.size() - 40, 30)), Bytes(c.Binary.end() - 20, c.Binary.end() - 4)};
        } else {
            photo.Kept = {fx::XmpPayload(XmpHead + property + XmpTail)};
            if (!c.Binary.empty())
                photo.Kept.push_back(comment);
        }
        const std::string name = "l" + std::to_string(n++) + ".jpg";
        const std::string path = Write(photo, name);
        const Bytes original = ReadFileBytes(path);
        for (const Bytes& s : photo.Stored)
            ASSERT_NE(Find(original, s), std::string::npos);
        Load(name);
        ASSERT_EQ(View().Width(), PhotoW);
        CropThroughTheFrame(TFloatRect{10, 6, 60, 58});
        ASSERT_EQ(View().Width(), 50);
        F->Click(mi::FILE_SaveImage1);
        ASSERT_FALSE(F->MainImage.Modified);
        const Bytes saved = ReadFileBytes(path);
        ASSERT_NE(saved, original) << "the crop was saved";
        for (const Bytes& s : photo.Stored)
            EXPECT_EQ(Find(saved, s), std::string::npos) << "a picture of the uncut photo as it was stored";
        CheckKept(photo, original, saved);
    }
}
