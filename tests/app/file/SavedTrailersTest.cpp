// A phone's photo keeps what follows its picture's end (a motion photo's video, a Samsung trailer)
// byte for byte through every save whose pixels are those read, "Remove Embedded Thumbnail" among
// them, so that the XMP's offsets counted from the file's end stay true; a picture there (a gain
// map) goes with every name of it. Once the pixels are new (a crop, a quarter turn), nothing
// follows the end and nothing in the XMP names what did. Checked by our own reading of the XMP and
// by exiftool.
#include "../../formats/CraftedSaves.h"
#include "../../formats/PhoneFixtures.h"
#include "EditTestUtil.h"

namespace {

using fx::Bytes;

constexpr int PhoneW = 64, PhoneH = 48;

// One phone's photo: its segments after EXIF, what follows its end, the XMP that names it, and the
// video a reader finds there.
struct TPhone {
    std::string What;
    bool Thumbnail = false;  // the EXIF segment holds a thumbnail in IFD1
    fx::TPhoneXmp Xmp = {};  // no pieces: no XMP
    Bytes After = {};
    Bytes Video = {};        // empty: a gain map, a picture
    bool Samsung = false;
};

std::vector<TPhone> Phones()
{
    const Bytes video = fx::Mp4Video(4000);
    const Bytes gainMap = fx::GainMapPicture();
    std::vector<TPhone> phones;
    for (const fx::TMotionForm form : {fx::mfOld, fx::mfNew}) {
        const std::string name = form == fx::mfOld ? "motion photo, old form" : "motion photo, new form";
        for (const bool thumbnail : {false, true})
            phones.push_back({name + (thumbnail ? ", EXIF thumbnail" : ""), thumbnail, fx::MotionPhotoXmp(form, fx::xsAttributes, video.size()),
                              video, video});
        phones.push_back({name + " as exiftool writes it, EXIF thumbnail", true, fx::MotionPhotoXmp(form, fx::xsElements, video.size()),
                          video, video});
    }
    for (const bool thumbnail : {false, true})
        phones.push_back({std::string("Samsung trailer") + (thumbnail ? ", EXIF thumbnail" : ""), thumbnail, {},
                          fx::SamsungTrailer("1580000000123", video), video, true});
    phones.push_back({"Ultra HDR gain map", false, fx::UltraHdrXmp(gainMap.size()), gainMap});
    return phones;
}

// exiftool's keys of what names the parts after the end, and the values it reads of them.
std::map<std::string, std::string> PartTags(const std::map<std::string, std::string>& Tags)
{
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : Tags)
        for (const char* group : {"XMP-GCamera:Mic", "XMP-GCamera:Mot", "XMP-Container:", "XMP-hdrgm:", "Samsung:"})
            if (key.rfind(group, 0) == 0)
                out[key] = value;
    return out;
}

// With PIXTA_DUMP set to a folder, the files are copied there to be looked at.
void Dump(const std::vector<std::string>& Files)
{
    if (const char* dir = std::getenv("PIXTA_DUMP"))
        for (const std::string& f : Files)
            WriteFileAtomically(std::string(dir) + "/" + std::filesystem::path(f).filename().string(), ReadFileBytes(f));
}

class TSavedTrailers : public TEditFixture {
protected:
    void SetUp() override
    {
        TEditFixture::SetUp();
        F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    }

