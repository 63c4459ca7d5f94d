// The image commands of the main window and its undo step: turns and flips that leave the EXIF
// orientation value upright (in memory and in the saved file) and turn the embedded thumbnail
// alike, automatic rotation, the other pixel commands, Resize to Thumbnail, and Undo.
#include <QApplication>
#include <QCursor>

#include "EditTestUtil.h"
#include "WindowControls.h"
#include "MenuItems.h"

namespace {

using TEditCommands = TEditFixture;

// Once the pixels are turned or mirrored they stand as the view shows them: the kept orientation
// value becomes 1, so the saved photo reopens as it was shown whether the reader turns photos by
// the value (auto-rotate on) or not.
TEST_F(TEditCommands, TurnsAndFlipsSaveAPhotoThatReopensAsItWasShown)
{
    struct Case {
        int Orientation;
        TMenuId Item;
        bool AutoRotatedAtLoad = false;
    };
    std::vector<Case> cases;
    for (int o : {oriNormal, oriRotate180, oriRotate90, oriRotate270})
        for (const TMenuId item : {mi::IMAGE_RotateCW1, mi::IMAGE_RotateCCW1, mi::IMAGE_Rotate1801, mi::IMAGE_FlipHorizontal1,
                                 mi::IMAGE_FlipVertikal1})
            cases.push_back({o, item});
    cases.push_back({oriFlipHorizontal, mi::IMAGE_RotateCW1});
    cases.push_back({oriTranspose, mi::IMAGE_Rotate1801});
    cases.push_back({oriRotate90, mi::IMAGE_RotateCW1, true});
    cases.push_back({oriRotate270, mi::IMAGE_FlipHorizontal1, true});
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    // The mean difference per channel of two pictures of one size (the saved one went through JPEG).
    auto meanDifference = [](const std::vector<uint32_t>& A, const std::vector<uint32_t>& B) {
        int64_t sum = 0;
        for (size_t i = 0; i < A.size(); ++i)
            for (int shift : {0, 8, 16})
                sum += std::abs(static_cast<int>(A[i] >> shift & 0xFF) - static_cast<int>(B[i] >> shift & 0xFF));
        return A.empty() ? 0.0 : static_cast<double>(sum) / (3.0 * static_cast<double>(A.size()));
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Orientation) + " " + MenuItemName(c.Item) + (c.AutoRotatedAtLoad ? " after auto-rotate" : ""));
        const std::string name = "r" + std::to_string(n++) + ".jpg";
        WriteJpeg(name, c.Orientation);
        F->Item(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1).SetChecked(c.AutoRotatedAtLoad);
        Load(name);
        ASSERT_EQ(F->MainImage.ExifResult.Orientation, c.AutoRotatedAtLoad ? oriNormal : c.Orientation);
        const tJPegStructure before = F->MainImage.JPegStructure;
        F->Click(c.Item);
        EXPECT_EQ(F->MainImage.ExifResult.Orientation, oriNormal);
        EXPECT_EQ(F->MainImage.ExifResult.Make, "Maker") << "the other values are read again";
        EXPECT_TRUE(F->MainImage.Modified);
        EXPECT_TRUE(F->Undo.Step().UndoAvailable);
        const int w = View().Width(), h = View().Height();
        const std::vector<uint32_t> shown = PixelsOf(View());

        F->Click(mi::FILE_SaveImage1);
        EXPECT_FALSE(F->MainImage.Modified);
        EXPECT_EQ(OrientationInFile(Folder + name), oriNormal);
        tJPegStructure saved;
        const fx::Bytes bytes = ReadFileBytes(Folder + name);
        ASSERT_TRUE(ScanJpegBytes(bytes.data(), bytes.size(), true, saved));
        for (uint8_t code : {0xED, 0xFE}) {
            ASSERT_NE(SegmentOf(saved, code), nullptr) << int(code);
            EXPECT_EQ(SegmentOf(saved, code)->Data, SegmentOf(before, code)->Data) << int(code);
        }
        ASSERT_NE(SegmentOf(saved, 0xE1), nullptr);
        EXPECT_EQ(SegmentOf(saved, 0xE1)->Data.size(), SegmentOf(before, 0xE1)->Data.size());

