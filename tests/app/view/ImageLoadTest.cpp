// Image loading in the main window: every kind, the failures that must leave the current image
// alone, the reduced JPEG scales, unsaved changes, and what the information field and status bars
// then show.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "../../formats/PngTiffSupport.h"
#include "AppTestUtil.h"
#include "Files.h"
#include "MemoryStats.h"
#include "Raster32.h"
#include "Raster32Layers.h"
#include "TestUtil.h"
#include "WindowControls.h"
#include "pixtaJPegExif.h"
#include "pixtaTools.h"
#include "pngcodec.h"

namespace {

const bool FormatsRegistered = AddTestInitHook([] {
    RegisterPngFormat();
    RegisterJpegFormats();
});

std::vector<uint8_t> Jpeg(int W, int H, uint32_t Colour = 0xFF204080)
{
    std::vector<uint32_t> px(static_cast<size_t>(W) * H, Colour);
    return TJPEGImage::EncodePixels(px.data(), W, H, 90);
}

// A smooth gradient with a little noise: compresses to far fewer bytes than its pixels, and its scan
// data (not its tables) makes up most of the file.
std::vector<uint8_t> PhotoJpeg(int W, int H)
{
    std::vector<uint32_t> px(static_cast<size_t>(W) * H);
    uint32_t seed = 1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t noise = seed >> 29;
            px[static_cast<size_t>(y) * W + x] =
                0xFF000000u | (x * 200 / W + noise) << 16 | (y * 200 / H + noise) << 8 | (100 + noise);
        }
    return TJPEGImage::EncodePixels(px.data(), W, H, 85);
}

// The frame header's size rewritten: the file claims W x H pixels whatever its data holds.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> File, int W, int H)
{
    for (size_t i = 0; i + 9 < File.size(); ++i)
        if (File[i] == 0xFF && File[i + 1] == 0xC0) {
            File[i + 5] = static_cast<uint8_t>(H >> 8);
            File[i + 6] = static_cast<uint8_t>(H);
            File[i + 7] = static_cast<uint8_t>(W >> 8);
            File[i + 8] = static_cast<uint8_t>(W);
            break;
        }
    return File;
}

// A segment inserted after SOI.
std::vector<uint8_t> WithSegment(std::vector<uint8_t> File, uint8_t Code, const std::string& Payload)
{
    std::vector<uint8_t> seg = {0xFF, Code, static_cast<uint8_t>((Payload.size() + 2) >> 8),
                                static_cast<uint8_t>((Payload.size() + 2) & 0xFF)};
    seg.insert(seg.end(), Payload.begin(), Payload.end());
    File.insert(File.begin() + 2, seg.begin(), seg.end());
    return File;
}

void SaveQImage(const std::string& Path, int W, int H, const char* Format, QColor C)
{
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(C);
    ASSERT_TRUE(img.save(QString::fromStdString(Path), Format));
}

class ImageLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        Folder = TFormFixture::AddTrailingSeparator(Fx.Dir.File("img"));
        ::mkdir(Folder.c_str(), 0755);
        TTestForm& f = Fx.Start();
        F = &f;
        for (const TMenuId item : {mi::FILE_SaveImageAs1, mi::IMAGE_Autorotate1, mi::EDIT_ClearUndo1})
            f.Item(item).OnClick = [this, item](TObject*) { Clicks.push_back(item); };
    }
    // The window's own LoadImage (the fixture's form records calls instead).
    void Load(const std::string& Name, int Index = -1) { F->TForm1::LoadImage(Folder, Name, Index); }
    std::string Log() const { return F->Memo2->toPlainText().toStdString(); }
    std::vector<uint32_t> Pixels() const
    {
        TBitmap32* b = F->Image321->Bitmap();
        return std::vector<uint32_t>(b->Bits(), b->Bits() + static_cast<size_t>(b->Width()) * b->Height());
    }

    TFormFixture Fx;
    TTestForm* F = nullptr;
    std::string Folder;
    std::vector<TMenuId> Clicks;
};

}  // namespace

