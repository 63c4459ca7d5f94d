// External applications and the lossless rotation: the argument vectors built from a parameter
// template (shell characters and blanks stay inside one argument), programs that are missing or
// unset, a stub program that records what it was started with, and jpegtran turning files upright
// (and failing without touching them).
#include <algorithm>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sys/stat.h>
#include "LibjpegEncode.h"

#include "../formats/PhoneFixtures.h"
#include "EditTestUtil.h"
#include "ExternalPrograms.h"
#include "Processes.h"

namespace {

TEST(ExternalApplicationArguments, TheTemplateIsSplitOnceAndTheFirstPlaceholderTakesThePath)
{
    struct Case {
        const char* Template;
        std::string Path;
        std::vector<std::string> Want;
    };
    const std::string odd = "/p/a b $(id) `x` 'q\" ;|&.jpg";
    const Case cases[] = {
        {"%1", "/p/a b.jpg", {"/p/a b.jpg"}},
        {"%1 %1", "/p/a.jpg", {"/p/a.jpg", "%1"}},
        {"-x %1", "/p/a.jpg", {"-x", "/p/a.jpg"}},
        {"shimgvw.dll,ImageView_Fullscreen %1", "/Pics/a.jpg", {"shimgvw.dll,ImageView_Fullscreen", "/Pics/a.jpg"}},
        {"--file=%1 -v", "/p/a.jpg", {"--file=/p/a.jpg", "-v"}},
        {"\"%1\"", "/p/a.jpg", {"/p/a.jpg"}},
        {"%1", odd, {odd}},
        {"-fullscreen", "/p/a.jpg", {"-fullscreen"}},
        {"-x %1", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExternalApplicationArguments(c.Template, c.Path), c.Want) << c.Template << " " << c.Path;
}

TEST(JpegtranArguments, EachOrientationGetsTheTransformThatUndoesIt)
{
    const std::pair<int, std::vector<std::string>> cases[] = {
        {1, {}},
        {2, {"-flip", "horizontal"}},
        {3, {"-rotate", "180"}},
        {4, {"-flip", "vertical"}},
        {5, {"-transpose"}},
        {6, {"-rotate", "90"}},
        {7, {"-transverse"}},
        {8, {"-rotate", "270"}},
        {0, {}},
        {9, {}},
    };
    for (const auto& [orientation, want] : cases)
        EXPECT_EQ(JpegtranTransform(orientation), want) << orientation;
    EXPECT_EQ(JpegtranArguments(6, "/p/a b.jpg"),
              (std::vector<std::string>{"-copy", "none", "-trim", "-rotate", "90", "/p/a b.jpg"}));
}

class TExternalCommands : public TEditFixture {
protected:
    // A program that writes each argument it was given on a line of "<its name>.args".
    std::string WriteStub(const std::string& Name, const std::string& Body = {})
    {
        const std::string path = Fx.ProgramDir + Name;
        const std::string script = Body.empty() ? "#!/bin/sh\n"
                                                  "out=\"$0.args\"\n"
                                                  ": > \"$out.part\"\n"
                                                  "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                                                  "mv \"$out.part\" \"$out\"\n"
                                                : Body;
        WriteFileAtomically(path, script.data(), script.size());
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // The arguments the stub recorded, once the detached program has recorded them.
    static std::vector<std::string> RecordedArgs(const std::string& Stub)
    {
        WaitUntil([&Stub] { return FileExists(Stub + ".args"); });
        std::vector<std::string> args;
        if (!FileExists(Stub + ".args"))
            return {"<not started>"};
        const std::vector<uint8_t> b = ReadFileBytes(Stub + ".args");
        std::string line;
        for (uint8_t c : b) {
            if (c == '\n') {
                args.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        }
        return args;
    }
    std::string LastMessage() const { return Fx.Prompter.Messages().empty() ? std::string() : Fx.Prompter.Messages().back(); }
    std::string Log() const { return F->Memo2->toPlainText().toStdString(); }
    void SelectOnly(const std::vector<std::string>& Names)
    {
        F->ListBox1->clearSelection();
        for (int i = 0; i < F->ListBox1->count(); ++i)
            for (const std::string& n : Names)
                if (F->ListEntryName(i) == n)
                    F->ListBox1->item(i)->setSelected(true);
    }
};

TEST_F(TExternalCommands, AnApplicationGetsThePathAsOneArgumentWhateverItHolds)
{
    const std::string name = "a b $(touch pwned) `id` 'q\".jpg";
    WriteJpeg(name, 1);
    Load(name);
    ASSERT_EQ(F->MainImage.FileName, name);
    const std::string stub = WriteStub("viewer");
    F->Settings.externalapplication_file[2] = stub;
    F->Settings.externalapplication_param[2] = "-s %1 %1";
    F->Click(mi::EXTERNAL_Extern3);
    EXPECT_EQ(RecordedArgs(stub), (std::vector<std::string>{"-s", Folder + name, "%1"}));
    EXPECT_FALSE(FileExists(Folder + "pwned"));
    EXPECT_FALSE(FileExists(Fx.ProgramDir + "pwned"));
    EXPECT_TRUE(Fx.Prompter.Messages().empty());
}

// File names are bytes on disk; one in an old 8-bit encoding is no valid UTF-8 text.
const std::string LatinName = "caf\xE9 \xFF.jpg";

TEST_F(TExternalCommands, AnApplicationGetsANameThatIsNoTextByteForByte)
{
    WriteJpeg(LatinName, 1);
    Load(LatinName);
    ASSERT_EQ(F->MainImage.FileName, LatinName);
    const std::string stub = WriteStub("viewer");
    F->Settings.externalapplication_file[1] = stub;
    F->Settings.externalapplication_param[1] = "--open=%1";
    F->Click(mi::EXTERNAL_Extern2);
    EXPECT_EQ(RecordedArgs(stub), std::vector<std::string>{"--open=" + Folder + LatinName});
    EXPECT_TRUE(Fx.Prompter.Messages().empty());
}

TEST_F(TExternalCommands, WithoutAFileOnDiskTheApplicationStartsWithoutArguments)
{
    WritePng("p.png", {qRgb(1, 2, 3)}, 1, 1);
    F->ChangeDirectory(Folder, true, false);
    F->Click(mi::EXTRAS_CreateContactsheet1);
    ASSERT_EQ(F->MainImage.FileName, "ContactSheet.jpg");
    // A relative program is found beside the program, not in the process's current folder.
    WriteStub("tools-viewer");
    F->Settings.externalapplication_file[0] = "tools-viewer";
    F->Settings.externalapplication_param[0] = "%1";
    F->Click(mi::EXTERNAL_Extern1);
    EXPECT_EQ(LastMessage(), "External Application\n\r\n\rProgram not found: tools-viewer") << "a bare name is looked up on the path";
    F->Settings.externalapplication_file[0] = "./tools-viewer";
    F->Click(mi::EXTERNAL_Extern1);
    EXPECT_EQ(RecordedArgs(Fx.ProgramDir + "tools-viewer"), std::vector<std::string>{});
}

TEST_F(TExternalCommands, MissingOrUnsetProgramsAreReportedClearly)
{
    WriteJpeg("a.jpg", oriNormal);
    Load("a.jpg");
    struct Case {
        std::string Program;
        std::string Message;
    };
    const Case cases[] = {
        {"", "External Application\n\r\n\rNo Program is set for this Application."},
        {"rundll32.exe", "External Application\n\r\n\rProgram not found: rundll32.exe"},
        {"/no/such/viewer", "External Application\n\r\n\rProgram not found: /no/such/viewer"},
    };
    for (const Case& c : cases) {
        F->Settings.externalapplication_file[4] = c.Program;
        F->Click(mi::EXTERNAL_Extern5);
        EXPECT_EQ(LastMessage(), c.Message) << c.Program;
        EXPECT_EQ(Fx.Prompter.Prompts.back().DlgType, mtError);
    }
}

TEST_F(TExternalCommands, TheFifthApplicationOpensTheDesktopsViewerAndAStoredProgramIsKept)
{
    WriteJpeg("a.jpg", oriNormal);
    Load("a.jpg");
    ::mkdir((Fx.ProgramDir + "path").c_str(), 0755);
    const std::string opener = WriteStub("path/xdg-open");
    // A search path with a folder of the test's own in front.
    const TScopedEnv path("PATH", Fx.ProgramDir + "path:" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
    F->ResetSettings();
    EXPECT_EQ(F->Item(mi::EXTERNAL_Extern5).Caption(), "&5 Extern: System Image Viewer");
    F->Click(mi::EXTERNAL_Extern5);
    EXPECT_EQ(RecordedArgs(opener), std::vector<std::string>{Folder + "a.jpg"});
    EXPECT_TRUE(Fx.Prompter.Messages().empty());

    // A settings file written for another system keeps its program, which is reported missing.
    const std::string ini = "[Form4_Options]\nexternalapplication5_name=WinXP ImageViewer\n"
                            "externalapplication5_file=rundll32.exe\n"
                            "externalapplication5_param=shimgvw.dll,ImageView_Fullscreen %1\n";
    WriteFileAtomically(Fx.Settings(), ini.data(), ini.size());
    F->LoadSettings();
    EXPECT_EQ(F->Settings.externalapplication_file[4], "rundll32.exe");
    EXPECT_EQ(F->Settings.externalapplication_param[4], "shimgvw.dll,ImageView_Fullscreen %1");
    F->Click(mi::EXTERNAL_Extern5);
    EXPECT_EQ(LastMessage(), "External Application\n\r\n\rProgram not found: rundll32.exe");
}

class TLosslessRotation : public TExternalCommands {
protected:
    void SetUp() override
    {
        TExternalCommands::SetUp();
        ASSERT_FALSE(FindProgram("jpegtran", "/").empty()) << "jpegtran comes with libjpeg-turbo-progs (scripts/install-deps test)";
    }
};

TEST_F(TLosslessRotation, SelectedFilesTurnUprightWithTheirSegmentsOthersStayByteForByte)
{
    WriteJpeg("a.jpg", oriRotate90, 32, 16);  // left half red, right half blue
    WriteJpeg("b.jpg", oriNormal, 32, 16);
    WriteJpeg("c.jpg", oriRotate90, 32, 16);
    WriteJpeg("d.jpg", oriRotate90, 37, 21);  // not whole blocks: the partial edge blocks are trimmed
    F->ChangeDirectory(Folder, true, false);
    const fx::Bytes b = ReadFileBytes(Folder + "b.jpg"), c = ReadFileBytes(Folder + "c.jpg");
    ::chmod((Folder + "a.jpg").c_str(), 0640);
    SelectOnly({"a.jpg", "b.jpg", "d.jpg"});
    F->Click(mi::RotateLosslessbyEXIF1);

    TBitmap32 turned;
    tJPegStructure s;
    ASSERT_TRUE(ReadJpegFile(Folder + "a.jpg", 0, &turned, s));
    ASSERT_EQ(turned.Width(), 16);
    ASSERT_EQ(turned.Height(), 32);
    // A quarter turn clockwise: the left (red) half is on top now.
    EXPECT_GT((turned.Pixel(8, 4) >> 16) & 0xFF, 200u);
    EXPECT_GT(turned.Pixel(8, 28) & 0xFF, 200u);
    EXPECT_EQ(OrientationInFile(Folder + "a.jpg"), oriNormal);
    EXPECT_NE(SegmentOf(s, 0xED), nullptr);
    EXPECT_NE(SegmentOf(s, 0xFE), nullptr);
    struct stat st {};
    ASSERT_EQ(::stat((Folder + "a.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    EXPECT_EQ(ReadFileBytes(Folder + "b.jpg"), b);
    EXPECT_EQ(ReadFileBytes(Folder + "c.jpg"), c);
    const std::string log = Log();
    EXPECT_NE(log.find("LOSSLESS ROTATE ALL SELECTED FILES (BY EXIF-INFORMATION)"), std::string::npos);
    EXPECT_NE(log.find(" -copy none -trim -rotate 90 " + Folder + "a.jpg errorcode:0"), std::string::npos) << log;
    EXPECT_NE(log.find("Rotated: a.jpg"), std::string::npos);
    EXPECT_NE(log.find("Not Rotated: b.jpg (Orientation 1)"), std::string::npos);
    EXPECT_NE(log.find("2 Files Rotated, 0 failed."), std::string::npos) << log;
    tJPegStructure d;
    ASSERT_TRUE(ReadJpegFile(Folder + "d.jpg", 0, &turned, d));
    EXPECT_EQ(OrientationInFile(Folder + "d.jpg"), oriNormal);
    EXPECT_GT(turned.Width(), 21 - 16);
    EXPECT_LE(turned.Width(), 21);
    EXPECT_GT(turned.Height(), 37 - 16);
    EXPECT_LE(turned.Height(), 37);
}

TEST_F(TLosslessRotation, AFileWhoseNameIsNoTextIsTurned)
{
    WriteJpeg(LatinName, 6, 32, 16);
    F->ChangeDirectory(Folder, true, false);
    // The tool records what it was given and then does its work.
    const std::string tool = WriteStub("jpegtran-recording", "#!/bin/sh\n"
                                                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                                                             "exec jpegtran \"$@\"\n");
    F->External.SetLosslessRotateTool(tool);
    SelectOnly({LatinName});
    F->Click(mi::RotateLosslessbyEXIF1);
    EXPECT_EQ(RecordedArgs(tool), (std::vector<std::string>{"-copy", "none", "-trim", "-rotate", "90", Folder + LatinName}));
    EXPECT_NE(Log().find("1 File Rotated, 0 failed."), std::string::npos) << Log();
    EXPECT_EQ(OrientationInFile(Folder + LatinName), oriNormal);
    TBitmap32 turned;
    tJPegStructure s;
    ASSERT_TRUE(ReadJpegFile(Folder + LatinName, 0, &turned, s));
    EXPECT_EQ(turned.Width(), 16);
    EXPECT_EQ(turned.Height(), 32);
}

TEST_F(TLosslessRotation, TheWindowKeepsRunningWhileTheToolWorksAndEscEndsTheRunAfterTheCurrentFile)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        WriteJpeg(name, 6, 32, 16);
    F->ChangeDirectory(Folder, true, false);
    const fx::Bytes b = ReadFileBytes(Folder + "b.jpg"), c = ReadFileBytes(Folder + "c.jpg");
    SelectOnly({"a.jpg", "b.jpg", "c.jpg"});
    // The tool waits for a sign that the window's thread still runs (at most a minute, the test's
    // patience), then does its work.
    const std::string tool = WriteStub("jpegtran-waiting", "#!/bin/sh\n"
                                                           ": > \"$0.started\"\n"
                                                           "i=0\n"
                                                           "while [ ! -e \"$0.go\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                                                           "if [ -e \"$0.go\" ]; then echo released; else echo waited; fi >> \"$0.log\"\n"
                                                           "exec jpegtran \"$@\"\n");
    F->External.SetLosslessRotateTool(tool);

    // A timer of the window's thread: once the tool runs, Esc (the window is disabled meanwhile),
    // then the sign the tool waits for.
    bool disabledWhileRunning = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!FileExists(tool + ".started") || FileExists(tool + ".go"))
            return;
        disabledWhileRunning = !F->isEnabled();
        QTest::keyClick(F, Qt::Key_Escape);
        Fx.Touch(tool + ".go");
    });
    timer.start();
    F->Click(mi::RotateLosslessbyEXIF1);
    timer.stop();

    const std::vector<uint8_t> log = ReadFileBytes(tool + ".log");
    EXPECT_EQ(std::string(log.begin(), log.end()), "released\n") << "the tool ran once, while the window's thread went on";
    EXPECT_TRUE(disabledWhileRunning);
    EXPECT_TRUE(F->isEnabled());
    EXPECT_FALSE(F->AbortRequested);
    EXPECT_EQ(OrientationInFile(Folder + "a.jpg"), oriNormal) << "the file under way is finished";
    EXPECT_EQ(ReadFileBytes(Folder + "b.jpg"), b);
    EXPECT_EQ(ReadFileBytes(Folder + "c.jpg"), c);
    EXPECT_NE(Log().find("Rotated: a.jpg\nAbnormal Termination.\n1 File Rotated, 0 failed."), std::string::npos) << Log();
}

// A motion photo turned by the tool: nothing follows the turned picture's end, and its XMP names
// no video any more; the rest of the XMP stays byte for byte.
TEST_F(TLosslessRotation, NothingFollowsTheTurnedPicturesEndNorIsItNamed)
{
    const fx::Bytes video = fx::Mp4Video(2000);
    for (const fx::TMotionForm form : {fx::mfOld, fx::mfNew}) {
        SCOPED_TRACE(form);
        const fx::TPhoneXmp xmp = fx::MotionPhotoXmp(form, fx::xsAttributes, video.size());
        WriteFileAtomically(Folder + "m.jpg", fx::Cat({fx::Graft(TwoHalves(32, 16), {ExifSegment(oriRotate90),
                                                                                      fx::Seg(0xE1, fx::XmpPayload(xmp.Packet()))}),
                                                       video}));
        F->ChangeDirectory(Folder, true, false);
        SelectOnly({"m.jpg"});
        F->Click(mi::RotateLosslessbyEXIF1);
        ASSERT_EQ(OrientationInFile(Folder + "m.jpg"), oriNormal) << Log();
        const fx::Bytes saved = ReadFileBytes(Folder + "m.jpg");
        EXPECT_EQ(fx::Find(saved, video), std::string::npos);
        EXPECT_TRUE(BytesAfterEnd(fx::Scan(saved)).empty());
        EXPECT_EQ(fx::XmpPacketOf(saved), xmp.WithoutNames());
    }
}

TEST_F(TLosslessRotation, TheEmbeddedThumbnailIsTurnedWithThePictureOrDroppedWhenItCannotBe)
{
    const fx::Bytes picture = TwoHalves(32, 16);
    fx::Bytes broken = picture;
    broken.resize(broken.size() / 2);
    struct Case {
        const char* What;
        bool Intel;
        const fx::Bytes& Thumb;
        fx::Bytes Tail;  // data behind the thumbnail, which a longer thumbnail must not overwrite
        bool Kept;
    };
    const Case cases[] = {
        {"at the end of its segment", false, picture, {}, true},
        {"in Intel byte order", true, picture, {}, true},
        {"with other data behind it", false, picture, fx::Bytes(40, 7), true},
        {"cut off", false, broken, {}, false},
    };
    for (const Case& c : cases) {
        const fx::Bytes exif = fx::TExifWriter(c.Intel).Payload(
            {fx::TIfd{{fx::Short(tagOrientation, oriRotate90)}, 1},
             fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, c.Thumb),
                       fx::Long(tagThumbnailLength, static_cast<int64_t>(c.Thumb.size()))}}},
            c.Tail);
        WriteFileAtomically(Folder + "cam.jpg", fx::Graft(TwoHalves(64, 32), {fx::Seg(0xE1, exif)}));
        F->ChangeDirectory(Folder, true, false);
        SelectOnly({"cam.jpg"});
        F->ClearLog();
        F->Click(mi::RotateLosslessbyEXIF1);
        ASSERT_NE(Log().find("Rotated: cam.jpg"), std::string::npos) << c.What << "\n" << Log();
        EXPECT_EQ(OrientationInFile(Folder + "cam.jpg"), oriNormal) << c.What;

        tJPegStructure s, t;
        ASSERT_TRUE(ReadJpegFile(Folder + "cam.jpg", 0, nullptr, s));
        TBitmap32 small;
        ASSERT_EQ(LoadExifThumbnail(s, &small, t), c.Kept) << c.What;
        if (!c.Kept) {
            EXPECT_EQ(fx::FindTag(fx::TagsOf(s), tagThumbnailLength), nullptr) << c.What << ": dropped, not kept unturned";
            continue;
        }
        if (!c.Tail.empty()) {
            const fx::Bytes& payload = SegmentOf(s, 0xE1)->Data;
            EXPECT_NE(std::search(payload.begin(), payload.end(), c.Tail.begin(), c.Tail.end()), payload.end()) << c.What;
        }
        ASSERT_EQ(small.Width(), 16);
        ASSERT_EQ(small.Height(), 32);
        EXPECT_GT((small.Pixel(8, 4) >> 16) & 0xFF, 200u);  // the red half is on top, as in the picture
        EXPECT_GT(small.Pixel(8, 28) & 0xFF, 200u);
    }
}

// A file with two EXIF segments (as some tools write them): each one's thumbnail turns, and each
// one's orientation and stored size describe the turned picture.
TEST_F(TLosslessRotation, EveryExifSegmentDescribesTheTurnedPicture)
{
    const fx::Bytes thumb = TwoHalves(32, 16);
    const auto segment = [&](bool Intel) {
        return fx::Seg(0xE1, fx::TExifWriter(Intel).Payload(
                                 {fx::TIfd{{fx::Short(tagOrientation, oriRotate90), fx::Pointer(tagExifOffset, 2)}, 1},
                                  fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, thumb),
                                            fx::Long(tagThumbnailLength, static_cast<int64_t>(thumb.size()))}},
                                  fx::TIfd{{fx::Long(tagPixelXDimension, 64), fx::Short(tagPixelYDimension, 32)}}}));
    };
    WriteFileAtomically(Folder + "cam.jpg", fx::Graft(TwoHalves(64, 32), {segment(false), segment(true)}));
    F->ChangeDirectory(Folder, true, false);
    SelectOnly({"cam.jpg"});
    F->Click(mi::RotateLosslessbyEXIF1);
    ASSERT_NE(Log().find("Rotated: cam.jpg"), std::string::npos) << Log();

    tJPegStructure s;
    ASSERT_TRUE(ReadJpegFile(Folder + "cam.jpg", 0, nullptr, s));
    const std::vector<tJPegStructure> segments = fx::App1Segments(s, true);
    ASSERT_EQ(segments.size(), 2u);
    for (size_t i = 0; i < segments.size(); ++i) {
        const tExifTags tags = fx::TagsOf(segments[i]);
        const auto value = [&](uint16_t Tag) {
            const tExifTag* t = fx::FindTag(tags, Tag);
            return t && std::holds_alternative<int64_t>(t->Value) ? std::get<int64_t>(t->Value) : -1;
        };
        EXPECT_EQ(value(tagOrientation), oriNormal) << "segment " << i;
        EXPECT_EQ(value(tagPixelXDimension), 32) << "segment " << i;
        EXPECT_EQ(value(tagPixelYDimension), 64) << "segment " << i;
        tJPegStructure t;
        TBitmap32 small;
        ASSERT_TRUE(LoadExifThumbnail(segments[i], &small, t)) << "segment " << i;
        ASSERT_EQ(small.Width(), 16) << "segment " << i;
        ASSERT_EQ(small.Height(), 32) << "segment " << i;
        EXPECT_GT((small.Pixel(8, 4) >> 16) & 0xFF, 200u) << "segment " << i;  // the red half on top
        EXPECT_GT(small.Pixel(8, 28) & 0xFF, 200u) << "segment " << i;
    }
}