        for (const bool autoRotate : {true, false}) {
            SCOPED_TRACE(autoRotate ? "reopened with auto-rotate" : "reopened without auto-rotate");
            F->Item(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1).SetChecked(autoRotate);
            Load(name);
            ASSERT_EQ(View().Width(), w);
            ASSERT_EQ(View().Height(), h);
            EXPECT_LT(meanDifference(PixelsOf(View()), shown), 24.0);
        }
    }
}

// ---- The embedded thumbnail turns with the picture ----

// W x H in four quadrants, red and blue over green and white, so that every turn and flip shows.
fx::Bytes Quadrants(int W, int H)
{
    const std::vector<uint32_t> px = fx::QuadrantPixels(W, H);
    return TJPEGImage::EncodePixels(px.data(), W, H, 95);
}

// The colours at the four corners (top left, top right, bottom left, bottom right) as letters.
std::string Corners(const TBitmap32& B)
{
    if (B.Width() < 4 || B.Height() < 4)
        return "empty";
    std::string out;
    for (const auto& [x, y] : {std::pair{1, 1}, {B.Width() - 2, 1}, {1, B.Height() - 2}, {B.Width() - 2, B.Height() - 2}}) {
        const uint32_t p = B.Pixel(x, y);
        const bool r = (p >> 16 & 0xFF) > 128, g = (p >> 8 & 0xFF) > 128, b = (p & 0xFF) > 128;
        out += r && g && b ? 'W' : r && !g && !b ? 'R' : g && !r && !b ? 'G' : b && !r && !g ? 'B' : '?';
    }
    return out;
}

class TEmbeddedThumbnail : public TEditFixture {
protected:
    static constexpr int W = 64, H = 32;

    // The EXIF segment of a camera photo: Make and the orientation value in IFD0, Thumbnail in
    // IFD1; a maker note behind the thumbnail when one is given.
    static fx::Bytes Payload(int Orientation, const fx::Bytes& Thumbnail, const fx::Bytes& MakerNote = {})
    {
        std::vector<fx::TEntry> ifd0 = {fx::Ascii(tagMake, "Maker"), fx::Short(tagOrientation, Orientation)};
        std::vector<fx::TIfd> ifds = {
            fx::TIfd{ifd0, 1},
            fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, Thumbnail),
                      fx::Long(tagThumbnailLength, static_cast<int64_t>(Thumbnail.size()))}}};
        if (!MakerNote.empty()) {
            ifds[0].Entries.push_back(fx::Pointer(tagExifOffset, 2));
            ifds.push_back(fx::TIfd{{fx::Undefined(tagMakerNote, MakerNote)}});
        }
        return fx::TExifWriter(true).Payload(ifds);
    }
    // A W x H photo whose thumbnail is the same picture at half size.
    std::string WritePhoto(const std::string& Name, const fx::Bytes& Payload)
    {
        WriteFileAtomically(Folder + Name, fx::Graft(Quadrants(W, H), {fx::Seg(0xE1, Payload), IptcSegment(), CommentSegment()}));
        return Folder + Name;
    }
    // The embedded thumbnail of a structure; empty when it has none that decodes.
    static std::unique_ptr<TBitmap32> ThumbnailOf(const tJPegStructure& S)
    {
        auto thumbnail = std::make_unique<TBitmap32>();
        tJPegStructure scratch;
        if (!LoadExifThumbnail(S, thumbnail.get(), scratch))
            thumbnail->SetSize(0, 0);
        return thumbnail;
    }
    static tJPegStructure ScanFile(const std::string& Path)
    {
        tJPegStructure s;
        const fx::Bytes b = ReadFileBytes(Path);
        EXPECT_TRUE(ScanJpegBytes(b.data(), b.size(), true, s));
        return s;
    }
};