    // The phone's photo as a file, and a copy of it beside, as it was.
    std::string Write(const TPhone& P, const std::string& Name)
    {
        const Bytes thumbnail = fx::EncodedPicture(16, 12, 0xFF2060C1);
        std::vector<fx::TEntry> ifd1;
        if (P.Thumbnail)
            ifd1 = {fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, thumbnail),
                    fx::Long(tagThumbnailLength, int64_t(thumbnail.size()))};
        std::vector<fx::TIfd> ifds{fx::TIfd{{fx::Ascii(tagMake, "Phone"), fx::Short(tagOrientation, oriNormal)}, P.Thumbnail ? 1 : -1}};
        if (P.Thumbnail)
            ifds.push_back(fx::TIfd{ifd1});
        std::vector<Bytes> segments{fx::Seg(0xE1, fx::TExifWriter(true).Payload(ifds))};
        if (!P.Xmp.Pieces.empty())
            segments.push_back(fx::Seg(0xE1, fx::XmpPayload(P.Xmp.Packet())));
        if (P.Video.empty())
            segments.push_back(fx::Seg(0xE2, fx::MultiPictureIndex()));
        const std::vector<uint32_t> pixels = fx::QuadrantPixels(PhoneW, PhoneH);
        const Bytes picture = fx::Graft(TJPEGImage::EncodePixels(pixels.data(), PhoneW, PhoneH, 90), {});
        Bytes file(picture.begin(), picture.begin() + 2);
        for (const Bytes& s : segments)
            file.insert(file.end(), s.begin(), s.end());
        file = fx::Cat({file, IptcSegment(), CommentSegment(), Bytes(picture.begin() + 2, picture.end()), P.After});
        fx::PlaceMultiPictures(file, P.After.size());
        WriteFileAtomically(Folder + Name, file);
        WriteFileAtomically(Folder + "original-" + Name, file);
        return Folder + Name;
    }

    // What a saved file must hold where its pixels are new: nothing after its end, and no name of
    // what followed it.
    void CheckNothingAfterTheEnd(const TPhone& P, const Bytes& Saved)
    {
        ASSERT_GE(Saved.size(), 2u);
        EXPECT_EQ(Saved[Saved.size() - 2], 0xFF);
        EXPECT_EQ(Saved[Saved.size() - 1], 0xD9);
        EXPECT_TRUE(BytesAfterEnd(fx::Scan(Saved)).empty());
        if (!P.Xmp.Pieces.empty()) {
            EXPECT_EQ(fx::XmpPacketOf(Saved), P.Xmp.WithoutNames());
        }
    }
};

}  // namespace

// "Remove Embedded Thumbnail", then save, twice: a video or a trailer after the end is there
// byte for byte, at the end, where the XMP says it is, and exiftool reads of it what it read of the
// photo; a gain map goes, and with it every name of it. The command finds a thumbnail only where
// there is an EXIF thumbnail or a gain map.
TEST_F(TSavedTrailers, RemovingTheThumbnailKeepsWhatFollowsTheEndWhereItHoldsNoPicture)
{
    const bool exiftool = HaveProgram("exiftool");
    std::vector<std::string> files;
    int n = 0;
    const std::vector<TPhone> phones = Phones();
    for (const TPhone& p : phones) {
        SCOPED_TRACE(p.What);
        const std::string name = "m" + std::to_string(n++) + ".jpg";
        const std::string path = Write(p, name);
        files.push_back(Folder + "original-" + name);
        files.push_back(path);
        Load(name);
        ASSERT_EQ(View().Width(), PhoneW);
        Fx.Prompter.Prompts.clear();
        F->Click(mi::EXIF_RemoveEmbeddedThumbnail1);
        const bool found = p.Thumbnail || p.Video.empty();
        EXPECT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{found ? "EXIF/IPTC\n\r\n\rEmbedded JPEG Thumbnail removed."
                                                                         : "EXIF/IPTC\n\r\n\rNo Embedded JPEG Thumbnail found."});
        for (int save = 1; save <= 2; ++save) {
            SCOPED_TRACE("save " + std::to_string(save));
            F->Click(mi::FILE_SaveImage1);
            ASSERT_FALSE(F->MainImage.Modified);
            const Bytes saved = ReadFileBytes(path);
            EXPECT_EQ(PicturesIn(saved).size(), 1u) << "a picture besides the file's own";
            if (p.Video.empty()) {
                CheckNothingAfterTheEnd(p, saved);
                continue;
            }
            ASSERT_GT(saved.size(), p.After.size());
            EXPECT_TRUE(std::equal(p.After.begin(), p.After.end(), saved.end() - ptrdiff_t(p.After.size()))) << "the trailer at the end";
            EXPECT_EQ(BytesAfterEnd(fx::Scan(saved)), p.After);
            if (!p.Xmp.Pieces.empty()) {
                EXPECT_EQ(fx::XmpPacketOf(saved), p.Xmp.Packet());
                EXPECT_EQ(fx::VideoTheXmpNames(saved, fx::XmpPacketOf(saved)), p.Video) << "the video where the XMP says it is";
            }
        }
    }
    Dump(files);
    if (!exiftool)
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) not installed: its check was left out";
    const auto tags = fx::ExiftoolTags(files);
    for (size_t i = 0; i < phones.size(); ++i) {
        const TPhone& p = phones[i];
        SCOPED_TRACE(p.What);
        const auto before = PartTags(tags.at(files[2 * i])), after = PartTags(tags.at(files[2 * i + 1]));
        ASSERT_FALSE(before.empty()) << "exiftool reads what names the parts after the end";
        if (!p.Video.empty()) {
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(after, (std::map<std::string, std::string>{{"XMP-Container:DirectoryItemMime", "[\"image/jpeg\"]"},
                                                                 {"XMP-Container:DirectoryItemSemantic", "[\"Primary\"]"}}));
        }
        if (p.Samsung) {
            ASSERT_EQ(after.count("Samsung:EmbeddedVideoFile"), 1u);
            const std::string& v = after.at("Samsung:EmbeddedVideoFile");
            const QByteArray b = QByteArray::fromBase64(QByteArray::fromStdString(v.substr(v.find("base64:") + 7, v.rfind('"') - v.find("base64:") - 7)));
            EXPECT_EQ(Bytes(b.begin(), b.end()), p.Video) << "the video exiftool finds in the trailer";
        }
    }
}