// W x H pixels in the four quadrant colours encoded with the luma sampling factors HSamp x VSamp
// (1x1: 4:4:4, 2x1: 4:2:2, 2x2: 4:2:0; chroma 1x1), as camera thumbnails come: the block grid a
// lossless turn works on is 8 pixels times these factors. With Rgb, the samples are stored as RGB
// rather than YCbCr, which an Adobe segment of transform 0 tells.
fx::Bytes SampledQuadrants(int W, int H, int HSamp, int VSamp, bool Rgb = false)
{
    const std::vector<uint32_t> px = fx::QuadrantPixels(W, H);
    return EncodeWithLibjpeg(
        W, H, 3, JCS_RGB,
        [&](jpeg_compress_struct& c) {
            if (Rgb)
                jpeg_set_colorspace(&c, JCS_RGB);
            c.write_JFIF_header = FALSE;
            c.comp_info[0].h_samp_factor = HSamp;
            c.comp_info[0].v_samp_factor = VSamp;
            for (int i = 1; i < 3; ++i)
                c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
        },
        [&](int Row, uint8_t* Samples) {
            for (int x = 0; x < W; ++x) {
                const uint32_t p = px[static_cast<size_t>(Row) * W + x];
                Samples[x * 3] = static_cast<uint8_t>(p >> 16);
                Samples[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
                Samples[x * 3 + 2] = static_cast<uint8_t>(p);
            }
        });
}

// The quadrant colour of fx::QuadrantPixels a decoded pixel shows (0 red, 1 blue, 2 green,
// 3 white), and the one a W x H picture of them has at X, Y.
int QuadrantShown(uint32_t P)
{
    const int r = (P >> 16) & 0xFF, g = (P >> 8) & 0xFF, b = P & 0xFF;
    const int colours[4][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < 4; ++i) {
        const int d = (r - colours[i][0]) * (r - colours[i][0]) + (g - colours[i][1]) * (g - colours[i][1]) +
                      (b - colours[i][2]) * (b - colours[i][2]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}
int QuadrantAt(int X, int Y, int W, int H) { return (Y < H / 2 ? 0 : 2) + (X < W / 2 ? 0 : 1); }

// Where the pixel X, Y of a W x H picture lands when the picture is turned upright from EXIF
// orientation Orientation.
std::pair<int, int> TurnedPoint(int X, int Y, int W, int H, int Orientation)
{
    switch (Orientation) {
    case oriFlipHorizontal: return {W - 1 - X, Y};
    case oriRotate180: return {W - 1 - X, H - 1 - Y};
    case oriFlipVertical: return {X, H - 1 - Y};
    case oriTranspose: return {Y, X};
    case oriRotate90: return {H - 1 - Y, X};
    case oriTransverse: return {H - 1 - Y, W - 1 - X};
    case oriRotate270: return {Y, W - 1 - X};
    default: return {X, Y};
    }
}

// Empty when Turned is the whole W x H quadrant picture turned upright from Orientation: the size
// transposed where the turn does, and each corner pixel and each quadrant's middle where the turn
// puts it. Otherwise what differs.
std::string NotWholeTurn(const TBitmap32& Turned, int W, int H, int Orientation)
{
    const bool transposed = Orientation >= oriTranspose;
    const int wantW = transposed ? H : W, wantH = transposed ? W : H;
    if (Turned.Width() != wantW || Turned.Height() != wantH)
        return "size " + std::to_string(Turned.Width()) + "x" + std::to_string(Turned.Height()) + ", not " +
               std::to_string(wantW) + "x" + std::to_string(wantH);
    const std::pair<int, int> points[] = {{0, 0},         {W - 1, 0},         {0, H - 1},         {W - 1, H - 1},
                                          {W / 4, H / 4}, {3 * W / 4, H / 4}, {W / 4, 3 * H / 4}, {3 * W / 4, 3 * H / 4}};
    std::string wrong;
    for (const auto& [x, y] : points) {
        const auto [tx, ty] = TurnedPoint(x, y, W, H, Orientation);
        if (QuadrantShown(Turned.Pixel(tx, ty)) != QuadrantAt(x, y, W, H))
            wrong += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
    return wrong.empty() ? std::string() : "wrong colour where source pixels" + wrong + " went";
}

// One EXIF segment as a camera writes it: IFD0 with the orientation, a description of its own and
// a pointer to the EXIF sub-IFD holding the picture's size, IFD1 with the JPEG thumbnail.
fx::Bytes CameraSegment(int Orientation, const fx::Bytes& Thumb, const std::string& Description, int W, int H)
{
    return fx::Seg(0xE1, fx::TExifWriter(false).Payload(
                             {fx::TIfd{{fx::Ascii(tagImageDescription, Description), fx::Short(tagOrientation, Orientation),
                                        fx::Pointer(tagExifOffset, 2)},
                                       1},
                              fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, Thumb),
                                        fx::Long(tagThumbnailLength, static_cast<int64_t>(Thumb.size()))}},
                              fx::TIfd{{fx::Long(tagPixelXDimension, W), fx::Short(tagPixelYDimension, H)}}}));
}

struct TThumbSize {
    int W, H;
};

// The thumbnail of one EXIF segment, decoded into Small; false when it has none.
bool ThumbnailOf(const tJPegStructure& Segment, TBitmap32& Small)
{
    tJPegStructure t;
    return LoadExifThumbnail(Segment, &Small, t);
}

// A thumbnail keeps every row and column through a lossless turn, also when its sides are no
// multiple of the block grid (8 pixels times the sampling factor), which the picture's own turn
// trims: it goes on showing the whole picture at its shape.
TEST_F(TLosslessRotation, TheThumbnailTurnsWholeWhateverItsSizeAndSampling)
{
    struct Tool {
        const char* What;
        std::string Path;
    };
    // The second turns pictures but refuses every lossless turn of a whole thumbnail, as it does
    // where the thumbnail's sides are not whole blocks.
    const Tool tools[] = {
        {"jpegtran", FindProgram("jpegtran", "/")},
        {"jpegtran refusing perfect turns", WriteStub("jpegtran-imperfect", "#!/bin/sh\n"
                                                                           "for a; do [ \"$a\" = -perfect ] && exit 1; done\n"
                                                                           "exec jpegtran \"$@\"\n")},
    };
    const TThumbSize sizes[] = {{160, 120}, {68, 46}, {112, 160}};
    struct Sampling {
        const char* Name;
        int H, V;
    };
    const Sampling samplings[] = {{"4:2:0", 2, 2}, {"4:2:2", 2, 1}, {"4:4:4", 1, 1}};
    const std::string path = Folder + "cam.jpg";
    for (const Tool& tool : tools)
        for (const TThumbSize& size : sizes)
            for (const Sampling& sampling : samplings) {
                const fx::Bytes thumb = SampledQuadrants(size.W, size.H, sampling.H, sampling.V);
                for (int orientation = oriFlipHorizontal; orientation <= oriRotate270; ++orientation) {
                    const std::string what = std::string(tool.What) + ": " + std::to_string(size.W) + "x" +
                                             std::to_string(size.H) + " " + sampling.Name + ", orientation " +
                                             std::to_string(orientation);
                    WriteFileAtomically(path, fx::Graft(TwoHalves(64, 48), {CameraSegment(orientation, thumb, "cam", 64, 48)}));
                    const TLosslessResult r = RotateJpegLosslessly(path, tool.Path);
                    ASSERT_EQ(r.Outcome, loRotated) << what << ": " << r.Detail;
                    tJPegStructure s;
                    ASSERT_TRUE(ReadJpegFile(path, 0, nullptr, s)) << what;
                    TBitmap32 small;
                    ASSERT_TRUE(ThumbnailOf(s, small)) << what << ": the thumbnail was dropped";
                    EXPECT_EQ(NotWholeTurn(small, size.W, size.H, orientation), "") << what;
                }
            }
}

// Some files carry thousands of EXIF segments (written by a tool, or crafted), each with a
// thumbnail: each distinct one is turned once, and past a few distinct ones they go, so that such a
// file costs a few tool runs rather than one per segment. Every segment keeps its own tags and
// describes the turned picture.
TEST_F(TLosslessRotation, EachDistinctThumbnailIsTurnedOnceHoweverManySegmentsCarryIt)
{
    // The tool notes each run, then does its work.
    const std::string tool = WriteStub("jpegtran-counting", "#!/bin/sh\n"
                                                            "echo run >> \"$0.runs\"\n"
                                                            "exec jpegtran \"$@\"\n");
    struct Case {
        const char* What;
        int Segments;
        int Distinct;  // thumbnails of different sizes, in turn
        bool WholeBlocks;
        int MaxRuns;
    };
    const Case cases[] = {
        {"one thumbnail of whole blocks", 300, 1, true, 2},
        {"one thumbnail of partial blocks", 300, 1, false, 2},
        {"many different thumbnails", 60, 30, false, 5},
    };
    const std::string path = Folder + "many.jpg";
    for (const Case& c : cases) {
        std::vector<fx::Bytes> thumbs;
        std::vector<TThumbSize> thumbSizes;
        for (int i = 0; i < c.Distinct; ++i) {
            const int w = c.WholeBlocks ? 112 : 68 + 2 * i, h = c.WholeBlocks ? 160 : 46;
            thumbs.push_back(SampledQuadrants(w, h, 2, 2));
            thumbSizes.push_back({w, h});
        }
        fx::Bytes segments;
        for (int i = 0; i < c.Segments; ++i) {
            const fx::Bytes seg = CameraSegment(oriRotate90, thumbs[i % c.Distinct], "segment " + std::to_string(i), 64, 48);
            segments.insert(segments.end(), seg.begin(), seg.end());
        }
        WriteFileAtomically(path, fx::Graft(TwoHalves(64, 48), {segments}));
        tJPegStructure before;
        ASSERT_TRUE(ReadJpegFile(path, 0, nullptr, before));
        const std::vector<tJPegStructure> was = fx::App1Segments(before, true);
        ASSERT_EQ(was.size(), static_cast<size_t>(c.Segments)) << c.What;
        std::remove((tool + ".runs").c_str());

        const TLosslessResult r = RotateJpegLosslessly(path, tool);
        ASSERT_EQ(r.Outcome, loRotated) << c.What << ": " << r.Detail;
        const fx::Bytes runs = ReadFileBytes(tool + ".runs");
        EXPECT_LE(std::count(runs.begin(), runs.end(), '\n'), c.MaxRuns) << c.What;

        tJPegStructure after;
        ASSERT_TRUE(ReadJpegFile(path, 0, nullptr, after));
        const std::vector<tJPegStructure> is = fx::App1Segments(after, true);
        ASSERT_EQ(is.size(), was.size()) << c.What;
        int kept = 0;
        std::set<std::pair<int, int>> keptSizes;
        for (size_t i = 0; i < is.size(); ++i) {
            const std::string where = std::string(c.What) + ", segment " + std::to_string(i);
            // Every tag stays as it was but the orientation, the size and where the thumbnail lies.
            const auto values = [](const tJPegStructure& S) {
                std::vector<std::string> v;
                for (const tExifTag& t : fx::TagsOf(S).Tags)
                    if (t.Group.rfind("IFD1", 0) != 0 && t.Tag != tagOrientation && t.Tag != tagPixelXDimension &&
                        t.Tag != tagPixelYDimension)
                        v.push_back(t.Group + " " + std::to_string(t.Tag) + " " + fx::ValueText(t.Value));
                return v;
            };
            EXPECT_EQ(values(is[i]), values(was[i])) << where;
            const tExifTags tags = fx::TagsOf(is[i]);
            const auto value = [&](uint16_t Tag) {
                const tExifTag* t = fx::FindTag(tags, Tag);
                return t && std::holds_alternative<int64_t>(t->Value) ? std::get<int64_t>(t->Value) : -1;
            };
            EXPECT_EQ(value(tagOrientation), oriNormal) << where;
            EXPECT_EQ(value(tagPixelXDimension), 48) << where;
            EXPECT_EQ(value(tagPixelYDimension), 64) << where;
            TBitmap32 small;
            if (!ThumbnailOf(is[i], small)) {
                EXPECT_EQ(fx::FindTag(tags, tagThumbnailLength), nullptr) << where << ": dropped, not kept unturned";
                continue;
            }
            // None is left showing the picture as it stood.
            const TThumbSize s = thumbSizes[i % c.Distinct];
            EXPECT_EQ(NotWholeTurn(small, s.W, s.H, oriRotate90), "") << where;
            ++kept;
            keptSizes.insert({s.W, s.H});
        }
        EXPECT_GE(kept, c.Distinct == 1 ? c.Segments : 4) << c.What;
        EXPECT_LE(keptSizes.size(), 4u) << c.What;
    }
}

// The tool is asked for the turned pixels alone: the file keeps its own segments, every byte as it
// was but the orientation, the stored size and the thumbnail, whatever the tool copies or adds (a
// JFIF segment, sizes rewritten in the EXIF data) or leaves out.
TEST_F(TLosslessRotation, TheFileKeepsItsOwnSegmentsWhateverTheToolCopies)
{
    const fx::Bytes thumb = SampledQuadrants(40, 20, 2, 2);
    const fx::Bytes icc = fx::Seg(0xE2, fx::Str(std::string("ICC_PROFILE\0\1\1profile", 22)));
    const fx::Bytes source = fx::Graft(SampledQuadrants(32, 16, 2, 2), {CameraSegment(oriRotate270, thumb, "cam", 32, 16), icc,
                                                                       IptcSegment(), CommentSegment()});
    const std::string path = Folder + "a.jpg";

    // The file turned with all its segments but the IPTC one, as a tool that keeps only some hands it back.
    const std::string withoutIptc = Fx.ProgramDir + "without-iptc.jpg";
    {
        WriteFileAtomically(path, source);
        const std::string turned = fx::RunProgram(FindProgram("jpegtran", "/"),
                                                  {"-copy", "all", "-rotate", "270", QString::fromStdString(path)});
        const fx::Bytes whole(turned.begin(), turned.end()), iptc = IptcSegment();
        const auto at = std::search(whole.begin(), whole.end(), iptc.begin(), iptc.end());
        ASSERT_NE(at, whole.end());
        fx::Bytes without(whole.begin(), at);
        without.insert(without.end(), at + static_cast<ptrdiff_t>(iptc.size()), whole.end());
        WriteFileAtomically(withoutIptc, without);
    }
    const std::string last = "#!/bin/sh\nfor a; do last=\"$a\"; done\n";
    struct Case {
        const char* What;
        std::string Tool;
    };
    const Case cases[] = {
        {"jpegtran", FindProgram("jpegtran", "/")},
        {"a tool that copies every segment", WriteStub("jpegtran-all", last + "exec jpegtran -copy all -rotate 270 \"$last\"\n")},
        {"a tool that drops the EXIF data", WriteStub("jpegtran-comments", last + "exec jpegtran -rotate 270 \"$last\"\n")},
        {"a tool that drops one segment", WriteStub("jpegtran-some", "#!/bin/sh\nexec cat '" + withoutIptc + "'\n")},
    };
    tJPegStructure was;
    ASSERT_TRUE(ScanJpegBytes(source.data(), source.size(), true, was));
    const tJPegStructure wasExif = fx::App1Segments(was, true).at(0);
    const auto applicationSegments = [](const tJPegStructure& S) {
        std::vector<const tmarker*> v;
        for (const tmarker& m : S.Markers)
            if (m.Code == 0xFE || (m.Code >= 0xE0 && m.Code <= 0xEF))
                v.push_back(&m);
        return v;
    };
    for (const Case& c : cases) {
        WriteFileAtomically(path, source);
        const TLosslessResult r = RotateJpegLosslessly(path, c.Tool);
        ASSERT_EQ(r.Outcome, loRotated) << c.What << ": " << r.Detail;
        TBitmap32 picture;
        tJPegStructure is;
        ASSERT_TRUE(ReadJpegFile(path, 0, &picture, is)) << c.What;
        EXPECT_EQ(NotWholeTurn(picture, 32, 16, oriRotate270), "") << c.What;

        const std::vector<const tmarker*> before = applicationSegments(was), after = applicationSegments(is);
        ASSERT_EQ(after.size(), before.size()) << c.What;
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i]->Code, before[i]->Code) << c.What << ", segment " << i;
            if (before[i]->Code != 0xE1) {
                EXPECT_EQ(after[i]->Data, before[i]->Data) << c.What << ", segment " << i;
            }
        }
        const tJPegStructure isExif = fx::App1Segments(is, true).at(0);
        const auto values = [](const tJPegStructure& S) {
            std::map<std::string, std::string> v;
            for (const tExifTag& t : fx::TagsOf(S).Tags)
                if (t.Group.rfind("IFD1", 0) != 0)
                    v[t.Group + " " + std::to_string(t.Tag)] = fx::ValueText(t.Value);
            return v;
        };
        std::map<std::string, std::string> want = values(wasExif);
        want["IFD0EXIF " + std::to_string(tagOrientation)] = "1";
        want["IFD0SUBEXIF " + std::to_string(tagPixelXDimension)] = "16";
        want["IFD0SUBEXIF " + std::to_string(tagPixelYDimension)] = "32";
        EXPECT_EQ(values(isExif), want) << c.What;
        TBitmap32 small;
        EXPECT_TRUE(ThumbnailOf(isExif, small)) << c.What;
        EXPECT_EQ(NotWholeTurn(small, 40, 20, oriRotate270), "") << c.What;
    }
}