// File managers, cameras and the viewer's own inset show the embedded thumbnail: after a turn or a
// flip (by command or by the load's auto-rotation) the saved file's thumbnail stands as its picture
// does, and Undo brings the old one back with the old pixels.
TEST_F(TEmbeddedThumbnail, TurnsAndFlipsTurnTheThumbnailAlike)
{
    struct Case {
        int Orientation;
        TMenuId Item;  // IMAGE_Autorotate1 with AtLoad: the load turns
        bool AtLoad = false;
        bool MakerNote = false;
    };
    const Case cases[] = {
        {oriNormal, mi::IMAGE_RotateCW1},         {oriNormal, mi::IMAGE_RotateCCW1},
        {oriNormal, mi::IMAGE_Rotate1801},        {oriNormal, mi::IMAGE_FlipHorizontal1},
        {oriNormal, mi::IMAGE_FlipVertikal1},     {oriRotate180, mi::IMAGE_Autorotate1},
        {oriRotate90, mi::IMAGE_Autorotate1},     {oriRotate270, mi::IMAGE_Autorotate1},
        {oriRotate90, mi::IMAGE_RotateCCW1},      {oriRotate180, mi::IMAGE_Autorotate1, true},
        {oriRotate90, mi::IMAGE_Autorotate1, true}, {oriRotate270, mi::IMAGE_Autorotate1, true},
        {oriNormal, mi::IMAGE_RotateCW1, false, true},
        {oriRotate90, mi::IMAGE_Autorotate1, true, true},
    };
    const fx::Bytes makerNote = fx::Cat({fx::Bytes(6, 0), fx::Str("vendor data behind the thumbnail")});
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Orientation) + " " + MenuItemName(c.Item) + (c.AtLoad ? " at load" : "") +
                     (c.MakerNote ? " with a maker note behind" : ""));
        const std::string name = "t" + std::to_string(n++) + ".jpg";
        const std::string path = WritePhoto(name, Payload(c.Orientation, Quadrants(W / 2, H / 2), c.MakerNote ? makerNote : fx::Bytes{}));
        ASSERT_EQ(Corners(*ThumbnailOf(ScanFile(path))), "RBGW") << "the fixture";
        const tExifTags original = fx::TagsOf(ScanFile(path));
        F->Item(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1).SetChecked(c.AtLoad);
        Load(name);
        if (!c.AtLoad) {
            ASSERT_EQ(Corners(View()), "RBGW");
            const tJPegStructure before = F->MainImage.JPegStructure;
            F->Click(c.Item);
            F->Click(mi::EDIT_Undo1);
            EXPECT_EQ(SegmentOf(F->MainImage.JPegStructure, 0xE1)->Data, SegmentOf(before, 0xE1)->Data);
            EXPECT_EQ(Corners(*ThumbnailOf(F->MainImage.JPegStructure)), "RBGW");
            F->Click(c.Item);
        }
        ASSERT_TRUE(F->MainImage.Modified);
        F->Click(mi::FILE_SaveImage1);

        F->Item(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1).SetChecked(false);
        Load(name);
        ASSERT_EQ(F->MainImage.ExifResult.Orientation, oriNormal);
        EXPECT_EQ(F->MainImage.ExifResult.Make, "Maker");
        const std::string shown = Corners(View());
        EXPECT_NE(shown, "RBGW") << "the picture turned";
        const tJPegStructure saved = ScanFile(Folder + name);
        const std::unique_ptr<TBitmap32> thumbnail = ThumbnailOf(saved);
        EXPECT_EQ(thumbnail->Width(), View().Width() / 2);
        EXPECT_EQ(thumbnail->Height(), View().Height() / 2);
        EXPECT_EQ(Corners(*thumbnail), shown);
        if (c.MakerNote) {
            const tExifTags tags = fx::TagsOf(saved);
            const tExifTag* note = fx::FindTag(tags, tagMakerNote);
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->Value, fx::FindTag(original, tagMakerNote)->Value);
        }
    }
}

