// A JPEG saved after an edit carries EXIF data that describes the picture it holds: every embedded
// thumbnail is made from the saved picture (or removed), the stored pixel size is the picture's,
// every orientation value says 1 once the pixels were turned, and the other values, the maker note
// and the other segments stay byte for byte. Checked over every edit command, over files with two
// EXIF segments, without a Compression entry or with an uncompressed thumbnail, and over the camera
// samples.
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <set>

#include "DialogControls.h"
#include "EditTestUtil.h"
#include "Unit5_ResizeDialog.h"
#include "Unit7_ProjectiveDialog.h"
#include "Unit9_FreeRotation.h"
#include "WindowControls.h"

namespace {

constexpr int W = 96, H = 64;

// How the fixture's EXIF segment holds its thumbnail.
enum TThumbnailKind { tkJpeg, tkNoCompression, tkUncompressed };

// A camera-like EXIF segment: Make and orientation in IFD0, the stored size and a maker note in the
// EXIF sub-IFD, and a thumbnail in IFD1 that shows another picture (all black), so that one that
// is not made anew shows.
fx::Bytes CameraSegment(bool Intel, TThumbnailKind Kind, int Orientation = oriNormal)
{
    const fx::Bytes black = fx::EncodedPicture(48, 32, 0xFF000000);
    std::vector<fx::TEntry> ifd1;
    if (Kind == tkUncompressed) {
        ifd1 = {fx::Short(tagImageWidth, 8), fx::Short(tagImageLength, 4), fx::Short(tagCompression, 1),
                fx::Blob(tagStripOffsets, fx::Bytes(8 * 4 * 3, 0x10)), fx::Long(tagStripByteCounts, 8 * 4 * 3)};
    } else {
        if (Kind == tkJpeg)
            ifd1.push_back(fx::Short(tagCompression, 6));
        ifd1.push_back(fx::Blob(tagThumbnailOffset, black));
        ifd1.push_back(fx::Long(tagThumbnailLength, static_cast<int64_t>(black.size())));
    }
    return fx::Seg(0xE1, fx::TExifWriter(Intel).Payload(
                             {fx::TIfd{{fx::Ascii(tagMake, "Maker"), fx::Short(tagOrientation, Orientation),
                                        fx::Pointer(tagExifOffset, 2)},
                                       1},
                              fx::TIfd{ifd1},
                              fx::TIfd{{fx::Long(tagPixelXDimension, W), fx::Short(tagPixelYDimension, H),
                                        fx::Undefined(tagMakerNote, fx::Str("vendor bytes behind the thumbnail"))}}}));
}

// The values a save may change, left out: IFD1 (the thumbnail's own), the stored size, the
// orientation, and the maker note (compared as its bytes by MakerNotes: read as an IFD, many run on
// through bytes that are not theirs).
std::multiset<std::string> KeptValues(const tJPegStructure& S)
{
    std::multiset<std::string> out;
    for (const tExifTag& t : fx::TagsOf(S).Tags) {
        if (t.Group.rfind("IFD0", 0) != 0 || t.Group.find("MAKER") != std::string::npos || t.Tag == tagMakerNote ||
            t.Tag == tagPixelXDimension || t.Tag == tagPixelYDimension || t.Tag == tagOrientation ||
            (t.Group == "IFD0EXIF" && (t.Tag == tagImageWidth || t.Tag == tagImageLength)))
            continue;
        out.insert(std::to_string(t.MarkerIndex) + t.Group + "/" + std::to_string(t.Tag) + "=" + fx::ValueText(t.Value));
    }
    return out;
}

// The maker note of each EXIF segment, as its bytes.
std::vector<std::string> MakerNotes(const tJPegStructure& S)
{
    std::vector<std::string> out;
    for (const tJPegStructure& one : fx::App1Segments(S, true)) {
        const tExifTags tags = fx::TagsOf(one);
        if (const tExifTag* t = fx::FindTag(tags, tagMakerNote, "IFD0SUBEXIF"); t && std::holds_alternative<std::string>(t->Value))
            out.push_back(std::get<std::string>(t->Value));
    }
    return out;
}

class TSavedMetadata : public TEditFixture {
protected:
    void SetUp() override
    {
        TEditFixture::SetUp();
        F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    }