// jpegtran keeps a picture's colour space: one stored as RGB stays so, and the Adobe segment that
// says so must not come to say YCbCr, or every colour of the turned picture is wrong.
TEST_F(TLosslessRotation, ThePictureKeepsItsColoursWhateverItsColourSpace)
{
    const std::string tool = FindProgram("jpegtran", "/");
    const std::pair<const char*, bool> cases[] = {{"YCbCr", false}, {"RGB", true}};
    for (const auto& [what, rgb] : cases) {
        const fx::Bytes picture = SampledQuadrants(32, 16, 1, 1, rgb);
        WriteFileAtomically(Folder + "a.jpg", fx::Graft(picture, {ExifSegment(oriRotate90)}));
        const TLosslessResult r = RotateJpegLosslessly(Folder + "a.jpg", tool);
        ASSERT_EQ(r.Outcome, loRotated) << what << ": " << r.Detail;
        TBitmap32 turned;
        tJPegStructure s;
        ASSERT_TRUE(ReadJpegFile(Folder + "a.jpg", 0, &turned, s)) << what;
        EXPECT_EQ(NotWholeTurn(turned, 32, 16, oriRotate90), "") << what;
        EXPECT_EQ(SegmentOf(s, 0xEE) != nullptr, rgb) << what;
    }
}