// Readers differ in which EXIF segment's thumbnail they show: each one turns.
TEST_F(TEmbeddedThumbnail, EverySegmentsThumbnailTurns)
{
    const fx::Bytes first = Payload(oriRotate90, Quadrants(W / 2, H / 2));
    const fx::Bytes second = Payload(oriRotate90, Quadrants(W / 4, H / 4));
    const std::string path = Folder + "two.jpg";
    WriteFileAtomically(path, fx::Graft(Quadrants(W, H), {fx::Seg(0xE1, first), fx::Seg(0xE1, second)}));
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    Load("two.jpg");
    F->Click(mi::IMAGE_Autorotate1);
    F->Click(mi::FILE_SaveImage1);
    Load("two.jpg");
    const std::string shown = Corners(View());
    ASSERT_EQ(shown, "GRWB");
    const tJPegStructure saved = ScanFile(path);
    std::vector<std::string> thumbnails;
    for (const tJPegStructure& one : fx::App1Segments(saved)) {
        const std::unique_ptr<TBitmap32> t = ThumbnailOf(one);
        thumbnails.push_back(std::to_string(t->Width()) + "x" + std::to_string(t->Height()) + " " + Corners(*t));
    }
    EXPECT_EQ(thumbnails, (std::vector<std::string>{"16x32 GRWB", "8x16 GRWB"}));
}

// A thumbnail that cannot be turned with the picture would be kept the wrong way round: it goes,
// the rest of the EXIF data stays, and Undo brings it back.
TEST_F(TEmbeddedThumbnail, OneThatCannotBeTurnedIsRemoved)
{
    const fx::Bytes thumbnail = Quadrants(W / 2, H / 2);
    // A maker note behind the thumbnail that leaves too little room to append the turned one.
    const size_t bare = Payload(oriNormal, thumbnail, fx::Bytes(8, 0)).size() - 8;
    const fx::Bytes fullNote(65533 - bare - thumbnail.size() / 2, 0);
    struct {
        const char* What;
        fx::Bytes Payload;
        bool MakerNote;
    } cases[] = {
        {"the segment is too full", Payload(oriNormal, thumbnail, fullNote), true},
        {"the thumbnail does not decode", Payload(oriNormal, fx::Bytes(300, 0x41)), false},
    };
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_LE(c.Payload.size(), 65533u);
        const tExifTags original = fx::TagsOf(ScanFile(WritePhoto("full.jpg", c.Payload)));
        Load("full.jpg");
        const tJPegStructure before = F->MainImage.JPegStructure;
        F->Click(mi::IMAGE_RotateCW1);
        F->Click(mi::EDIT_Undo1);
        EXPECT_EQ(SegmentOf(F->MainImage.JPegStructure, 0xE1)->Data, SegmentOf(before, 0xE1)->Data);
        F->Click(mi::IMAGE_RotateCW1);
        F->Click(mi::FILE_SaveImage1);

        const tJPegStructure saved = ScanFile(Folder + "full.jpg");
        tJPegStructure scratch;
        EXPECT_FALSE(LoadExifThumbnail(saved, nullptr, scratch));
        const tExifTags tags = fx::TagsOf(saved);
        EXPECT_EQ(fx::FindTag(tags, tagThumbnailOffset), nullptr) << "IFD1 is unlinked";
        const tExifTag* make = fx::FindTag(tags, tagMake);
        ASSERT_NE(make, nullptr);
        EXPECT_EQ(std::get<std::string>(make->Value), "Maker");
        if (c.MakerNote) {
            const tExifTag* note = fx::FindTag(tags, tagMakerNote);
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->Value, fx::FindTag(original, tagMakerNote)->Value);
        }
    }
}