    std::string WritePhoto(const std::string& Name, std::initializer_list<fx::Bytes> Exif, int Width = W, int Height = H)
    {
        const std::vector<uint32_t> px = fx::QuadrantPixels(Width, Height);
        std::vector<fx::Bytes> segments(Exif);
        segments.push_back(IptcSegment());
        segments.push_back(CommentSegment());
        fx::Bytes file = TJPEGImage::EncodePixels(px.data(), Width, Height, 95);
        for (auto it = segments.rbegin(); it != segments.rend(); ++it)
            file = fx::Graft(file, {*it});
        WriteFileAtomically(Folder + Name, file);
        return Folder + Name;
    }
    static tJPegStructure ScanFile(const std::string& Path)
    {
        tJPegStructure s;
        const fx::Bytes b = ReadFileBytes(Path);
        EXPECT_TRUE(ScanJpegBytes(b.data(), b.size(), true, s));
        return s;
    }
    // Ten rounds of loading the photo Name, turning it clockwise and saving it: the thumbnail length
    // that IFD1 states after each round, -1 where it states none.
    std::vector<int64_t> TenTurnsAndSaves(const std::string& Name)
    {
        std::vector<int64_t> lengths;
        for (int round = 0; round < 10; ++round) {
            Load(Name);
            F->Click(mi::IMAGE_RotateCW1);
            F->Click(mi::FILE_SaveImage1);
            const tExifTags tags = fx::TagsOf(ScanFile(Folder + Name));
            const tExifTag* length = fx::FindTag(tags, tagThumbnailLength, "IFD1EXIF");
            lengths.push_back(length ? std::get<int64_t>(length->Value) : -1);
        }
        return lengths;
    }

    // Runs Steps on the dialog that the command opens, while it is open; the dialog is closed
    // afterwards whatever the steps leave.
    template <class D> void RunDialog(TMenuId Command, const std::function<void(D&)>& Steps)
    {
        bool ran = false;
        QTimer::singleShot(0, F, [&] {
            for (D* d : F->findChildren<D*>())
                if (d->isVisible()) {
                    ran = true;
                    Steps(*d);
                }
            for (D* d : F->findChildren<D*>())
                if (d->isVisible())
                    d->hide();
        });
        F->Item(Command).Action()->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(ran) << MenuItemName(Command);
    }

    struct TCommand {
        const char* Name;
        std::function<void()> Run;
        bool Turns = false;
    };
    std::vector<TCommand> EditCommands()
    {
        std::vector<TCommand> c = {
            {"crop",
             [this] { CropThroughTheFrame(TFloatRect{10, 6, 60, 58}); }},
            {"resize",
             [this] {
                 RunDialog<TForm5>(mi::IMAGE_Resize1, [](TForm5& d) {
                     d.Edit4->setFocus();
                     d.Edit4->selectAll();
                     QTest::keyClicks(d.Edit4, "60");
                     QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
                 });
             }},
            {"resize to thumbnail", [this] { F->Click(mi::IMAGE_SUBMENU_ResizetoThumbnail1); }},
            {"projective transformation",
             [this] {
                 RunDialog<TForm7>(mi::IMAGE_projectivetransform1,
                                   [](TForm7& d) { QTest::mouseClick(d.BitBtn1, Qt::LeftButton); });
             }},
            {"free rotation",
             [this] {
                 RunDialog<TForm9>(mi::IMAGE_FreeRotate1, [](TForm9& d) {
                     d.TrackBar3->SetPosition(30);
                     QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
                 });
             }},
            {"invert", [this] { F->Click(mi::IMAGE_Invert1); }},
            {"greyscale", [this] { F->Click(mi::IMAGE_Greyscale1); }},
            {"sepia", [this] { F->Click(mi::IMAGE_Sepia1); }},
            {"rotate clockwise", [this] { F->Click(mi::IMAGE_RotateCW1); }, true},
            {"rotate 180", [this] { F->Click(mi::IMAGE_Rotate1801); }, true},
            {"flip", [this] { F->Click(mi::IMAGE_FlipHorizontal1); }, true},
        };
#ifdef PIXTA_TEST_PLUGIN_DIR
        c.push_back({"plug-in filter", [this] {
                         if (F->Item(mi::PLUGIN_SelectPlugin1).Count() == 0) {
                             const std::string folder = Folder + "plugins/";
                             ::mkdir(folder.c_str(), 0755);
                             WriteFileAtomically(folder + "invert.8bf",
                                                 ReadFileBytes(std::string(PIXTA_TEST_PLUGIN_DIR) + "/invert.8bf"));
                             F->Settings.PSpluginDirectory = folder;
                             // The test window only records the road; the catalogue is wanted here.
                             F->TForm1::LoadPlugins();
                         }
                         ASSERT_GT(F->Item(mi::PLUGIN_SelectPlugin1).Count(), 0);
                         F->Item(mi::PLUGIN_SelectPlugin1).Items[0]->Click();
                     }});
#endif
        return c;
    }