// The other pictures a file carries (Photoshop's thumbnail, a JFXX thumbnail, a maker-note preview)
// show the picture as it stood before the turn: they go, and IPTC and the maker note's other bytes
// stay.
TEST_F(TLosslessRotation, NoOtherPictureOfTheUnturnedPhotoStays)
{
    const fx::Bytes small = TwoHalves(32, 16);
    const fx::Bytes iptc = fx::PhotoshopResource(0x0404, "", {0x1C, 2, 5, 0, 1, 'a'});
    fx::TMakerNoteExif exif = fx::MakerNoteExif(fx::nkOwnTiffHeader, small, TwoHalves(16, 8));
    // Orientation 6 in place of the maker's name, so that the picture is turned.
    fx::TExifWriter(true).W16(exif.Payload, 16, tagOrientation);
    fx::TExifWriter(true).W16(exif.Payload, 18, ttShort);
    fx::TExifWriter(true).W32(exif.Payload, 20, 1);
    fx::TExifWriter(true).W32(exif.Payload, 24, oriRotate90);
    WriteFileAtomically(Folder + "cam.jpg",
                        fx::Graft(TwoHalves(64, 32), {fx::Seg(0xE1, exif.Payload), fx::Seg(0xED, fx::PhotoshopPayload(fx::Cat({iptc, fx::PhotoshopThumbnail(small)}))),
                                                      fx::Seg(0xE0, fx::Cat({fx::Str(std::string("JFXX\0", 5)), {0x10}, small})), CommentSegment()}));
    ASSERT_EQ(OrientationInFile(Folder + "cam.jpg"), oriRotate90);
    ASSERT_EQ(PicturesIn(ReadFileBytes(Folder + "cam.jpg")).size(), 5u);
    F->ChangeDirectory(Folder, true, false);
    SelectOnly({"cam.jpg"});
    F->Click(mi::RotateLosslessbyEXIF1);
    ASSERT_NE(Log().find("Rotated: cam.jpg"), std::string::npos) << Log();

    const fx::Bytes file = ReadFileBytes(Folder + "cam.jpg");
    const std::vector<TEmbeddedPicture> pictures = PicturesIn(file);
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures[0].Width, 32);
    // Besides the turned picture only its turned EXIF thumbnail, which stands as the picture does.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_LT(pictures[1].Width, pictures[1].Height);
    const tJPegStructure s = fx::Scan(file);
    ASSERT_NE(SegmentOf(s, 0xED), nullptr);
    EXPECT_EQ(SegmentOf(s, 0xED)->Data, fx::PhotoshopPayload(iptc));
    EXPECT_EQ(SegmentOf(s, 0xE0), nullptr);
    EXPECT_EQ(fx::FindTag(fx::TagsOf(s), tagUserComment)->Value, TExifValue{std::string("the comment after")});
}