TEST_F(TEditCommands, FourClockwiseTurnsReturnThePixelsAndKeepTheValueUpright)
{
    WriteJpeg("a.jpg", oriNormal);
    Load("a.jpg");
    const std::vector<uint32_t> start = PixelsOf(View());
    std::vector<int> visited;
    for (int i = 0; i < 4; ++i) {
        F->Click(mi::IMAGE_RotateCW1);
        visited.push_back(F->MainImage.ExifResult.Orientation);
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(PixelsOf(View()), start);
    // Clockwise the left half comes on top.
    F->Click(mi::IMAGE_RotateCW1);
    EXPECT_GT(View().Pixel(4, 2) >> 16 & 0xFF, 200u);
    EXPECT_GT(View().Pixel(4, 13) & 0xFF, 200u);
}

TEST_F(TEditCommands, WithoutAnExifSegmentOnlyThePixelsTurn)
{
    WriteJpeg("plain.jpg", -1);
    WritePng("p.png", std::vector<QRgb>(30 * 20, qRgb(1, 2, 3)), 30, 20);
    for (const char* name : {"plain.jpg", "p.png"}) {
        SCOPED_TRACE(name);
        Load(name);
        const tJPegStructure before = F->MainImage.JPegStructure;
        const int w = View().Width(), h = View().Height();
        F->Click(mi::IMAGE_RotateCCW1);
        EXPECT_EQ(View().Width(), h);
        EXPECT_EQ(View().Height(), w);
        // The image status bar follows the turned size.
        const std::string status = F->StatusBar4->SimpleText();
        EXPECT_NE(status.find(" " + std::to_string(h) + "x" + std::to_string(w) + " "), std::string::npos) << status;
        EXPECT_TRUE(F->MainImage.Modified);
        EXPECT_EQ(F->MainImage.JPegStructure.Markers.size(), before.Markers.size());
        for (size_t i = 0; i < before.Markers.size(); ++i)
            EXPECT_EQ(F->MainImage.JPegStructure.Markers[i].Data, before.Markers[i].Data);
        EXPECT_FALSE(F->MainImage.ExifResult.ExifValid);
    }
}

TEST_F(TEditCommands, RotateByExifTurnsOnlyForThreeSixAndEight)
{
    int& half = CountClicks(mi::IMAGE_Rotate1801);
    int& cw = CountClicks(mi::IMAGE_RotateCW1);
    int& ccw = CountClicks(mi::IMAGE_RotateCCW1);
    struct Case {
        int Orientation, Half, Cw, Ccw;
    };
    const Case cases[] = {{3, 1, 0, 0}, {6, 0, 1, 0}, {8, 0, 0, 1}, {1, 0, 0, 0}, {2, 0, 0, 0},
                          {4, 0, 0, 0}, {5, 0, 0, 0}, {7, 0, 0, 0}, {-1, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Orientation);
        half = cw = ccw = 0;
        WriteJpeg("o.jpg", c.Orientation);
        Load("o.jpg");
        F->Click(mi::IMAGE_Autorotate1);
        EXPECT_EQ(half, c.Half);
        EXPECT_EQ(cw, c.Cw);
        EXPECT_EQ(ccw, c.Ccw);
        EXPECT_EQ(F->MainImage.Modified, c.Half + c.Cw + c.Ccw > 0);
    }
    // A PNG has no JPEG structure to read the value from.
    half = cw = ccw = 0;
    WritePng("p.png", std::vector<QRgb>(4, qRgb(9, 9, 9)), 2, 2);
    Load("p.png");
    F->Click(mi::IMAGE_Autorotate1);
    EXPECT_EQ(half + cw + ccw, 0);
}

TEST_F(TEditCommands, LoadingWithAutoRotateTurnsThePhotoUprightAndLeavesNoUndo)
{
    F->Item(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1).SetChecked(true);
    WriteJpeg("six.jpg", oriRotate90);
    Load("six.jpg");
    EXPECT_EQ(View().Width(), 8);
    EXPECT_EQ(View().Height(), 16);
    EXPECT_EQ(F->MainImage.ExifResult.Orientation, oriNormal);
    EXPECT_TRUE(F->MainImage.Modified);
    EXPECT_FALSE(F->Undo.Step().UndoAvailable);
    EXPECT_FALSE(F->Item(mi::EDIT_Undo1).Enabled());
    EXPECT_TRUE(F->isEnabled());
}

// A photo that auto-rotation turns is decoded turned: the view's storage is taken once, at the
// turned size, and the pixels are those of the plain decode turned; the record is as the turn
// command leaves it.
TEST_F(TEditCommands, AutoRotationAtLoadTurnsWhileDecodingIntoOneBlock)
{
    F->Item(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1).SetChecked(true);
    struct Case {
        int Orientation, After;
        void (TBitmap32::*Turn)(TBitmap32*);
    } cases[] = {{6, 1, &TBitmap32::Rotate90}, {3, 1, &TBitmap32::Rotate180}, {8, 1, &TBitmap32::Rotate270}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Orientation);
        const std::string path = WriteJpeg("t.jpg", c.Orientation, 48, 32);
        TBitmap32 expected;
        {
            TJPEGImage jpeg;
            jpeg.LoadFromFile(path);
            expected.Assign(&jpeg);
            (expected.*c.Turn)(nullptr);
        }
        TBitmap32& view = View();
        const TNotifyEvent viewResize = view.OnResize;
        std::vector<std::string> sizes;
        view.OnResize = [&](TObject* Sender) {
            sizes.push_back(std::to_string(view.Width()) + "x" + std::to_string(view.Height()));
            if (viewResize)
                viewResize(Sender);
        };
        view.SetSize(1, 1);  // so that every size the load takes shows
        sizes.clear();
        Load("t.jpg");
        view.OnResize = viewResize;
        EXPECT_EQ(sizes, (std::vector<std::string>{std::to_string(expected.Width()) + "x" +
                                                    std::to_string(expected.Height())}));
        EXPECT_EQ(PixelsOf(view), PixelsOf(expected));
        EXPECT_EQ(F->MainImage.ExifResult.Orientation, c.After);
        EXPECT_TRUE(F->MainImage.Modified);
        EXPECT_FALSE(F->Undo.Step().UndoAvailable);
    }
    // A turn command that does not run leaves the picture as the file has it.
    int& cw = CountClicks(mi::IMAGE_RotateCW1);
    F->Item(mi::IMAGE_RotateCW1).OnClick = [&cw](TObject*) { ++cw; };
    const std::string path = WriteJpeg("s.jpg", oriRotate90, 48, 32);
    TBitmap32 stored;
    {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(path);
        stored.Assign(&jpeg);
    }
    Load("s.jpg");
    EXPECT_EQ(cw, 1);
    EXPECT_EQ(PixelsOf(View()), PixelsOf(stored));
    EXPECT_EQ(View().Width(), 48);
    EXPECT_FALSE(F->MainImage.Modified);
}