    // What the saved file says, checked against the picture it holds and the file it came from.
    void CheckSaved(const std::string& Path, const tJPegStructure& Original, bool Turned, bool ThumbnailExpected = true)
    {
        const tJPegStructure saved = ScanFile(Path);
        TBitmap picture;
        tJPegStructure scratch;
        ASSERT_TRUE(ReadJpegFile(Path, 0, &picture, scratch));
        const QImage shown = picture.ToARGB();
        const int w = shown.width(), h = shown.height();

        const std::vector<tJPegStructure> segments = fx::App1Segments(saved, true);
        ASSERT_EQ(segments.size(), fx::App1Segments(Original, true).size());
        for (size_t i = 0; i < segments.size(); ++i) {
            SCOPED_TRACE("EXIF segment " + std::to_string(i));
            TBitmap thumbnail;
            if (LoadExifThumbnail(segments[i], &thumbnail, scratch)) {
                const QImage t = thumbnail.ToARGB();
                EXPECT_LE(std::abs(t.width() * h - t.height() * w), std::max(w, h)) << "same aspect";
                const QImage scaled = shown.scaled(t.width(), t.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                double sum = 0;
                for (int y = 0; y < t.height(); ++y)
                    for (int x = 0; x < t.width(); ++x) {
                        const QRgb a = t.pixel(x, y), b = scaled.pixel(x, y);
                        sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                    }
                EXPECT_LT(sum / (3.0 * t.width() * t.height()), 16.0) << "the thumbnail shows the saved picture";
            } else {
                EXPECT_FALSE(ThumbnailExpected) << "the thumbnail went";
            }
            const tExifTags tags = fx::TagsOf(segments[i]);
            for (const auto& [tag, size] : {std::pair{tagPixelXDimension, w}, std::pair{tagPixelYDimension, h}})
                if (const tExifTag* t = fx::FindTag(tags, tag, "IFD0SUBEXIF")) {
                    EXPECT_EQ(t->Value, TExifValue{int64_t{size}}) << tag;
                }
            if (Turned)
                for (const tExifTag& t : tags.Tags)
                    if (t.Tag == tagOrientation && t.Group.find("MAKER") == std::string::npos) {
                        EXPECT_EQ(t.Value, TExifValue{int64_t{oriNormal}}) << t.Group;
                    }
        }
        EXPECT_EQ(KeptValues(saved), KeptValues(Original));
        // A maker note keeps its bytes, but for the preview picture in it that the save cleared
        // (and that picture's length).
        const std::vector<std::string> notes = MakerNotes(saved), before = MakerNotes(Original);
        ASSERT_EQ(notes.size(), before.size());
        for (size_t i = 0; i < notes.size(); ++i) {
            ASSERT_EQ(notes[i].size(), before[i].size());
            for (size_t k = 0; k < notes[i].size(); ++k)
                if (notes[i][k] != before[i][k]) {
                    ASSERT_EQ(notes[i][k], '\0') << "maker note byte " << k;
                }
        }
        for (const uint8_t code : {0xED, 0xFE, 0xE2}) {
            const tmarker* before = SegmentOf(Original, code);
            const tmarker* after = SegmentOf(saved, code);
            ASSERT_EQ(before == nullptr, after == nullptr) << int(code);
            if (before) {
                EXPECT_EQ(after->Data, before->Data) << int(code);
            }
        }
    }
};

}  // namespace

// Every command that changes the pixels, then Save: the thumbnail shows the saved picture and the
// stored size is its size, for a camera's thumbnail, one whose IFD1 has no Compression entry and
// two EXIF segments; an uncompressed one cannot be made anew and goes. Undo after the save brings
// back the segment the file had.
TEST_F(TSavedMetadata, EveryEditSavesMetadataOfTheSavedPicture)
{
    const struct {
        const char* What;
        std::vector<fx::Bytes> Exif;
        bool Thumbnail;
    } files[] = {
        {"camera thumbnail", {CameraSegment(true, tkJpeg)}, true},
        {"IFD1 without Compression", {CameraSegment(false, tkNoCompression)}, true},
        {"uncompressed thumbnail", {CameraSegment(true, tkUncompressed)}, false},
        {"two EXIF segments", {CameraSegment(false, tkJpeg), CameraSegment(true, tkJpeg)}, true},
    };
    int n = 0;
    for (const auto& file : files)
        for (const TCommand& command : EditCommands()) {
            SCOPED_TRACE(std::string(file.What) + ", " + command.Name);
            const std::string name = "e" + std::to_string(n++) + ".jpg";
            const std::string path = file.Exif.size() == 1 ? WritePhoto(name, {file.Exif[0]})
                                                           : WritePhoto(name, {file.Exif[0], file.Exif[1]});
            Load(name);
            ASSERT_EQ(View().Width(), W);
            const tJPegStructure original = F->MainImage.JPegStructure;
            command.Run();
            ASSERT_TRUE(F->MainImage.Modified);
            F->Click(mi::FILE_SaveImage1);
            ASSERT_FALSE(F->MainImage.Modified);
            CheckSaved(path, original, command.Turns, file.Thumbnail);
            // The record holds what the file holds: the inset shows the new thumbnail.
            EXPECT_EQ(F->MainImage.JPegStructure.Markers[0].Data, ScanFile(path).Markers[0].Data);

            F->Click(mi::EDIT_Undo1);
            ASSERT_EQ(View().Width(), W);
            for (size_t i = 0; i < original.Markers.size(); ++i)
                if (original.Markers[i].Code == 0xE1) {
                    EXPECT_EQ(F->MainImage.JPegStructure.Markers[i].Data, original.Markers[i].Data);
                }
        }
}

// A thumbnail made anew at one save stays right at the next: Save As after Save, and Save after a
// PNG copy was written, take the picture's thumbnail, not the file's first one.
TEST_F(TSavedMetadata, LaterSavesKeepTheNewThumbnail)
{
    const struct {
        const char* What;
        std::vector<const char*> Targets;  // "" saves under the image's own name
    } roads[] = {
        {"Save, then Save As", {"", "d.jpg"}},
        {"Save As PNG, then Save As JPEG", {"b.png", "d.jpg"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.What);
        WritePhoto("a.jpg", {CameraSegment(true, tkJpeg)});
        Load("a.jpg");
        const tJPegStructure original = F->MainImage.JPegStructure;
        F->Click(mi::IMAGE_Invert1);
        for (const char* target : road.Targets) {
            if (*target) {
                Fx.Prompter.FileAnswers = {Folder + target};
                F->Click(mi::FILE_SaveImageAs1);
            } else {
                F->Click(mi::FILE_SaveImage1);
            }
            ASSERT_FALSE(F->MainImage.Modified) << target;
        }
        CheckSaved(Folder + "d.jpg", original, false);
    }
}

// The turn writes orientation 1 into every EXIF segment that holds the value: a photo whose
// segment is doubled reopens as it was shown, whether the reader turns by the value or not.
TEST_F(TSavedMetadata, ADoubledExifSegmentReopensAsItWasShown)
{
    for (const bool autoRotate : {true, false}) {
        SCOPED_TRACE(autoRotate ? "turned by the load" : "turned by the command");
        const fx::Bytes segment = CameraSegment(false, tkJpeg, oriRotate90);
        const std::string path = WritePhoto("two.jpg", {segment, segment});
        F->Item(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1).SetChecked(autoRotate);
        Load("two.jpg");
        const tJPegStructure original = F->MainImage.JPegStructure;
        if (!autoRotate)
            F->Click(mi::IMAGE_Autorotate1);
        ASSERT_EQ(View().Width(), H);
        const std::vector<uint32_t> shown = PixelsOf(View());
        F->Click(mi::FILE_SaveImage1);
        CheckSaved(path, original, true);

        for (const bool reopenTurning : {true, false}) {
            SCOPED_TRACE(reopenTurning ? "reopened with auto-rotate" : "reopened without");
            F->Item(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1).SetChecked(reopenTurning);
            Load("two.jpg");
            EXPECT_EQ(View().Width(), H);
            EXPECT_EQ(View().Height(), W);
            EXPECT_FALSE(F->MainImage.Modified) << "nothing turned it again";
            EXPECT_EQ(F->MainImage.ExifResult.Orientation, oriNormal);
        }
    }
}

// The stored size after a quarter turn: the size of the picture the file holds, not the camera's.
TEST_F(TSavedMetadata, TheStoredSizeIsTheSavedPicturesAfterAQuarterTurn)
{
    WritePhoto("a.jpg", {CameraSegment(true, tkJpeg)}, 72, 100);
    Load("a.jpg");
    const tJPegStructure original = F->MainImage.JPegStructure;
    F->Click(mi::IMAGE_RotateCCW1);
    F->Click(mi::FILE_SaveImage1);
    CheckSaved(Folder + "a.jpg", original, true);
    const tExifTags tags = fx::TagsOf(ScanFile(Folder + "a.jpg"));
    ASSERT_NE(fx::FindTag(tags, tagPixelXDimension), nullptr);
    EXPECT_EQ(fx::FindTag(tags, tagPixelXDimension)->Value, TExifValue{int64_t{100}});
    EXPECT_EQ(fx::FindTag(tags, tagPixelYDimension)->Value, TExifValue{int64_t{72}});
}

// Ten rounds of turning and saving: the EXIF segment grows by one thumbnail at most, whatever lies
// behind the camera's thumbnail, and no round's old thumbnail stays in the file.
TEST_F(TSavedMetadata, TenTurnsAndSavesGrowTheSegmentByOneThumbnailAtMost)
{
    const std::string path = WritePhoto("a.jpg", {CameraSegment(true, tkJpeg)});
    const size_t before = SegmentOf(ScanFile(path), 0xE1)->Data.size();
    const std::vector<int64_t> lengths = TenTurnsAndSaves("a.jpg");
    int64_t largest = 0;
    for (size_t round = 0; round < lengths.size(); ++round) {
        ASSERT_NE(lengths[round], -1) << round;
        largest = std::max(largest, lengths[round]);
    }
    const tJPegStructure saved = ScanFile(path);
    const fx::Bytes& payload = SegmentOf(saved, 0xE1)->Data;
    EXPECT_LE(payload.size(), before + static_cast<size_t>(largest));
    const fx::Bytes black = fx::EncodedPicture(48, 32, 0xFF000000);
    EXPECT_EQ(std::search(payload.begin(), payload.end(), black.begin() + 2, black.end()), payload.end());
}

// The camera samples' EXIF segments on a photo of ours, edited and saved: a crop, a turn and an
// inversion each leave EXIF data that describes the saved picture and everything else as it was;
// ten turns and saves grow the segment by one thumbnail at most.
TEST_F(TSavedMetadata, CameraSamplesEditedAndSaved)
{
    if (!fx::HaveGoexif())
        GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev not installed";
    const std::vector<TCommand> all = EditCommands();
    std::vector<TCommand> commands;
    for (const TCommand& c : all)
        if (std::string(c.Name) == "crop" || std::string(c.Name) == "rotate clockwise" || std::string(c.Name) == "invert")
            commands.push_back(c);
    ASSERT_EQ(commands.size(), 3u);
    int samples = 0, withThumbnail = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fx::GoexifDir() + "/samples")) {
        const fx::Bytes app1 = fx::SegmentOfFile(entry.path().string(), 0xE1);
        if (app1.empty())
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++samples;
        for (const TCommand& command : commands) {
            SCOPED_TRACE(command.Name);
            const std::string path = WritePhoto("sample.jpg", {app1});
            F->Item(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1).SetChecked(true);
            Load("sample.jpg");
            const tJPegStructure original = F->MainImage.JPegStructure;
            tJPegStructure scratch;
            const bool hadThumbnail = LoadExifThumbnail(original, nullptr, scratch);
            withThumbnail += hadThumbnail && &command == &commands[0];
            command.Run();
            F->Click(mi::FILE_SaveImage1);
            ASSERT_FALSE(F->MainImage.Modified);
            // The load turns by 3, 6 and 8 only.
            const uint8_t o = F->Undo.Step().UndoImage.ExifResult.Orientation;
            CheckSaved(path, original, command.Turns || o == oriRotate180 || o == oriRotate90 || o == oriRotate270,
                       false);
            EXPECT_EQ(LoadExifThumbnail(ScanFile(path), nullptr, scratch), hadThumbnail) << "renewed, not dropped";
        }

        const std::string path = WritePhoto("sample.jpg", {app1});
        const size_t before = SegmentOf(ScanFile(path), 0xE1)->Data.size();
        int64_t largest = 0;
        for (const int64_t length : TenTurnsAndSaves("sample.jpg"))
            largest = std::max(largest, length);
        EXPECT_LE(SegmentOf(ScanFile(path), 0xE1)->Data.size(), before + static_cast<size_t>(largest));
    }
    EXPECT_GT(samples, 40);
    EXPECT_GT(withThumbnail, 20);
}