// The rotation reads the photo's segments, and jpegtran reads it anew: a photo cut off, still being
// copied into the folder or written, or replaced by a new version in the meantime stays as it is,
// or as the other program leaves it, and is named with the reason; never a mix of two versions.
TEST_F(TLosslessRotation, APhotoBeingWrittenReplacedOrCutOffIsLeftAsItIs)
{
    for (const TPhotoBeside::TKind kind : TPhotoBeside::Kinds) {
        SCOPED_TRACE(TPhotoBeside::Name(kind));
        TPhotoBeside photo(kind, Folder + "a.jpg", CameraPhoto(oriRotate90), CameraPhoto(oriRotate270, 80, 48));
        F->RefreshFileList(true);
        SelectOnly({"a.jpg"});
        F->ClearLog();
        F->Click(mi::RotateLosslessbyEXIF1);
        const bool cut = TPhotoBeside::Cut(kind);
        EXPECT_EQ(photo.WentOn(), !cut) << "jpegtran refuses a cut picture before anything is written";
        photo.Finish();
        EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), photo.Expected());
        EXPECT_NE(Log().find(cut ? "Error: a.jpg not Rotated (Premature end of JPEG file"
                                 : "Error: a.jpg not Rotated (it changed on disk since it was read; left as it is)"),
                  std::string::npos)
            << Log();
        EXPECT_NE(Log().find("0 Files Rotated, 1 failed."), std::string::npos) << Log();
    }
}