TEST_F(TEditCommands, UndoRestoresPixelsAndRecordThenEmptiesTheStep)
{
    EXPECT_FALSE(F->Item(mi::EDIT_Undo1).Enabled()) << "empty after start-up";
    WriteJpeg("u.jpg", oriRotate90);
    Load("u.jpg");
    const std::vector<uint32_t> pixels = PixelsOf(View());
    const std::vector<uint8_t> app1 = SegmentOf(F->MainImage.JPegStructure, 0xE1)->Data;
    F->Click(mi::IMAGE_RotateCW1);
    ASSERT_EQ(F->MainImage.ExifResult.Orientation, oriNormal);
    EXPECT_TRUE(F->Item(mi::EDIT_Undo1).Enabled());
    EXPECT_EQ(F->Item(mi::EDIT_Undo1).Caption(), "Undo");
    EXPECT_FALSE(F->Item(mi::EDIT_Redo1).Enabled());
    EXPECT_EQ(PixelsOf(*F->Undo.Step().UndoBitmap), pixels);

    F->Click(mi::EDIT_Undo1);
    EXPECT_EQ(View().Width(), 16);
    EXPECT_EQ(PixelsOf(View()), pixels);
    EXPECT_EQ(F->MainImage.ExifResult.Orientation, oriRotate90);
    EXPECT_EQ(SegmentOf(F->MainImage.JPegStructure, 0xE1)->Data, app1);
    EXPECT_FALSE(F->MainImage.Modified);
    EXPECT_EQ(F->MainImage.FileName, "u.jpg");
    EXPECT_FALSE(F->Undo.Step().UndoAvailable);
    EXPECT_TRUE(F->Undo.Step().UndoBitmap->Empty());
    EXPECT_EQ(F->Undo.Step().UndoImage.ImageKind, ikNone);
    EXPECT_FALSE(F->Item(mi::EDIT_Undo1).Enabled());
    EXPECT_TRUE(F->isEnabled());

    // A second Undo has nothing to restore, even when run directly.
    F->Click(mi::IMAGE_FlipHorizontal1);
    F->MainImage.Modified = true;
    F->EDIT_Undo1Click(F);
    F->Click(mi::IMAGE_RotateCW1);
    const std::vector<uint32_t> turned = PixelsOf(View());
    F->EDIT_ClearUndo1Click(F);
    F->EDIT_Undo1Click(F);
    EXPECT_EQ(PixelsOf(View()), turned);
    EXPECT_TRUE(F->MainImage.Modified);
}

