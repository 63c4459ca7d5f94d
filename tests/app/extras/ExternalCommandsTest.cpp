// External applications and the lossless rotation: the argument vectors built from a parameter
// template (shell characters and blanks stay inside one argument), programs that are missing or
// unset, a stub program that records what it was started with, and jpegtran turning files upright
// (and failing without touching them).
#include <algorithm>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTest>
#include <sys/stat.h>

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
              (std::vector<std::string>{"-copy", "all", "-trim", "-rotate", "90", "/p/a b.jpg"}));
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
    EXPECT_NE(log.find(" -copy all -trim -rotate 90 " + Folder + "a.jpg errorcode:0"), std::string::npos) << log;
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
    EXPECT_EQ(RecordedArgs(tool), (std::vector<std::string>{"-copy", "all", "-trim", "-rotate", "90", Folder + LatinName}));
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

    // Answers that scan as JPEG data and end well, but are not the file turned with its metadata.
    const std::string last = "#!/bin/sh\nfor a; do last=\"$a\"; done\n";
    const Case wrong[] = {
        {"hands the picture back unturned", last + "cat \"$last\"\n"},
        {"turns the pixels and drops the EXIF data", last + "exec jpegtran -rotate 270 \"$last\"\n"},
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