// Every selected file the rotation leaves alone counts among the failed ones in the end line, one
// it cannot read at all too; each is named with its reason and stays as it was, or as the other
// program made it.
TEST_F(TLosslessRotation, EveryFileLeftAloneCountsAsFailed)
{
    const fx::Bytes photo = CameraPhoto(oriRotate90);
    const fx::Bytes cut(photo.begin(), photo.begin() + static_cast<ptrdiff_t>(photo.size() * 2 / 5));
    const fx::Bytes newVersion = CameraPhoto(oriRotate270, 80, 48);
    struct Case {
        const char* Name;
        fx::Bytes Before;
        fx::Bytes After;  // empty: turned
        const char* Logged;
    };
    const Case cases[] = {
        {"a.jpg", photo, {}, "Rotated: a.jpg"},
        {"b.jpg", fx::Str("no picture in here"), fx::Str("no picture in here"), "Not Rotated: b.jpg (no JPEG File)"},
        {"c.jpg", cut, cut, "Error: c.jpg not Rotated (Premature end of JPEG file"},
        {"d.jpg", photo, newVersion, "Error: d.jpg not Rotated (it changed on disk since it was read; left as it is)"},
    };
    for (const Case& c : cases)
        WriteFileAtomically(Folder + c.Name, c.Before);
    // Another program puts a new version of d.jpg in place between the read and the write.
    SetCommitGate([&](const std::string& Target) {
        if (Target != Folder + "d.jpg")
            return;
        fx::WriteBytes(Folder + "d.new", newVersion);
        ::rename((Folder + "d.new").c_str(), (Folder + "d.jpg").c_str());
    });
    F->ChangeDirectory(Folder, true, false);
    SelectOnly({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    F->ClearLog();
    F->Click(mi::RotateLosslessbyEXIF1);
    SetCommitGate(nullptr);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.After.empty())
            EXPECT_EQ(OrientationInFile(Folder + c.Name), oriNormal);
        else
            EXPECT_EQ(ReadFileBytes(Folder + c.Name), c.After);
        EXPECT_NE(Log().find(c.Logged), std::string::npos) << Log();
    }
    EXPECT_NE(Log().find("1 File Rotated, 3 failed."), std::string::npos) << Log();
}