// A crop or a quarter turn, then save: nothing follows the end, the XMP names nothing that did
// (and keeps every other byte), and exiftool reads no name of a part after the end but the primary
// picture's item.
TEST_F(TSavedTrailers, ACropOrAQuarterTurnLeavesNothingAfterTheEndAndNoNameOfIt)
{
    const bool exiftool = HaveProgram("exiftool");
    const std::pair<const char*, std::function<void()>> edits[] = {
        {"crop", [this] { CropThroughTheFrame(TFloatRect{8, 6, 40, 30}); }},
        {"quarter turn", [this] { F->Click(mi::IMAGE_RotateCW1); }},
    };
    std::vector<std::string> files;
    std::map<std::string, bool> motion;  // by file: a motion photo's, whose camera property stays
    int n = 0;
    for (const TPhone& p : Phones())
        for (const auto& [what, edit] : edits) {
            SCOPED_TRACE(p.What + ", " + what);
            const std::string name = "e" + std::to_string(n++) + ".jpg";
            const std::string path = Write(p, name);
            Load(name);
            ASSERT_EQ(View().Width(), PhoneW);
            edit();
            ASSERT_NE(View().Width(), PhoneW);
            F->Click(mi::FILE_SaveImage1);
            ASSERT_FALSE(F->MainImage.Modified);
            CheckNothingAfterTheEnd(p, ReadFileBytes(path));
            files.push_back(path);
            motion[path] = !p.Video.empty() && !p.Samsung;
        }
    Dump(files);
    if (!exiftool)
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) not installed: its check was left out";
    for (const auto& [file, all] : fx::ExiftoolTags(files)) {
        SCOPED_TRACE(file);
        const auto parts = PartTags(all);
        // The primary picture's item alone: one value each.
        for (const auto& [key, value] : parts) {
            EXPECT_EQ(key.rfind("XMP-Container:", 0), 0u) << key << " " << value;
            EXPECT_EQ(value.find(','), std::string::npos) << key << " " << value;
        }
        if (parts.count("XMP-Container:DirectoryItemSemantic") != 0) {
            EXPECT_EQ(parts.at("XMP-Container:DirectoryItemSemantic"), "[\"Primary\"]");
        }
        EXPECT_EQ(all.count("XMP-GCamera:SpecialTypeID"), motion.at(file) ? 1u : 0u);
    }
}