TEST_F(ImageLoad, EveryKindBecomesTheCurrentImage)
{
    WriteFileAtomically(Folder + "a.jpg", WithSegment(Jpeg(64, 48), 0xFE, "hello"));
    SaveQImage(Folder + "b.png", 30, 20, "PNG", QColor(255, 0, 0));
    SaveQImage(Folder + "c.bmp", 12, 10, "BMP", QColor(0, 255, 0));
    struct Case {
        const char* Name;
        int Kind, W, H;
        bool Jpeg;
    } cases[] = {{"a.jpg", ikJpeg, 64, 48, true}, {"b.png", ikPng, 30, 20, false}, {"c.bmp", ikBmp, 12, 10, false}};
    int index = 0;
    for (const Case& c : cases) {
        Clicks.clear();
        F->MainImage.Modified = true;  // both save options are off: dropped without a question
        Load(c.Name, index);
        const tMainImage& m = F->MainImage;
        EXPECT_EQ(m.FileName, c.Name);
        EXPECT_EQ(m.Directory, Folder);
        EXPECT_EQ(m.ImageKind, c.Kind) << c.Name;
        EXPECT_EQ(m.ListIndex, index);
        EXPECT_EQ(F->Image321->property("Tag").toInt(), index);
        EXPECT_FALSE(m.Modified);
        EXPECT_EQ(m.DecodeQuality, 0);
        EXPECT_EQ(m.JPegStructure.Valid, c.Jpeg) << c.Name;
        EXPECT_EQ(F->Image321->Bitmap()->Width(), c.W);
        EXPECT_EQ(F->Image321->Bitmap()->Height(), c.H);
        EXPECT_NE(Log().find("Image File loaded: " + Folder + c.Name), std::string::npos);
        EXPECT_EQ(F->Image321->ScaleMode(), smResize) << "fit, the default view mode";
        std::vector<TMenuId> expected;
        if (c.Jpeg)
            expected.push_back(mi::IMAGE_Autorotate1);
        expected.push_back(mi::EDIT_ClearUndo1);
        EXPECT_EQ(Clicks, expected) << c.Name;
        EXPECT_TRUE(Fx.Prompter.Prompts.empty());
        ++index;
    }
}

TEST_F(ImageLoad, AFileThatFailsLeavesTheCurrentImageRecordAndViewAlone)
{
    SaveQImage(Folder + "good.png", 40, 20, "PNG", QColor(0, 0, 255));
    Load("good.png", 3);
    F->Image321->SetScaleMode(smScale);
    F->Image321->SetScale(2.0f);
    const std::vector<uint32_t> before = Pixels();

    // A JPEG whose segments scan but whose data does not decode (12-bit precision).
    std::vector<uint8_t> twelveBit = Jpeg(32, 32);
    for (size_t i = 0; i + 4 < twelveBit.size(); ++i)
        if (twelveBit[i] == 0xFF && twelveBit[i + 1] == 0xC0) {
            twelveBit[i + 4] = 12;
            break;
        }
    WriteFileAtomically(Folder + "twelve.jpg", twelveBit);
    WriteFileAtomically(Folder + "text.txt", std::string("just text\n").data(), 10);
    SaveQImage(Folder + "png.jpg", 10, 10, "PNG", Qt::red);
    WriteFileAtomically(Folder + "tiny.jpg", std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 0xFF, 0xD9, 0, 0});
    std::vector<uint8_t> png = ReadFileBytes(Folder + "good.png");
    png.resize(png.size() - 20);
    WriteFileAtomically(Folder + "cut.png", png);
    WriteFileAtomically(Folder + "cut.tif", std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0});
    // More pixels than any picture may have (a few hundred bytes claiming 16384 x 16385): refused
    // from its header, before a pixel is allocated.
    WriteFileAtomically(Folder + "huge.jpg", WithFrameSize(Jpeg(32, 32), 16384, 16385));

    for (const char* name : {"twelve.jpg", "text.txt", "png.jpg", "tiny.jpg", "cut.png", "cut.tif", "huge.jpg", "missing.jpg"}) {
        Clicks.clear();
        Load(name, 7);
        const tMainImage& m = F->MainImage;
        EXPECT_EQ(m.FileName, "good.png") << name;
        EXPECT_EQ(m.ListIndex, 3) << name;
        EXPECT_EQ(m.ImageKind, ikPng) << name;
        EXPECT_EQ(Pixels(), before) << name;
        EXPECT_EQ(F->Image321->ScaleMode(), smScale) << name;
        EXPECT_EQ(F->Image321->Scale(), 2.0f) << name;
        EXPECT_TRUE(Clicks.empty()) << name << ": the undo step is the current image's and stays";
        if (std::string(name) != "missing.jpg") {
            EXPECT_NE(Log().find(std::string("Image File not loaded: ") + Folder + name), std::string::npos) << name;
        }
    }
}