TEST_F(TLosslessRotation, AToolThatFailsOrIsMissingLeavesTheFilesAsTheyWere)
{
    WriteJpeg("a.jpg", oriRotate270, 32, 16);
    F->ChangeDirectory(Folder, true, false);
    const fx::Bytes before = ReadFileBytes(Folder + "a.jpg");
    SelectOnly({"a.jpg"});

    struct Case {
        const char* What;
        std::string Body;
    };
    const Case cases[] = {
        {"fails", "#!/bin/sh\necho broken >&2\nexit 1\n"},
        {"answers no picture", "#!/bin/sh\necho not a jpeg\nexit 0\n"},
    };
    for (const Case& c : cases) {
        F->External.SetLosslessRotateTool(WriteStub("jpegtran-stub", c.Body));
        F->ClearLog();
        F->Click(mi::RotateLosslessbyEXIF1);
        EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), before) << c.What;
        EXPECT_NE(Log().find("Error: a.jpg not Rotated"), std::string::npos) << c.What << "\n" << Log();
        EXPECT_NE(Log().find("0 Files Rotated, 1 failed."), std::string::npos) << c.What;
    }

    // Answers that scan as JPEG data and end well, but are not the picture turned.
    const std::string last = "#!/bin/sh\nfor a; do last=\"$a\"; done\n";
    const Case wrong[] = {
        {"hands the picture back unturned", last + "cat \"$last\"\n"},
        {"stops short of the end", last + "jpegtran -copy all -rotate 270 \"$last\" > \"$0.out\"\n"
                                          "head -c $(($(wc -c < \"$0.out\") - 6)) \"$0.out\"\n"},
    };
    for (const Case& c : wrong) {
        WriteFileAtomically(Folder + "a.jpg", before);
        F->External.SetLosslessRotateTool(WriteStub("jpegtran-stub", c.Body));
        F->ClearLog();
        F->Click(mi::RotateLosslessbyEXIF1);
        EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), before) << c.What;
        EXPECT_NE(Log().find("0 Files Rotated, 1 failed."), std::string::npos) << c.What << "\n" << Log();
    }

    F->External.SetLosslessRotateTool("no-such-jpegtran");
    F->Click(mi::RotateLosslessbyEXIF1);
    EXPECT_EQ(LastMessage(),
              "Lossless Rotation\n\r\n\rThe Program no-such-jpegtran was not found.\n\rIt comes with the package libjpeg-turbo-progs.");
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), before);
}

}  // namespace