TEST_F(TEditCommands, UndoAfterASaveOverTheSnapshotsFileLeavesTheImageModified)
{
    // The file on disk then holds the change: the restored picture differs from it and must not be
    // dropped as if it were saved. A save under another name leaves the snapshot's file as it was.
    struct Case {
        const char* SaveAs;  // nullptr: Save under the image's own name
        bool ModifiedAfterUndo;
    };
    const Case cases[] = {{nullptr, true}, {"b.png", false}};
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.SaveAs ? c.SaveAs : "Save");
        WriteJpeg("u.jpg", oriNormal);
        Load("u.jpg");
        F->Click(mi::IMAGE_RotateCW1);
        if (c.SaveAs) {
            Fx.Prompter.FileAnswers = {Folder + c.SaveAs};
            F->Click(mi::FILE_SaveImageAs1);
        } else {
            F->Click(mi::FILE_SaveImage1);
        }
        ASSERT_FALSE(F->MainImage.Modified);
        F->Click(mi::EDIT_Undo1);
        EXPECT_EQ(F->MainImage.FileName, "u.jpg");
        EXPECT_EQ(View().Width(), 16);
        EXPECT_EQ(F->MainImage.Modified, c.ModifiedAfterUndo);
    }
}

TEST_F(TEditCommands, PixelCommandsOnAnEmptyViewChangeNothingAndTakeNoSnapshot)
{
    int& snapshots = CountClicks(mi::EDIT_AddToUNDO1);
    ASSERT_TRUE(View().Empty());
    for (const TMenuId item : {mi::IMAGE_RotateCCW1, mi::IMAGE_RotateCW1, mi::IMAGE_Rotate1801, mi::IMAGE_Autorotate1,
                             mi::IMAGE_FlipHorizontal1, mi::IMAGE_FlipVertikal1, mi::IMAGE_Invert1, mi::IMAGE_Greyscale1,
                             mi::IMAGE_Sepia1}) {
        F->Click(item);
        EXPECT_EQ(snapshots, 0) << item;
        EXPECT_TRUE(View().Empty()) << item;
        EXPECT_FALSE(F->MainImage.Modified) << item;
        EXPECT_TRUE(F->isEnabled()) << item;
    }
}