// A TIFF page the reader does not decode: the log line keeps the reader's fixed text and adds what
// the page really holds.
TEST_F(ImageLoad, AnUndecodedTiffPageIsLoggedWithItsReason)
{
    using namespace tifftest;
    auto page = [](uint32_t Photometric, std::vector<uint32_t> Bits, uint32_t Bytes, std::vector<TEntry> More) {
        std::vector<TEntry> e{{256, SHORT, {4}},  {257, SHORT, {1}}, {258, SHORT, Bits}, {259, SHORT, {1}},
                              {262, SHORT, {Photometric}}, {273, LONG, {0}}, {278, SHORT, {1}}, {279, LONG, {Bytes}}};
        e.insert(e.end(), More.begin(), More.end());
        return e;
    };
    const struct {
        const char* Name;
        Bytes File;
        const char* Want;
    } cases[] = {
        {"grey2.tif", MakeTiff(false, {TPage{page(1, {2}, 1, {}), {0x1B}}}),
         "(no picture in the file; grey pages of 2 bits per sample are not read (only 1, 4 and 8))"},
        {"palette2.tif", MakeTiff(false, {TPage{page(3, {2}, 1, {{320, SHORT, std::vector<uint32_t>(12)}}), {0x1B}}}),
         "(Out of Memory; palette pages of 2 bits per sample are not read (only 1, 4 and 8))"},
        {"planar.tif", MakeTiff(false, {TPage{page(2, {8, 8, 8}, 12, {{277, SHORT, {3}}, {284, SHORT, {2}}}), Bytes(12, 1)}}),
         "(Error reading Image Data; the page keeps its colour samples in separate planes, which this reader does not read)"},
    };
    SaveQImage(Folder + "good.png", 8, 4, "PNG", QColor(0, 0, 255));
    Load("good.png");
    for (const auto& c : cases) {
        WriteFileAtomically(Folder + c.Name, c.File);
        Load(c.Name);
        EXPECT_EQ(F->MainImage.FileName, "good.png") << c.Name;
        EXPECT_NE(Log().find("Image File not loaded: " + Folder + c.Name + " " + c.Want), std::string::npos)
            << c.Name << "\n" << Log();
    }
}