// The inset shows the file's embedded thumbnail: once a save has made it anew, the inset shows the
// new one, not the cut-away picture.
TEST_F(TSavedMetadata, TheInsetShowsTheSavedThumbnail)
{
    if (!F->Marked(mi::VIEW_TOGGLE_ShowEmbeddedThumbnail1))
        F->Click(mi::VIEW_TOGGLE_ShowEmbeddedThumbnail1);
    WritePhoto("a.jpg", {CameraSegment(true, tkJpeg)});
    Load("a.jpg");
    ASSERT_TRUE(F->Image324->isVisible());
    ASSERT_EQ(F->Image324->Bitmap()->Width(), 48);
    ASSERT_EQ(F->Image324->Bitmap()->Pixel(24, 16) & 0xFFFFFF, 0u) << "the file's all black thumbnail";
    EditCommands()[0].Run();  // the crop: a portrait picture
    F->Click(mi::FILE_SaveImage1);
    TBitmap saved;
    tJPegStructure scratch;
    ASSERT_TRUE(LoadExifThumbnail(ScanFile(Folder + "a.jpg"), &saved, scratch));
    ASSERT_LT(saved.Width(), saved.Height());
    EXPECT_EQ(F->Image324->Bitmap()->Width(), saved.Width());
    EXPECT_EQ(F->Image324->Bitmap()->Height(), saved.Height());
    EXPECT_NE(F->Image324->Bitmap()->Pixel(4, 4) & 0xFFFFFF, 0u);
    // Not a check: with PIXTA_SCREENSHOT_DIR set, the window as the user sees it after the save.
    if (const char* dir = std::getenv("PIXTA_SCREENSHOT_DIR")) {
        QCoreApplication::processEvents();
        F->grab().save(QString::fromLocal8Bit(dir) + "/saved-thumbnail-inset.png");
    }
}