TEST_F(TEditCommands, PixelCommandsChangeTheBitmapUnderItsLockAfterASnapshot)
{
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), grey = qRgb(128, 128, 128);
    WritePng("q.png", {red, green, blue, grey}, 2, 2);
    F->Settings.effect_sepia_depth = 25;
    struct Case {
        TMenuId Item;
        std::vector<uint32_t> Expected;  // nothing: every pixel grey
    };
    const Case cases[] = {
        {mi::IMAGE_FlipHorizontal1, {0xFF00FF00, 0xFFFF0000, 0xFF808080, 0xFF0000FF}},
        {mi::IMAGE_FlipVertikal1, {0xFF0000FF, 0xFF808080, 0xFFFF0000, 0xFF00FF00}},
        {mi::IMAGE_Invert1, {0x0000FFFF, 0x00FF00FF, 0x00FFFF00, 0x007F7F7F}},
        {mi::IMAGE_Rotate1801, {0xFF808080, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000}},
        {mi::IMAGE_Greyscale1, {}},
        {mi::IMAGE_Sepia1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Item);
        Load("q.png");
        const std::vector<uint32_t> before = PixelsOf(View());
        std::vector<int> locks;
        View().OnAreaChanged = [this, &locks](TObject*, const TRect&) { locks.push_back(View().LockCount()); };
        F->Click(c.Item);
        View().OnAreaChanged = nullptr;
        ASSERT_FALSE(locks.empty());
        EXPECT_GT(locks.front(), 0) << "the change runs under the bitmap's lock";
        EXPECT_EQ(View().LockCount(), 0);
        const std::vector<uint32_t> after = PixelsOf(View());
        if (!c.Expected.empty()) {
            EXPECT_EQ(after, c.Expected);
        } else {
            for (uint32_t p : after) {
                const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                if (c.Item == mi::IMAGE_Greyscale1) {
                    EXPECT_TRUE(r == g && g == b) << std::hex << p;
                } else {
                    EXPECT_EQ(r, std::min(b + 50, 255u)) << std::hex << p;
                    EXPECT_EQ(g, std::min(b + 25, 255u)) << std::hex << p;
                }
            }
            EXPECT_EQ(after[3], c.Item == mi::IMAGE_Greyscale1 ? 0xFF808080u : 0xFFB29980u);
        }
        EXPECT_TRUE(F->MainImage.Modified);
        EXPECT_TRUE(F->Undo.Step().UndoAvailable);
        EXPECT_EQ(PixelsOf(*F->Undo.Step().UndoBitmap), before);
        EXPECT_FALSE(F->Undo.Step().UndoImage.Modified);
        EXPECT_TRUE(F->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(TEditCommands, ResizeToThumbnailLetterboxesIntoTheFrame)
{
    WritePng("t.png", std::vector<QRgb>(300 * 400, qRgb(200, 0, 0)), 300, 400);
    Load("t.png");
    F->Image321->SetScaleMode(smNormal);
    F->Click(mi::IMAGE_SUBMENU_ResizetoThumbnail1);
    ASSERT_EQ(View().Width(), 160);
    ASSERT_EQ(View().Height(), 160);
    EXPECT_EQ(View().Pixel(19, 80), 0xFF111111u);
    EXPECT_EQ(View().Pixel(20, 80), 0xFFC80000u);
    EXPECT_EQ(View().Pixel(139, 80), 0xFFC80000u);
    EXPECT_EQ(View().Pixel(140, 80), 0xFF111111u);
    EXPECT_TRUE(F->MainImage.Modified);
    EXPECT_EQ(F->Undo.Step().UndoBitmap->Width(), 300);
    EXPECT_EQ(F->Image321->ScaleMode(), smResize) << "the default view mode again";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Unpadded, the frame leaves the picture as it is, and the command still counts as a change.
    F->Click(mi::EDIT_Undo1);
    F->Settings.thumbnail_padded = false;
    F->Click(mi::IMAGE_SUBMENU_ResizetoThumbnail1);
    EXPECT_EQ(View().Width(), 300);
    EXPECT_TRUE(F->MainImage.Modified);
    EXPECT_TRUE(F->Undo.Step().UndoAvailable);
}

}  // namespace