TEST_F(ImageLoad, AJpegCutShortIsShownAsFarAsItDecodedAndCalledDamaged)
{
    const std::vector<uint8_t> whole = PhotoJpeg(320, 480);
    // Cut inside the scan data: the top of the picture is there, the bottom is not.
    WriteFileAtomically(Folder + "cut.jpg", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
    WriteFileAtomically(Folder + "whole.jpg", whole);
    F->ListBox1->addItem("cut.jpg");

    Load("whole.jpg", 0);
    const uint32_t top = F->Image321->Bitmap()->Pixel(10, 10);
    EXPECT_EQ(F->StatusBar4->SimpleText().find("Damaged"), std::string::npos);

    Load("cut.jpg", 0);
    const tMainImage& m = F->MainImage;
    EXPECT_EQ(m.FileName, "cut.jpg");
    EXPECT_EQ(m.ImageKind, ikJpeg);
    TBitmap32& view = *F->Image321->Bitmap();
    ASSERT_EQ(view.Width(), 320);
    ASSERT_EQ(view.Height(), 480);
    EXPECT_EQ(view.Pixel(10, 10), top) << "what was decoded is shown";
    EXPECT_EQ(view.Pixel(10, 470), 0xFF808080u) << "where the data ended, nothing but grey";
    const std::string status = F->StatusBar4->SimpleText();
    EXPECT_NE(status.find(" *Damaged* cut.jpg"), std::string::npos) << status;
    EXPECT_NE(Log().find("Image File damaged, shown as far as it could be decoded: " + Folder + "cut.jpg ("),
              std::string::npos)
        << Log();

    // The next picture is whole again.
    Load("whole.jpg", 0);
    EXPECT_EQ(F->StatusBar4->SimpleText().find("Damaged"), std::string::npos);
}

TEST_F(ImageLoad, TheStatusBarTellsTheTruthAboutThePictureShown)
{
    const std::vector<uint8_t> whole = PhotoJpeg(320, 480);
    WriteFileAtomically(Folder + "cut.jpg", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
    WriteFileAtomically(Folder + "whole.jpg", whole);
    SaveQImage(Folder + "z.png", 4, 2, "PNG", QColor(0, 0, 255));
    F->RealLoads = true;
    F->Item(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1).SetChecked(false);
    F->Item(mi::OPTIONS_Toggle_ShowThumbnailsImages1).SetChecked(false);
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    F->ChangeDirectory(Folder, true, false);
    ASSERT_EQ(F->ListBox1->count(), 3);
    const auto status = [this] { return F->StatusBar4->SimpleText(); };

    // " *Damaged*" belongs to the load that found the damage: any other picture shown is not.
    F->ContactSheet.SetScreenGrabber([] {
        QImage screen(64, 48, QImage::Format_RGB32);
        screen.fill(Qt::white);
        return screen;
    });
    const std::pair<const char*, TMenuId> others[] = {{"screenshot", mi::EXTRA_Screenshot1},
                                                      {"contact sheet", mi::EXTRAS_CreateContactsheet1}};
    for (const auto& [name, command] : others) {
        SCOPED_TRACE(name);
        Load("cut.jpg", 0);
        ASSERT_NE(status().find(" *Damaged* cut.jpg"), std::string::npos) << status();
        F->Click(command);
        ASSERT_NE(F->MainImage.FileName, "cut.jpg");
        EXPECT_EQ(status().find("Damaged"), std::string::npos) << status();
        // Undo brings the damaged picture back, and with it its mark.
        F->Click(mi::EDIT_Undo1);
        ASSERT_EQ(F->MainImage.FileName, "cut.jpg");
        EXPECT_NE(status().find(" *Damaged* cut.jpg"), std::string::npos) << status();
    }

    // After a save the status bar shows the size of the file now on disk, as the information does.
    F->Settings.loadJpegQuality = 0;
    Load("whole.jpg", 2);
    F->Settings.saveJpegQuality = 20;
    F->Click(mi::FILE_SaveImage1);
    const std::string kb = " " + std::to_string(GetFileSizeBytes(Folder + "whole.jpg") / 1024) + "kB ";
    ASSERT_NE(whole.size() / 1024, GetFileSizeBytes(Folder + "whole.jpg") / 1024) << "the save changed the size";
    EXPECT_NE(status().find(kb), std::string::npos) << status() << " wants" << kb;

    // A photo of the listed folder opened by its name shows its place in the list.
    struct TCase {
        const char* Name;
        std::function<void()> Open;
    };
    const TCase byName[] = {
        {"load by name", [this] { Load("z.png"); }},
        {"drop", [this] { F->HandleDroppedFiles({Folder + "z.png"}); }},
        {"hand-over", [this] { F->HandleRemoteCommandLine(Folder + "z.png\r\n"); }},
        {"open dialog",
         [this] {
             Fx.Prompter.FileAnswers = {Folder + "z.png"};
             F->Click(mi::FILE_OpenImage1);
         }},
    };
    for (const TCase& c : byName) {
        SCOPED_TRACE(c.Name);
        Load("whole.jpg", 2);
        c.Open();
        ASSERT_EQ(F->MainImage.FileName, "z.png");
        EXPECT_EQ(F->MainImage.ListIndex, -1) << "the record still says it came by name";
        EXPECT_EQ(status().rfind("3/3 (", 0), 0u) << status();
    }
    // A file of another folder has no place in this list.
    const std::string elsewhere = TFormFixture::AddTrailingSeparator(Fx.Dir.File("elsewhere"));
    ::mkdir(elsewhere.c_str(), 0755);
    SaveQImage(elsewhere + "z.png", 4, 2, "PNG", QColor(0, 0, 255));
    F->TForm1::LoadImage(elsewhere, "z.png", -1);
    ASSERT_EQ(F->MainImage.Directory, elsewhere);
    EXPECT_EQ(status().rfind("0/3 (", 0), 0u) << status();

    // Named on the command line.
    F = &Fx.Create({Folder + "z.png"});
    F->RealLoads = true;
    F->show();
    F->FormActivate(F);
    ASSERT_EQ(F->MainImage.FileName, "z.png");
    EXPECT_EQ(status().rfind("3/3 (", 0), 0u) << status();
}

// Browsing must not hold two pictures: the new one decodes into the view's own memory (the old
// picture's, when the size is the same), and the old picture's undo copy and overlays are gone
// before the new picture's memory is taken.
TEST_F(ImageLoad, ALoadHoldsOnePictureAtATime)
{
    // The sanitizer's allocator keeps no statistics of the C library's: there, only the reuse of
    // the picture's memory can be seen.
    constexpr bool HeapCounted = !AddressSanitized;
    constexpr int W = 1600, H = 1200;
    constexpr uint64_t PictureBytes = uint64_t{W} * H * 4;
    WriteFileAtomically(Folder + "a.jpg", PhotoJpeg(800, 600));
    WriteFileAtomically(Folder + "b.jpg", PhotoJpeg(W, H));
    WriteFileAtomically(Folder + "c.jpg", PhotoJpeg(W, H));
    Load("a.jpg");
    F->TForm1::IMAGE_RotateCW1Click(F);  // the undo step now holds a copy of the picture
    ASSERT_TRUE(F->Undo.Step().UndoBitmap && !F->Undo.Step().UndoBitmap->Empty());

    TBitmap32& view = *F->Image321->Bitmap();
    const TNotifyEvent viewResize = view.OnResize;
    bool undoHeldAtResize = true;
    view.OnResize = [&](TObject* Sender) {
        undoHeldAtResize = F->Undo.Step().UndoBitmap && !F->Undo.Step().UndoBitmap->Empty();
        if (viewResize)
            viewResize(Sender);
    };
    Load("b.jpg");
    EXPECT_FALSE(undoHeldAtResize) << "the old picture's undo copy is released before the new picture";
    view.OnResize = viewResize;

    // A picture of the same size: the heap, sampled when the decoded picture is announced, has not
    // grown by a second picture.
    const TNotifyEvent viewChange = view.OnChange;
    const uint64_t before = HeapAllocatedBytes();
    uint64_t atChange = 0;
    view.OnChange = [&](TObject* Sender) {
        atChange = std::max(atChange, HeapAllocatedBytes());
        if (viewChange)
            viewChange(Sender);
    };
    const TColor32* bits = view.Bits();
    Load("c.jpg");
    view.OnChange = viewChange;
    EXPECT_EQ(F->MainImage.FileName, "c.jpg");
    EXPECT_EQ(view.Bits(), bits) << "the old picture's memory holds the new one";
    if (!HeapCounted)
        return;
    ASSERT_GT(atChange, 0u);
    EXPECT_LT(atChange - std::min(atChange, before), PictureBytes / 2);
}

// Large pictures that are written whole (a decode, a turn, the undo copy) are backed by huge pages.
// The exposure warnings write only their marks into overlays of the picture's size: those keep small
// pages, where a huge page would make 2 MB resident for every mark.
TEST_F(ImageLoad, OnlyPicturesWrittenWholeAreBackedByHugePages)
{
    if (!KernelTellsHugePageAdvice())
        GTEST_SKIP() << "the kernel has no transparent huge pages";
    F->Settings.loadJpegQuality = 0;
    F->Item(mi::VIEW_TOGGLE_ShowOverExposure1).SetChecked(true);
    F->Item(mi::VIEW_TOGGLE_ShowUnderExposure1).SetChecked(true);
    // Pictures of 11 MB, mid grey with a pure white and a pure black square; of two shapes, so that
    // each load takes new storage.
    struct Case {
        const char* Name;
        int W, H;
    } cases[] = {{"photo.jpg", 2400, 1200}, {"scan.png", 1200, 2400}};
    for (const Case& c : cases) {
        QImage img(c.W, c.H, QImage::Format_RGB32);
        img.fill(qRgb(128, 128, 128));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                img.setPixel(x, y, qRgb(255, 255, 255));
                img.setPixel(c.W - 16 + x, c.H - 16 + y, qRgb(0, 0, 0));
            }
        if (std::string(c.Name).ends_with(".jpg"))
            WriteFileAtomically(Folder + c.Name, TJPEGImage::EncodePixels(reinterpret_cast<const uint32_t*>(img.constBits()),
                                                                          c.W, c.H, 95));
        else
            ASSERT_TRUE(img.save(QString::fromStdString(Folder + c.Name), "PNG"));
    }
    auto expectBacking = [this](const std::string& When) {
        TBitmapLayer* over = F->Exposure.OverExposureLayer();
        TBitmapLayer* under = F->Exposure.UnderExposureLayer();
        ASSERT_TRUE(over && under) << When;
        const TBitmap32& view = *F->Image321->Bitmap();
        auto marks = [](const TBitmap32& Overlay) {
            return std::count_if(Overlay.Bits(), Overlay.Bits() + size_t(Overlay.Width()) * Overlay.Height(),
                                 [](TColor32 P) { return P != 0; });
        };
        EXPECT_GT(marks(*over->Bitmap()), 0) << When;
        EXPECT_GT(marks(*under->Bitmap()), 0) << When;
        EXPECT_EQ(HugePageAdvice(view.Bits()), "hg") << When << ": the picture";
        // Small pages asked for, not merely huge ones left unasked: some kernels give them unasked.
        EXPECT_EQ(HugePageAdvice(over->Bitmap()->Bits()), "nh") << When << ": the over-exposure marks";
        EXPECT_EQ(HugePageAdvice(under->Bitmap()->Bits()), "nh") << When << ": the under-exposure marks";
    };
    for (const Case& c : cases) {
        Load(c.Name);
        ASSERT_EQ(F->Image321->Bitmap()->Width(), c.W) << c.Name;
        expectBacking(c.Name);
    }
    // The turn is built whole in new storage, and the picture before it is kept as the undo copy.
    F->TForm1::IMAGE_RotateCW1Click(F);
    ASSERT_EQ(F->Image321->Bitmap()->Width(), 2400);
    expectBacking("turned");
    ASSERT_TRUE(F->Undo.Step().UndoBitmap && !F->Undo.Step().UndoBitmap->Empty());
    EXPECT_EQ(HugePageAdvice(F->Undo.Step().UndoBitmap->Bits()), "hg") << "the undo copy";
}

TEST_F(ImageLoad, ReducedJpegScalesByLoadQuality)
{
    WriteFileAtomically(Folder + "wide.jpg", Jpeg(4000, 16));
    F->Image321->setFixedWidth(600);
    struct Case {
        int Quality, Width, Recorded;
    } cases[] = {{2, 500, 2}, {1, 1000, 1}, {0, 4000, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(F->Image321->width(), 600);
        F->Settings.loadJpegQuality = c.Quality;
        Load("wide.jpg");
        EXPECT_EQ(F->Image321->Bitmap()->Width(), c.Width) << c.Quality;
        EXPECT_EQ(F->MainImage.DecodeQuality, c.Recorded) << c.Quality;
    }
}

TEST_F(ImageLoad, UnsavedChanges)
{
    SaveQImage(Folder + "a.png", 8, 8, "PNG", Qt::red);
    SaveQImage(Folder + "b.png", 9, 9, "PNG", Qt::green);
    Load("a.png");
    F->Item(mi::OPTIONS_Toggle_ChangesnotSavedWarning1).SetChecked(true);
    // A save that succeeds.
    F->Item(mi::FILE_SaveImageAs1).OnClick = [this](TObject*) {
        Clicks.push_back(mi::FILE_SaveImageAs1);
        F->MainImage.Modified = false;
    };
    struct Case {
        int Answer;
        bool Saves, Loads;
    } cases[] = {{mrCancel, false, false}, {mrNo, false, true}, {mrYes, true, true}};
    for (const Case& c : cases) {
        Load("a.png");
        F->MainImage.Modified = true;
        Clicks.clear();
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.MessageAnswers = {c.Answer};
        Load("b.png");
        ASSERT_EQ(Fx.Prompter.Messages().size(), 1u);
        EXPECT_EQ(Fx.Prompter.Messages()[0], "a.png\n\rSave Changes ?");
        EXPECT_EQ(!Clicks.empty() && Clicks[0] == mi::FILE_SaveImageAs1, c.Saves);
        EXPECT_EQ(F->MainImage.FileName, c.Loads ? "b.png" : "a.png");
    }
    // Auto-save before load saves without a question.
    F->Item(mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1).SetChecked(true);
    F->MainImage.Modified = true;
    Clicks.clear();
    Fx.Prompter.Prompts.clear();
    Load("a.png");
    EXPECT_TRUE(Fx.Prompter.Prompts.empty());
    ASSERT_FALSE(Clicks.empty());
    EXPECT_EQ(Clicks[0], mi::FILE_SaveImageAs1);
}

TEST_F(ImageLoad, InformationFieldAndStatusBars)
{
    SaveQImage(Folder + "big.png", 1600, 1200, "PNG", QColor(10, 10, 10));
    F->ListBox1->addItem("x");
    F->ListBox1->addItem("y");
    Load("big.png", 1);
    const std::string info = F->Label1->text().toStdString();
    EXPECT_NE(info.find("big.png\nDecode: Max.Quality\n\n"), std::string::npos) << info;
    EXPECT_NE(info.find("ImageDim: 1600x1200 px\nAspectR.: 1:0.75\n"), std::string::npos) << info;
    EXPECT_EQ(info.find("Segment"), std::string::npos) << "a PNG has no segment lines";
    const std::string status = F->StatusBar4->SimpleText();
    EXPECT_EQ(status.rfind("2/2 (Max.Quality) ", 0), 0u) << status;
    EXPECT_NE(status.find(" 1600x1200 (1:0.75) big.png"), std::string::npos) << status;
    EXPECT_EQ(F->StatusBar2->SimpleText(), " Fit ");
}

TEST_F(ImageLoad, ANameInAnOldEncodingLeavesTheOtherTextIntact)
{
    std::vector<uint8_t> file = WithSegment(Jpeg(20, 10), 0xFE, "Gr\xC3\xBC\xC3\x9F" "e");
    WriteFileAtomically(Folder + "caf\xE9.jpg", file);
    Load("caf\xE9.jpg");
    const QString info = F->Label1->text();
    EXPECT_TRUE(info.contains(QString::fromLatin1("caf\xE9.jpg\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QString::fromUtf8("+COMMENT Segment:\nGr\xC3\xBC\xC3\x9F" "e"))) << info.toStdString();
}

TEST_F(ImageLoad, AGeneratedPictureIsNoFileOfTheProcessFolder)
{
    // A contact sheet has a name but no folder. A same-named file in whatever folder the program
    // was started from must neither be opened for it nor lend it its date and size.
    const std::string launch = Fx.Dir.File("launch");
    ::mkdir(launch.c_str(), 0755);
    WriteFileAtomically(launch + "/ContactSheet.jpg", WithSegment(Jpeg(64, 48), 0xFE, std::string(5000, 'c')));
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    struct TBack {
        const char* Dir;
        ~TBack() { (void)!::chdir(Dir); }
    } back{old};
    ASSERT_EQ(::chdir(launch.c_str()), 0);

    F->Image321->Bitmap()->SetSize(40, 30);
    F->MainImage.FileName = "ContactSheet.jpg";
    F->MainImage.Directory.clear();
    F->MainImage.ListIndex = -1;
    F->UpdateDisplay(true);
    const std::string info = F->Label1->text().toStdString();
    EXPECT_NE(info.find("ContactSheet.jpg\nDecode: Max.Quality\n\n\nFileSize: *unknown*\n"), std::string::npos) << info;
    const std::string status = F->StatusBar4->SimpleText();
    EXPECT_EQ(status, "0/0 (Max.Quality) 40x30 (1:0.75) ContactSheet.jpg");

    F->TForm1::LoadImage("", "ContactSheet.jpg", -1);
    EXPECT_EQ(F->Image321->Bitmap()->Width(), 40) << "nothing was opened";
    EXPECT_TRUE(F->MainImage.Directory.empty());
}

TEST_F(ImageLoad, TextFromTheFileIsShownAsPlainText)
{
    std::vector<uint8_t> file = WithSegment(Jpeg(20, 10), 0xFE, "<b>bold</b> & <i>x</i>");
    WriteFileAtomically(Folder + "<u>name&amp;.jpg", file);
    Load("<u>name&amp;.jpg");
    EXPECT_EQ(F->Label1->textFormat(), Qt::PlainText);
    const std::string info = F->Label1->text().toStdString();
    EXPECT_NE(info.find("<u>name&amp;.jpg\n"), std::string::npos) << info;
    EXPECT_NE(info.find("+COMMENT Segment:\n<b>bold</b> & <i>x</i>"), std::string::npos) << info;
    EXPECT_NE(info.find("+No EXIF Segment"), std::string::npos) << info;
}

TEST_F(ImageLoad, MiniatureInset)
{
    SaveQImage(Folder + "wide.png", 200, 100, "PNG", QColor(255, 255, 255));
    F->Panel9->show();
    F->Panel9->resize(100, 100);
    F->Item(mi::OPTIONS_Toggle_ShowMiniaturImage1).SetChecked(true);
    Load("wide.png");
    ASSERT_TRUE(F->Image322->isVisibleTo(F->Panel9));
    TBitmap32* mini = F->Image322->Bitmap();
    ASSERT_EQ(mini->Width(), 95);
    ASSERT_EQ(mini->Height(), 95);
    // 95 x 47 from row 24; black above and below.
    EXPECT_EQ(mini->Pixel(47, 23), 0xFF000000u);
    EXPECT_EQ(mini->Pixel(47, 24) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(mini->Pixel(47, 70) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(mini->Pixel(47, 71), 0xFF000000u);
    // Switched off, the miniature is hidden at the next refresh.
    F->Item(mi::OPTIONS_Toggle_ShowMiniaturImage1).SetChecked(false);
    F->UpdateDisplay(true);
    EXPECT_FALSE(F->Image322->isVisibleTo(F->Panel9));
}
