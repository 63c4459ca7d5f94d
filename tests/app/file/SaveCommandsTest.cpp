// The file commands of the main window: the saves (kind by extension, auto-rename into the listed
// folder, the overwrite and reduced-quality questions, segments kept, failures that keep the old file
// and the unsaved image), close, open and browse.
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "EditTestUtil.h"
#include "MenuItems.h"
#include "ScratchFileSystem.h"
#include "Unit7_BatchRotate.h"
#include "pngcodec.h"

namespace {

const char* const ReducedQualityText =
    "Loading/Decoding Quality Warning!\r\n\r\nImage was loaded with reduced Quality Settings.\n\rThe File will be "
    "Saved with a big loss in Quality.\n\rDo you really want to Save this File?";
const char* const WriteErrorText = "File Write Error!\r\n\r\nImage Could not be Saved.";
const char* const DamagedText =
    "a.jpg\n\rDamaged File Warning!\r\n\r\nThe File is cut off or broken: only part of the Image could be decoded.\n\r"
    "The missing part would be Saved as grey, and the rest of the File's bytes replaced.\n\rDo you really want to "
    "Save over this File?";
const char* const OverwriteText = "a.jpg\n\rFile Exists! Overwrite?";
const char* const ChangedText =
    "a.jpg\n\rThe File was not replaced: it changed on disk since it was read.\n\rSave the Image under another Name?";
const char* const BeingWrittenText =
    "a.jpg\n\rThe File was not replaced: another program is still writing it.\n\rSave the Image under another Name?";

class TSaveCommands : public TEditFixture {
protected:
    void SetUp() override
    {
        TEditFixture::SetUp();
        WriteJpeg("a.jpg", oriNormal);
        Load("a.jpg");
        ASSERT_EQ(F->MainImage.ImageKind, ikJpeg);
    }
    // A change that leaves the image modified.
    void Edit() { F->Click(mi::IMAGE_FlipHorizontal1); }
    const TScriptedPrompter::TPrompt* LastMessage() const
    {
        for (auto it = Fx.Prompter.Prompts.rbegin(); it != Fx.Prompter.Prompts.rend(); ++it)
            if (it->Kind == TScriptedPrompter::TPrompt::pkMessage)
                return &*it;
        return nullptr;
    }
    // The command as the user starts it: an error it raises reaches the application's error box.
    void UserClick(TMenuId Item)
    {
        F->Guarded([this, Item] { F->Click(Item); });
    }
};

TEST_F(TSaveCommands, SaveAsWritesTheKindOfTheExtensionAndTheRecordFollows)
{
    struct Case {
        const char* Answer;  // as the dialog returns it
        const char* Name;
        int Kind;
        int32_t (*Check)(const std::string&);
    };
    const Case cases[] = {
        {"x.png", "x.png", ikPng, CheckPngFile},  // a bare name lands in the listed folder
        {"x.bmp", "x.bmp", ikBmp, CheckBmpFile},
        {"x.ico", "x.ico", ikBmp, nullptr},       // bitmap bytes under the icon's name
        {"x.JPEG", "x.JPEG", ikJpeg, CheckJpegFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Load("a.jpg");
        Edit();
        Fx.Prompter.FileAnswers = {Folder + c.Answer};
        F->Click(mi::FILE_SaveImageAs1);
        ASSERT_TRUE(FileExists(Folder + c.Name));
        if (c.Check)
            EXPECT_GT(c.Check(Folder + c.Name), 0);
        else
            EXPECT_EQ(ReadFileBytes(Folder + c.Name)[0], 'B');
        EXPECT_EQ(F->MainImage.FileName, c.Name);
        EXPECT_EQ(F->MainImage.Directory, Folder);
        EXPECT_EQ(F->MainImage.ImageKind, c.Kind);
        EXPECT_FALSE(F->MainImage.Modified);
        EXPECT_EQ(F->SaveDialog1.InitialDir, Folder);
        EXPECT_EQ(F->OpenDialog1.InitialDir, Folder);
    }

    // An unlisted extension writes the image's own kind under that name; a bare name joins the
    // listed folder.
    Load("a.jpg");
    Fx.Prompter.FileAnswers = {"y.foo"};
    F->Click(mi::FILE_SaveImageAs1);
    EXPECT_EQ(ReadFileBytes(Folder + "y.foo")[0], 0xFF);
    EXPECT_EQ(F->MainImage.ImageKind, ikJpeg);

    // After Save As a PNG, Save writes a PNG again under that name.
    Load("a.jpg");
    Fx.Prompter.FileAnswers = {Folder + "z.png"};
    F->Click(mi::FILE_SaveImageAs1);
    Edit();
    Fx.Prompter.MessageAnswers = {mrYes};
    F->Click(mi::FILE_SaveImage1);
    EXPECT_EQ(LastMessage()->Text, "z.png\n\rFile Exists! Overwrite?");
    EXPECT_GT(CheckPngFile(Folder + "z.png"), 0);
    EXPECT_FALSE(F->MainImage.Modified);
    TPNGObject png;
    png.LoadFromFile(Folder + "z.png");
    TBitmap32 reread;
    reread.Assign(&png);
    EXPECT_EQ(PixelsOf(reread), PixelsOf(View())) << "the flipped pixels, losslessly";
}

TEST_F(TSaveCommands, SaveAsPresetsTheNameAndCancellingChangesNothing)
{
    Edit();
    F->Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1).SetChecked(true);
    F->Click(mi::FILE_SaveImageAs1);
    EXPECT_EQ(F->SaveDialog1.FileName, "batch_a.jpg");
    EXPECT_FALSE(FileExists(Folder + "batch_a.jpg"));
    EXPECT_TRUE(F->MainImage.Modified);
    EXPECT_EQ(F->MainImage.FileName, "a.jpg");
}

TEST_F(TSaveCommands, ATiffTargetIsRefusedAndTheImageStaysUnsaved)
{
    Edit();
    Fx.Prompter.FileAnswers = {Folder + "t.tif"};
    F->Click(mi::FILE_SaveImageAs1);
    EXPECT_FALSE(FileExists(Folder + "t.tif"));
    ASSERT_NE(LastMessage(), nullptr);
    EXPECT_EQ(LastMessage()->Text, WriteErrorText);
    EXPECT_EQ(F->MainImage.FileName, "a.jpg");
    EXPECT_TRUE(F->MainImage.Modified);
}

// "Save Changes ?" answered Yes, or the automatic save before another picture: when that save is
// cancelled or fails, the edited picture stays, still modified; the window does not close and the
// other picture is not loaded.
TEST_F(TSaveCommands, ACancelledOrFailedSaveKeepsTheEditedPicture)
{
    WriteJpeg("b.jpg", oriNormal);
    ::mkdir((Folder + "dir.png").c_str(), 0755);  // a folder in the way of the target
    enum TRoad { rClose, rLoad };
    struct TCase {
        const char* What;
        bool AutoSave;  // else the warning, answered Yes
        TRoad Road;
        const char* Target;  // "" cancels the save dialog
        bool EncoderFails;
        bool GoesOn;
    };
    const TCase cases[] = {
        {"dialog cancelled", false, rClose, "", false, false},
        {"dialog cancelled", false, rLoad, "", false, false},
        {"dialog cancelled", true, rClose, "", false, false},
        {"dialog cancelled", true, rLoad, "", false, false},
        {"encoder fails", false, rLoad, "s.jpg", true, false},
        {"encoder fails", true, rClose, "s.jpg", true, false},
        {"folder in the way", false, rClose, "dir.png", false, false},
        {"folder in the way", true, rLoad, "dir.png", false, false},
        {"saved", false, rLoad, "s1.jpg", false, true},
        {"saved", true, rClose, "s2.png", false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.What) + (c.AutoSave ? ", auto-save" : ", Yes") + (c.Road == rClose ? ", close" : ", load"));
        F->show();
        F->File.SetJpegWriter(nullptr);
        F->Item(mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1).SetChecked(false);
        Load("a.jpg");
        Edit();
        const std::vector<uint32_t> edited = PixelsOf(View());
        F->Item(mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1).SetChecked(c.AutoSave);
        F->Item(mi::OPTIONS_Toggle_ChangesnotSavedWarning1).SetChecked(!c.AutoSave);
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.MessageAnswers.clear();
        if (!c.AutoSave)
            Fx.Prompter.MessageAnswers = {mrYes};
        Fx.Prompter.FileAnswers = {*c.Target ? Folder + c.Target : ""};
        if (c.EncoderFails)
            F->File.SetJpegWriter([](const std::string&, uint8_t, TBitmap*, const tJPegStructure&, TFileStamp*) { return false; });

        bool wentOn = false;
        if (c.Road == rClose) {
            wentOn = F->close();
        } else {
            Load("b.jpg");
            wentOn = F->MainImage.FileName == "b.jpg";
        }
        EXPECT_EQ(wentOn, c.GoesOn);
        if (c.GoesOn) {
            EXPECT_TRUE(FileExists(Folder + c.Target));
            continue;
        }
        EXPECT_TRUE(F->isVisible());
        EXPECT_EQ(F->MainImage.FileName, "a.jpg");
        EXPECT_TRUE(F->MainImage.Modified);
        EXPECT_EQ(PixelsOf(View()), edited);
        EXPECT_TRUE(F->Undo.Step().UndoAvailable) << "the edit can still be undone";
        if (*c.Target) {
            EXPECT_FALSE(Fx.Prompter.Messages().empty()) << "the failure is reported";
        }
    }
}

// A log-out or shut-down is the system's close request: an edited picture is offered for saving
// as at the close box, and Cancel, or a save that does not happen, keeps the session. The session
// manager hears the answer through its own calls: the user's screen is asked for only to ask, and
// a cancel is given while the screen is still held (handed back first, it would let the end go on).
TEST_F(TSaveCommands, TheEndOfTheSessionOffersToSaveTheEditAndCancelKeepsIt)
{
    struct TCase {
        const char* What;
        bool Modified;
        bool MayInteract;
        std::deque<int> Answers;
        const char* Target;  // "" cancels the save dialog
        bool Ends;
        std::vector<std::string> Calls;  // what the session manager is told
    };
    const TCase cases[] = {
        {"nothing edited", false, true, {}, "", true, {}},
        {"Cancel", true, true, {mrCancel}, "", false, {"interaction", "cancel"}},
        {"No", true, true, {mrNo}, "", true, {"interaction", "release"}},
        {"Yes, saved", true, true, {mrYes}, "s.jpg", true, {"interaction", "release"}},
        {"Yes, save dialog cancelled", true, true, {mrYes}, "", false, {"interaction", "cancel"}},
        {"the session manager allows no question", true, false, {}, "", true, {"interaction"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Load("a.jpg");
        if (c.Modified)
            Edit();
        F->Item(mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1).SetChecked(false);
        F->Item(mi::OPTIONS_Toggle_ChangesnotSavedWarning1).SetChecked(true);
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.MessageAnswers = c.Answers;
        Fx.Prompter.FileAnswers = {*c.Target ? Folder + c.Target : ""};
        std::vector<std::string> calls;
        F->AnswerSessionManager(NotingSessionManager(calls, [&calls, &c] {
            calls.push_back("interaction");
            return c.MayInteract;
        }));
        EXPECT_EQ(calls, c.Calls);
        EXPECT_EQ(Fx.Prompter.Messages().size(), c.Answers.size()) << "asked exactly when it may and must";
        if (*c.Target) {
            EXPECT_TRUE(FileExists(Folder + c.Target));
        }
        if (!c.Ends) {
            EXPECT_TRUE(F->MainImage.Modified);
            EXPECT_TRUE(F->isVisible());
        }
    }
}

TEST_F(TSaveCommands, SaveWritesIntoTheImagesOwnFolderWhateverTheListedOrProcessFolder)
{
    // The image comes from elsewhere, and the listed folder holds another photo of the same name:
    // Save must neither touch that photo nor depend on the process's folder.
    const std::string other = TFormFixture::AddTrailingSeparator(Fx.Dir.File("other"));
    const std::string away = Fx.Dir.File("away");
    ::mkdir(other.c_str(), 0755);
    ::mkdir(away.c_str(), 0755);
    WriteFileAtomically(other + "a.jpg", ReadFileBytes(Folder + "a.jpg"));
    WriteFileAtomically(Folder + "batch_a.jpg", ReadFileBytes(Folder + "a.jpg"));
    const std::vector<uint8_t> listedPhoto = ReadFileBytes(Folder + "a.jpg");
    F->TForm1::LoadImage(other, "a.jpg", -1);
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(away.c_str()), 0);
    Edit();
    F->Click(mi::FILE_SaveImage1);
    EXPECT_EQ(F->MainImage.Directory, other);
    F->Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1).SetChecked(true);
    Edit();
    F->Click(mi::FILE_SaveImage1);
    Edit();
    F->Click(mi::FILE_SaveImage1);
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_NE(ReadFileBytes(other + "a.jpg"), listedPhoto) << "the flipped image, in its own folder";
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), listedPhoto) << "the listed folder's photo is untouched";
    EXPECT_EQ(ReadFileBytes(Folder + "batch_a.jpg"), listedPhoto);
    EXPECT_GT(CheckJpegFile(other + "batch_a.jpg"), 0);
    EXPECT_GT(CheckJpegFile(other + "batch_batch_a.jpg"), 0);
    EXPECT_EQ(F->MainImage.FileName, "batch_batch_a.jpg");
    EXPECT_EQ(F->MainImage.Directory, other);
    EXPECT_FALSE(FileExists(away + "/batch_a.jpg"));
    EXPECT_TRUE(Fx.Prompter.Prompts.empty());

    // After Save As into a third folder, Save writes there again.
    const std::string third = TFormFixture::AddTrailingSeparator(Fx.Dir.File("third"));
    ::mkdir(third.c_str(), 0755);
    F->Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1).SetChecked(false);
    Fx.Prompter.FileAnswers = {third + "c.png"};
    F->Click(mi::FILE_SaveImageAs1);
    WriteFileAtomically(Folder + "c.png", listedPhoto);
    Edit();
    F->Click(mi::FILE_SaveImage1);
    EXPECT_EQ(ReadFileBytes(Folder + "c.png"), listedPhoto);
    EXPECT_GT(CheckPngFile(third + "c.png"), 0);
    EXPECT_FALSE(F->MainImage.Modified);

    // An image without a folder of its own (made in memory) is saved into the listed folder.
    F->MainImage.Directory.clear();
    Edit();
    F->Click(mi::FILE_SaveImage1);
    EXPECT_GT(CheckPngFile(Folder + "c.png"), 0);
    EXPECT_EQ(F->MainImage.Directory, Folder);
}

// FAT through fusefat has no calls for modes or owners at all ("Function not implemented"): a photo
// on such a card is saved as on any card, and the saved photo is still the one the list showed, so
// the delete takes it.
TEST_F(TSaveCommands, SaveWritesOntoAFatCard)
{
    TImageMount card("vfat", ::geteuid(), ::getegid());
    if (!card.Mounted())
        GTEST_SKIP() << "FAT card image cannot be mounted here: " << card.Reason();
    const std::string dcim = card.File("DCIM");
    ASSERT_EQ(::mkdir(dcim.c_str(), 0755), 0);
    const std::vector<uint8_t> photo = ReadFileBytes(Folder + "a.jpg");
    std::ofstream(dcim + "/IMG_0001.JPG", std::ios::binary)
        .write(reinterpret_cast<const char*>(photo.data()), static_cast<std::streamsize>(photo.size()));
    F->ChangeDirectory(dcim, true, false);
    ASSERT_EQ(F->ListedFolder(), dcim + "/");
    F->TForm1::LoadImage(dcim + "/", "IMG_0001.JPG", 0);
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    // An edit saved over the photo: no question, and a new JPEG under its name.
    const auto saveAnEdit = [&] {
        const std::vector<uint8_t> was = ReadFileBytes(dcim + "/IMG_0001.JPG");
        Edit();
        Fx.Prompter.Prompts.clear();
        UserClick(mi::FILE_SaveImage1);
        EXPECT_TRUE(Fx.Prompter.Prompts.empty()) << Fx.Prompter.Prompts.front().Text;
        EXPECT_FALSE(F->MainImage.Modified);
        EXPECT_NE(ReadFileBytes(dcim + "/IMG_0001.JPG"), was);
        EXPECT_GT(CheckJpegFile(dcim + "/IMG_0001.JPG"), 0);
    };
    saveAnEdit();

    // The card goes out and back in: the system numbers its files anew, and the photo the window
    // read is still the photo under its name, so the next save replaces it as the first did.
    struct stat before {};
    ASSERT_EQ(::stat((dcim + "/IMG_0001.JPG").c_str(), &before), 0);
    ASSERT_TRUE(card.Remount()) << card.Reason();
    struct stat after {};
    ASSERT_EQ(::stat((dcim + "/IMG_0001.JPG").c_str(), &after), 0);
    ASSERT_FALSE(before.st_dev == after.st_dev && before.st_ino == after.st_ino) << "the card's numbers are new";
    saveAnEdit();

    const std::string home = Fx.Dir.File("home");
    ::mkdir(home.c_str(), 0700);
    TScopedEnv trash("XDG_DATA_HOME", home + "/.local/share");
    const std::vector<uint8_t> saved = ReadFileBytes(dcim + "/IMG_0001.JPG");
    F->ListBox1->item(0)->setSelected(true);
    Fx.Prompter.MessageAnswers = {mrYes};
    F->Click(mi::Batch_DeleteallSelectedFiles1);
    const std::string trashed = card.File(".Trash-" + std::to_string(::geteuid()) + "/files/IMG_0001.JPG");
    ASSERT_TRUE(FileExists(trashed)) << F->Memo2->toPlainText().toStdString();
    EXPECT_EQ(ReadFileBytes(trashed), saved);
}

TEST_F(TSaveCommands, TheOverwriteQuestionOnlyForAnExistingTargetWithTheWarningOn)
{
    struct Case {
        bool Exists, Warning;
        int Answer;
        bool Asked, Written;
    };
    const Case cases[] = {
        {true, true, mrYes, true, true},    {true, true, mrNo, true, false}, {true, true, mrCancel, true, false},
        {true, false, mrNo, false, true},   {false, true, mrNo, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Exists) + std::to_string(c.Warning) + " " + std::to_string(c.Answer));
        Load("a.jpg");
        Edit();
        if (!c.Exists)
            ::unlink((Folder + "a.jpg").c_str());
        F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(c.Warning);
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.MessageAnswers = {c.Answer};
        const std::vector<uint8_t> before = c.Exists ? ReadFileBytes(Folder + "a.jpg") : std::vector<uint8_t>{};
        F->Click(mi::FILE_SaveImage1);
        ASSERT_EQ(Fx.Prompter.Prompts.size(), c.Asked ? 1u : 0u);
        if (c.Asked) {
            EXPECT_EQ(Fx.Prompter.Prompts[0].Text, "a.jpg\n\rFile Exists! Overwrite?");
            EXPECT_EQ(Fx.Prompter.Prompts[0].DlgType, mtWarning);
            EXPECT_EQ(Fx.Prompter.Prompts[0].Buttons, mbYesNoCancel);
        }
        ASSERT_TRUE(FileExists(Folder + "a.jpg") || !c.Written);
        if (c.Written)
            EXPECT_NE(ReadFileBytes(Folder + "a.jpg"), before);
        else
            EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), before);
        EXPECT_EQ(F->MainImage.Modified, !c.Written);
        Fx.Prompter.MessageAnswers.clear();
        WriteJpeg("a.jpg", oriNormal);
    }
}

TEST_F(TSaveCommands, AReducedQualityImageAsksFirstAndOnlyYesSaves)
{
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    struct Case {
        TMenuId Item;
        int Answer;
        bool Written;
    };
    const Case cases[] = {{mi::FILE_SaveImage1, mrYes, true},      {mi::FILE_SaveImage1, mrNo, false},
                          {mi::FILE_SaveImage1, mrCancel, false},  {mi::FILE_SaveImageAs1, mrYes, true},
                          {mi::FILE_SaveImageAs1, mrNo, false},    {mi::FILE_SaveImageAs1, mrCancel, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(MenuItemName(c.Item) + std::string(" ") + std::to_string(c.Answer));
        Load("a.jpg");
        Edit();
        F->MainImage.DecodeQuality = 2;
        ::unlink((Folder + "s.jpg").c_str());
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.MessageAnswers = {c.Answer};
        Fx.Prompter.FileAnswers = {Folder + "s.jpg"};
        if (c.Item == mi::FILE_SaveImage1)
            F->MainImage.FileName = "s.jpg";
        F->Click(c.Item);
        ASSERT_FALSE(Fx.Prompter.Prompts.empty());
        EXPECT_EQ(Fx.Prompter.Prompts[0].Kind, TScriptedPrompter::TPrompt::pkMessage) << "asked before anything else";
        EXPECT_EQ(Fx.Prompter.Prompts[0].Text, ReducedQualityText);
        EXPECT_EQ(Fx.Prompter.Prompts[0].DlgType, mtWarning);
        EXPECT_EQ(Fx.Prompter.Prompts[0].Buttons, mbYesNoCancel);
        EXPECT_EQ(FileExists(Folder + "s.jpg"), c.Written);
        EXPECT_EQ(F->MainImage.DecodeQuality, c.Written ? 0 : 2);
        EXPECT_EQ(F->MainImage.Modified, !c.Written);
        Fx.Prompter.FileAnswers.clear();
    }
}

// A save over the photo it was read from, after an edit or after "Remove Embedded Thumbnail",
// replaces only that file as it was read. A copy still being written into the folder (also one no
// lease tells of), more written after a whole picture, a new version renamed over it, or metadata
// corrected in place with the file's times set back: the file stays as the other program leaves
// it, the box says why and offers another name, and the edit stays unsaved. A cut-off photo is
// replaced only on a clear Yes to the damage question, and even then not while it is arriving.
TEST_F(TSaveCommands, ASaveReplacesOnlyThePhotoAsItWasRead)
{
    const TMenuId changes[] = {mi::IMAGE_FlipHorizontal1, mi::EXIF_RemoveEmbeddedThumbnail1};
    for (const TMenuId change : changes) {
        for (const TPhotoBeside::TKind kind : TPhotoBeside::Kinds) {
            SCOPED_TRACE(std::string(TPhotoBeside::Name(kind)) + (change == changes[0] ? ", edited" : ", thumbnail removed"));
            TPhotoBeside photo(kind, Folder + "a.jpg", CameraPhoto(oriNormal), CameraPhoto(oriNormal, 80, 48));
            Load("a.jpg");
            ASSERT_EQ(F->MainImage.FileName, "a.jpg");
            EXPECT_EQ(F->ImageLoad.LoadedImageDamaged(), TPhotoBeside::Cut(kind));
            F->Click(change);
            ASSERT_TRUE(F->MainImage.Modified);
            Fx.Prompter.Prompts.clear();
            std::vector<std::string> asked;
            switch (kind) {
            case TPhotoBeside::CutOff:
                Fx.Prompter.MessageAnswers = {mrNo};
                asked = {DamagedText};
                break;
            case TPhotoBeside::StillCopied:
            case TPhotoBeside::LeaseRefused:
                Fx.Prompter.MessageAnswers = {mrYes, mrYes, mrNo};
                asked = {DamagedText, OverwriteText, ChangedText};
                break;
            case TPhotoBeside::Paused:
                Fx.Prompter.MessageAnswers = {mrYes, mrYes, mrNo};
                asked = {DamagedText, OverwriteText, BeingWrittenText};
                break;
            default:
                Fx.Prompter.MessageAnswers = {mrYes, mrNo};
                asked = {OverwriteText, ChangedText};
                break;
            }
            F->Click(mi::FILE_SaveImage1);
            EXPECT_EQ(photo.WentOn(), kind != TPhotoBeside::CutOff && kind != TPhotoBeside::Paused);
            photo.Finish();
            EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), photo.Expected());
            EXPECT_EQ(Fx.Prompter.Messages(), asked);
            EXPECT_TRUE(F->MainImage.Modified) << "the edit is not lost";
            Fx.Prompter.MessageAnswers.clear();
        }
    }

    // Yes offers the other name; the file another program wrote stays.
    TPhotoBeside photo(TPhotoBeside::Replaced, Folder + "a.jpg", CameraPhoto(oriNormal), CameraPhoto(oriNormal, 80, 48));
    Load("a.jpg");
    Edit();
    Fx.Prompter.MessageAnswers = {mrYes, mrYes};
    Fx.Prompter.FileAnswers = {Folder + "b.jpg"};
    F->Click(mi::FILE_SaveImage1);
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), photo.Expected());
    EXPECT_TRUE(FileExists(Folder + "b.jpg"));
    EXPECT_EQ(F->MainImage.FileName, "b.jpg");
    EXPECT_FALSE(F->MainImage.Modified);

    // The program's own saves are the file as read for the next one; so is a file saved under a new
    // name.
    SetCommitGate(nullptr);
    for (const char* name : {"b.jpg", "a.jpg"}) {
        SCOPED_TRACE(name);
        Load(name);
        for (int save = 0; save < 2; ++save) {
            Edit();
            Fx.Prompter.Prompts.clear();
            Fx.Prompter.MessageAnswers = {mrYes};
            F->Click(mi::FILE_SaveImage1);
            EXPECT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{std::string(name) + "\n\rFile Exists! Overwrite?"});
            EXPECT_FALSE(F->MainImage.Modified);
        }
    }
    Fx.Prompter.FileAnswers = {Folder + "c.jpg"};
    F->Click(mi::FILE_SaveImageAs1);
    Edit();
    Fx.Prompter.Prompts.clear();
    Fx.Prompter.MessageAnswers = {mrYes};
    F->Click(mi::FILE_SaveImage1);
    EXPECT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{"c.jpg\n\rFile Exists! Overwrite?"});
    EXPECT_FALSE(F->MainImage.Modified);

    // Undo after a save under another name brings back the image of the file read first: a save
    // over that file still replaces only the file as it was read.
    Load("a.jpg");
    Edit();
    Fx.Prompter.FileAnswers = {Folder + "d.jpg"};
    F->Click(mi::FILE_SaveImageAs1);
    ASSERT_EQ(F->MainImage.FileName, "d.jpg");
    F->Click(mi::EDIT_Undo1);
    ASSERT_EQ(F->MainImage.FileName, "a.jpg");
    const fx::Bytes other = CameraPhoto(oriNormal, 40, 24);
    fx::WriteBytes(Folder + "new.jpg", other);
    ASSERT_EQ(::rename((Folder + "new.jpg").c_str(), (Folder + "a.jpg").c_str()), 0);
    Fx.Prompter.Prompts.clear();
    Fx.Prompter.MessageAnswers = {mrYes, mrNo};
    F->Click(mi::FILE_SaveImage1);
    EXPECT_EQ(Fx.Prompter.Messages(), (std::vector<std::string>{OverwriteText, ChangedText}));
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), other);
}

// After a save left the photo alone, Save As opens beside the photo on a name that names no file.
// The refused name chosen there all the same passed the dialog's replace question after the user was
// told the file changed: it is written, over the file as it was at that answer, but never over a
// version that arrives after it or one that another program is still writing. Save As straight to
// the changed photo, with no refusal before, is refused as the save is.
TEST_F(TSaveCommands, AfterARefusalSaveAsProposesAFreeNameAndTheRefusedNameIsWrittenOnlyOnConfirmation)
{
    const std::string other = TFormFixture::AddTrailingSeparator(Fx.Dir.File("other"));
    ::mkdir(other.c_str(), 0755);
    const std::string photoPath = other + "a.jpg";
    const fx::Bytes taken = CameraPhoto(oriNormal, 40, 24);
    fx::WriteBytes(other + "a_1.jpg", taken);
    const fx::Bytes newest = CameraPhoto(oriNormal, 72, 40);

    // The proposal: beside the photo, not in the listed folder, past the name already taken, with
    // the photo's extension; cancelling it writes nothing.
    {
        TPhotoBeside photo(TPhotoBeside::Replaced, photoPath, CameraPhoto(oriNormal), CameraPhoto(oriNormal, 80, 48));
        F->TForm1::LoadImage(other, "a.jpg", -1);
        Edit();
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.MessageAnswers = {mrYes, mrYes};
        F->Click(mi::FILE_SaveImage1);
        EXPECT_EQ(Fx.Prompter.Messages(), (std::vector<std::string>{OverwriteText, ChangedText}));
        ASSERT_EQ(Fx.Prompter.Prompts.back().Kind, TScriptedPrompter::TPrompt::pkSave);
        EXPECT_EQ(F->SaveDialog1.InitialDir, other);
        EXPECT_EQ(F->SaveDialog1.FileName, "a_2.jpg");
        EXPECT_FALSE(FileExists(other + "a_2.jpg"));
        EXPECT_EQ(ReadFileBytes(photoPath), photo.Expected());
        EXPECT_EQ(ReadFileBytes(other + "a_1.jpg"), taken);
        EXPECT_TRUE(F->MainImage.Modified);
    }

    struct Case {
        const char* What;
        TPhotoBeside::TKind Kind;
        TMenuId Command;
        bool ChangedBeforeTheCommand;  // else the other program goes on at the first commit
        bool NewerAfterTheAnswer;      // another version is put in place once the refused name is chosen
        std::vector<int> Answers;
        std::vector<std::string> Asked;
        bool Written;
    };
    const Case cases[] = {
        {"replaced, its name chosen again", TPhotoBeside::Replaced, mi::FILE_SaveImage1, false, false,
         {mrYes, mrYes}, {OverwriteText, ChangedText}, true},
        {"replaced, and again after the answer", TPhotoBeside::Replaced, mi::FILE_SaveImage1, false, true,
         {mrYes, mrYes, mrNo}, {OverwriteText, ChangedText, ChangedText}, false},
        {"still being written", TPhotoBeside::Paused, mi::FILE_SaveImage1, false, false,
         {mrYes, mrYes, mrYes, mrYes, mrNo}, {DamagedText, OverwriteText, BeingWrittenText, DamagedText, BeingWrittenText},
         false},
        {"Save As to it with no refusal before", TPhotoBeside::Replaced, mi::FILE_SaveImageAs1, true, false,
         {mrNo}, {ChangedText}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TPhotoBeside photo(c.Kind, photoPath, CameraPhoto(oriNormal), CameraPhoto(oriNormal, 80, 48));
        int commits = 0;
        SetCommitGate([&](const std::string&) {
            if (++commits == 1 && c.Kind != TPhotoBeside::Paused)
                photo.Finish();
            if (commits == 2 && c.NewerAfterTheAnswer) {
                fx::WriteBytes(other + "newest", newest);
                ::rename((other + "newest").c_str(), photoPath.c_str());
            }
        });
        F->TForm1::LoadImage(other, "a.jpg", -1);
        ASSERT_EQ(F->MainImage.Directory + F->MainImage.FileName, photoPath);
        Edit();
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.MessageAnswers = {c.Answers.begin(), c.Answers.end()};
        Fx.Prompter.FileAnswers = {photoPath};
        if (c.ChangedBeforeTheCommand)
            photo.Finish();
        F->Click(c.Command);
        SetCommitGate(nullptr);
        photo.Finish();
        EXPECT_EQ(Fx.Prompter.Messages(), c.Asked);
        EXPECT_EQ(F->MainImage.Modified, !c.Written);
        if (c.Written) {
            EXPECT_EQ(F->MainImage.FileName, "a.jpg");
            EXPECT_NE(ReadFileBytes(photoPath), photo.Expected());
            EXPECT_GT(CheckJpegFile(photoPath), 0);
        } else {
            EXPECT_EQ(ReadFileBytes(photoPath), c.NewerAfterTheAnswer ? newest : photo.Expected());
        }
        Fx.Prompter.MessageAnswers.clear();
        Fx.Prompter.FileAnswers.clear();
    }
    EXPECT_EQ(ReadFileBytes(other + "a_1.jpg"), taken);
    EXPECT_FALSE(FileExists(other + "a_2.jpg"));
}

// The pictures the other readers open by name are stamped as well: a PNG replaced after it was read.
TEST_F(TSaveCommands, ASavedPngReplacesOnlyTheFileAsItWasRead)
{
    WritePng("p.png", std::vector<QRgb>(8, 0xFF00FF00u), 4, 2);
    Load("p.png");
    ASSERT_EQ(F->MainImage.ImageKind, ikPng);
    Edit();
    const fx::Bytes other = ReadFileBytes(WritePng("q.png", std::vector<QRgb>(8, 0xFFFF0000u), 4, 2));
    SetCommitGate([&](const std::string&) {
        fx::WriteBytes(Folder + "new.png", other);
        ::rename((Folder + "new.png").c_str(), (Folder + "p.png").c_str());
    });
    Fx.Prompter.MessageAnswers = {mrYes, mrNo};
    F->Click(mi::FILE_SaveImage1);
    SetCommitGate(nullptr);
    EXPECT_EQ(ReadFileBytes(Folder + "p.png"), other);
    EXPECT_EQ(Fx.Prompter.Messages().back(),
              "p.png\n\rThe File was not replaced: it changed on disk since it was read.\n\rSave the Image under another Name?");
    EXPECT_TRUE(F->MainImage.Modified);
}

// Saving over a damaged photo makes the damage lasting: the question names it, No is its default
// and anything but Yes writes nothing. Another name is not asked about, and once the file holds the
// saved picture it is damaged no more.
TEST_F(TSaveCommands, ADamagedPhotoIsSavedOverOnlyOnAClearYes)
{
    const fx::Bytes whole = CameraPhoto(oriNormal);
    const fx::Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() / 2));
    WriteFileAtomically(Folder + "a.jpg", cut);
    Load("a.jpg");
    ASSERT_TRUE(F->ImageLoad.LoadedImageDamaged());
    for (const int answer : {mrNo, mrCancel}) {
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.MessageAnswers = {answer};
        F->Click(mi::FILE_SaveImage1);
        ASSERT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{DamagedText});
        EXPECT_EQ(Fx.Prompter.Prompts[0].DlgType, mtWarning);
        EXPECT_EQ(Fx.Prompter.Prompts[0].Buttons, mbYes | mbNo);
        EXPECT_EQ(Fx.Prompter.Prompts[0].DefaultButton, mbNo);
        EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), cut);
    }
    // Save As to the same name is a save over it too.
    Fx.Prompter.Prompts.clear();
    Fx.Prompter.MessageAnswers = {mrNo};
    Fx.Prompter.FileAnswers = {Folder + "a.jpg"};
    F->Click(mi::FILE_SaveImageAs1);
    EXPECT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{DamagedText});
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), cut);
    // Another name: no question, and the damaged file stays as it is.
    Fx.Prompter.Prompts.clear();
    Fx.Prompter.FileAnswers = {Folder + "b.jpg"};
    F->Click(mi::FILE_SaveImageAs1);
    EXPECT_TRUE(Fx.Prompter.Messages().empty());
    EXPECT_TRUE(FileExists(Folder + "b.jpg"));
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), cut);
    EXPECT_FALSE(F->ImageLoad.LoadedImageDamaged());
    // Yes saves over it, and the saved file is whole.
    Load("a.jpg");
    Fx.Prompter.Prompts.clear();
    Fx.Prompter.MessageAnswers = {mrYes, mrYes};
    F->Click(mi::FILE_SaveImage1);
    EXPECT_EQ(Fx.Prompter.Messages(), (std::vector<std::string>{DamagedText, OverwriteText}));
    EXPECT_NE(ReadFileBytes(Folder + "a.jpg"), cut);
    EXPECT_FALSE(F->ImageLoad.LoadedImageDamaged());
    Fx.Prompter.Prompts.clear();
    Fx.Prompter.MessageAnswers = {mrYes};
    F->Click(mi::FILE_SaveImage1);
    EXPECT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{OverwriteText});
}

TEST_F(TSaveCommands, AnEncoderFailureIsReportedAndTheImageStaysUnsaved)
{
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    Edit();
    const std::vector<uint8_t> before = ReadFileBytes(Folder + "a.jpg");
    F->File.SetJpegWriter([](const std::string&, uint8_t, TBitmap*, const tJPegStructure&, TFileStamp*) { return false; });
    F->Click(mi::FILE_SaveImage1);
    Fx.Prompter.FileAnswers = {Folder + "b.jpg"};
    F->Click(mi::FILE_SaveImageAs1);
    ASSERT_EQ(Fx.Prompter.Messages(), (std::vector<std::string>{WriteErrorText, WriteErrorText}));
    EXPECT_EQ(LastMessage()->Buttons, mbOK);
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), before);
    EXPECT_FALSE(FileExists(Folder + "b.jpg"));
    EXPECT_EQ(F->MainImage.FileName, "a.jpg");
    EXPECT_TRUE(F->MainImage.Modified);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TSaveCommands, ATargetThatCannotBeWrittenKeepsWhatWasThereAndTheUnsavedImage)
{
    // A folder in the way of each kind's target: the platform's error reaches the error box.
    for (const char* name : {"d.jpg", "d.png", "d.bmp"}) {
        SCOPED_TRACE(name);
        ::mkdir((Folder + name).c_str(), 0755);
        ASSERT_EQ(::mkdir((Folder + name + "/keep").c_str(), 0755), 0);
        Load("a.jpg");
        Edit();
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.FileAnswers = {Folder + name};
        UserClick(mi::FILE_SaveImageAs1);
        EXPECT_TRUE(DirectoryExists(Folder + name + "/keep"));
        ASSERT_FALSE(Fx.Prompter.Messages().empty());
        EXPECT_EQ(Fx.Prompter.Messages().back().rfind("Error:\r", 0), 0u) << Fx.Prompter.Messages().back();
        EXPECT_EQ(F->MainImage.FileName, "a.jpg");
        EXPECT_TRUE(F->MainImage.Modified);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(TSaveCommands, AReadOnlyFolderRefusesTheSave)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    Edit();
    const std::vector<uint8_t> before = ReadFileBytes(Folder + "a.jpg");
    ::chmod(Folder.c_str(), 0555);
    UserClick(mi::FILE_SaveImage1);
    ::chmod(Folder.c_str(), 0755);
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), before);
    ASSERT_FALSE(Fx.Prompter.Messages().empty());
    EXPECT_EQ(Fx.Prompter.Messages().back().rfind("Error:\r", 0), 0u);
    EXPECT_TRUE(F->MainImage.Modified);
}

// Every file of a folder, hidden ones included, by name.
std::vector<std::string> FileListing(const std::string& Folder)
{
    std::vector<std::string> out;
    for (const QString& n : QDir(QString::fromStdString(Folder)).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        out.push_back(n.toStdString());
    return out;
}

// Writes fail past a few bytes while it lives (the file-size limit of the process).
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Bytes)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit l = FOld;
        l.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

TEST_F(TSaveCommands, AnInterruptedWriteLeavesTheOldFileWhole)
{
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    WritePng("p.png", std::vector<QRgb>(40 * 30, qRgb(10, 20, 30)), 40, 30);
    QImage(40, 30, QImage::Format_RGB32).save(QString::fromStdString(Folder + "b.bmp"), "BMP");
    for (const char* name : {"a.jpg", "p.png", "b.bmp"}) {
        SCOPED_TRACE(name);
        Load(name);
        Edit();
        Fx.Prompter.Prompts.clear();
        const std::vector<uint8_t> before = ReadFileBytes(Folder + name);
        {
            TFileSizeLimit limit(64);
            UserClick(mi::FILE_SaveImage1);
        }
        EXPECT_EQ(ReadFileBytes(Folder + name), before);
        ASSERT_FALSE(Fx.Prompter.Messages().empty());
        EXPECT_EQ(Fx.Prompter.Messages().back().rfind("Error:\r", 0), 0u);
        EXPECT_TRUE(F->MainImage.Modified);
        // Nothing is left behind beside it.
        EXPECT_EQ(FileListing(Folder), (std::vector<std::string>{"a.jpg", "b.bmp", "p.png"}));
    }
}

TEST_F(TSaveCommands, ASaveKeepsThePermissionBitsOfTheFileItReplaces)
{
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    ASSERT_EQ(::chmod((Folder + "a.jpg").c_str(), 0604), 0);
    // The file as it is now: a change of its mode since the read is a change of the file.
    Load("a.jpg");
    Edit();
    F->Click(mi::FILE_SaveImage1);
    ASSERT_FALSE(F->MainImage.Modified);
    struct stat st{};
    ASSERT_EQ(::stat((Folder + "a.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(TSaveCommands, ARotatedPhotoIsSavedWithItsSegmentsAsExiv2SeesThem)
{
    if (!HaveProgram("exiv2"))
        GTEST_SKIP() << "exiv2 is not installed";
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    WriteJpeg("six.jpg", oriRotate90);
    Load("six.jpg");
    F->Click(mi::IMAGE_RotateCW1);
    F->Click(mi::FILE_SaveImage1);
    const std::string structure = fx::RunProgram("exiv2", {"-pS", QString::fromStdString(Folder + "six.jpg")});
    for (const char* segment : {"APP1", "APP13", "COM", "SOS"})
        EXPECT_NE(structure.find(segment), std::string::npos) << segment << "\n" << structure;
    const std::string values = fx::RunProgram("exiv2", {"-pv", "-g", "Orientation", QString::fromStdString(Folder + "six.jpg")});
    EXPECT_NE(values.find("Orientation"), std::string::npos) << values;
    EXPECT_NE(values.find(" 1\n"), std::string::npos) << values;
}

TEST_F(TSaveCommands, CloseEmptiesTheImageAndTheSavesThenDoNothing)
{
    Edit();
    F->Click(mi::FILE_CloseImage1);
    EXPECT_TRUE(View().Empty());
    const tMainImage& m = F->MainImage;
    EXPECT_EQ(m.ImageKind, ikNone);
    EXPECT_EQ(m.FileName, "");
    EXPECT_EQ(m.Directory, "");
    EXPECT_EQ(m.ListIndex, -1);
    EXPECT_FALSE(m.Modified);
    EXPECT_FALSE(m.JPegStructure.Valid);
    EXPECT_FALSE(m.ExifResult.ExifValid);
    EXPECT_TRUE(F->Undo.Step().UndoAvailable) << "the undo step is left as it is";
    Fx.Prompter.FileAnswers = {Folder + "n.jpg"};
    F->Click(mi::FILE_SaveImage1);
    F->Click(mi::FILE_SaveImageAs1);
    EXPECT_TRUE(Fx.Prompter.Prompts.empty());
    EXPECT_FALSE(FileExists(Folder + "n.jpg"));
}

TEST_F(TSaveCommands, OpenLoadsTheChosenFileOutsideTheList)
{
    Fx.Prompter.FileAnswers = {Fx.Dir.File("elsewhere/b.png"), "c.jpg"};
    F->Calls.clear();
    F->Click(mi::FILE_OpenImage1);
    F->Click(mi::FILE_OpenImage1);
    F->Click(mi::FILE_OpenImage1);  // cancelled
    EXPECT_EQ(F->OpenDialog1.InitialDir, F->CurrentFolder());
    EXPECT_EQ(F->Calls, (std::vector<std::string>{"load " + Fx.Dir.File("elsewhere/b.png") + " -1",
                                                  "load " + F->CurrentFolder() + "c.jpg -1"}));
}

TEST_F(TSaveCommands, BrowseListsAnotherExistingFolderOnly)
{
    const std::string other = Fx.Dir.File("other");
    ::mkdir(other.c_str(), 0755);
    std::string same = Folder;
    same.pop_back();
    Fx.Prompter.FolderAnswers = {same, Folder, Fx.Dir.File("missing"), "", other};
    F->Calls.clear();
    for (int i = 0; i < 5; ++i)
        F->Click(mi::FILE_SelectFolder);
    EXPECT_EQ(F->Calls, (std::vector<std::string>{"cd " + other + " force first"}));
    EXPECT_EQ(Fx.Prompter.Prompts[0].Text, "Please Select a Folder");
}

// ---- "As read" on a disk and on cards ----

// What other programs do to a photo without changing a byte of it: its status alone. Each does it to
// the photo and answers whether the file system took it (a card has no hard links, and FUSE drivers
// take no modes, owners or extended attributes).
struct TStatusChange {
    const char* What;
    bool (*Do)(const std::string& Photo);
};

// A hard link to the photo in a folder beside its own, which the list does not show.
bool LinkedBeside(const std::string& Photo, const std::string& Name)
{
    const std::string aside = ExtractFilePath(Photo) + "../aside";
    ::mkdir(aside.c_str(), 0755);
    return ::link(Photo.c_str(), (aside + "/" + Name).c_str()) == 0;
}

struct stat StatusOf(const std::string& Photo)
{
    struct stat st {};
    EXPECT_EQ(::stat(Photo.c_str(), &st), 0);
    return st;
}

const TStatusChange StatusChanges[] = {
    {"a hard link to it (ln)", [](const std::string& P) { return LinkedBeside(P, "ln.jpg"); }},
    {"a hard-link snapshot of its folder (cp -al, rsync --link-dest)",
     [](const std::string& P) {
         const std::string snapshot = ExtractFilePath(P) + "../snapshot";
         ::mkdir(snapshot.c_str(), 0755);
         bool all = true;
         for (const std::string& name : FolderNames(ExtractFilePath(P)))
             all = ::link((ExtractFilePath(P) + name).c_str(), (snapshot + "/" + name).c_str()) == 0 && all;
         return all;
     }},
    {"chmod to another mode", [](const std::string& P) { return ::chmod(P.c_str(), (StatusOf(P).st_mode & 07777) ^ 0040) == 0; }},
    {"chmod to the mode it had", [](const std::string& P) { return ::chmod(P.c_str(), StatusOf(P).st_mode & 07777) == 0; }},
    {"chown to the owner it had",
     [](const std::string& P) {
         const struct stat st = StatusOf(P);
         return ::chown(P.c_str(), st.st_uid, st.st_gid) == 0;
     }},
    {"an extended attribute set (setfattr -n user.x)",
     [](const std::string& P) { return ::setxattr(P.c_str(), "user.x", "synced", 6, 0) == 0; }},
    {"its access time set (touch -a)",
     [](const std::string& P) {
         const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
         return ::utimensat(AT_FDCWD, P.c_str(), times, 0) == 0;
     }},
    {"read by a backup that puts its access time back (tar --atime-preserve=replace)",
     [](const std::string& P) {
         const struct stat st = StatusOf(P);
         ReadFileBytes(P);
         const struct timespec times[2] = {st.st_atim, {0, UTIME_OMIT}};
         return ::utimensat(AT_FDCWD, P.c_str(), times, 0) == 0;
     }},
};

// What other programs write into a photo in place while keeping its size and its dates, as tools
// that correct metadata with "keep the file date" options do: answers the bytes the photo holds then.
struct TContentChange {
    const char* What;
    fx::Bytes (*Do)(const std::string& Photo);
};

// Writes Bytes at At of the photo in place and sets its last write (and with BothTimes its access
// time) back as they were; empty when the file system did not keep its size and last write.
fx::Bytes RewrittenInPlace(const std::string& Photo, size_t At, const fx::Bytes& Bytes, bool BothTimes)
{
    fx::Bytes file = ReadFileBytes(Photo);
    std::copy(Bytes.begin(), Bytes.end(), file.begin() + static_cast<ptrdiff_t>(At));
    return RewriteInPlaceKeepingTimes(Photo, At, Bytes, BothTimes) ? file : fx::Bytes();
}

const TContentChange ContentChanges[] = {
    {"its comment corrected in place, both dates kept (exiftool -P -overwrite_original_in_place)",
     [](const std::string& P) {
         const fx::Bytes file = ReadFileBytes(P);
         const std::string comment = "a comment";
         const auto at = std::search(file.begin(), file.end(), comment.begin(), comment.end());
         EXPECT_NE(at, file.end());
         return RewrittenInPlace(P, static_cast<size_t>(at - file.begin()), fx::Str("A COMMENT"), true);
     }},
    {"a byte of its picture changed in place, its last write kept",
     [](const std::string& P) {
         const fx::Bytes file = ReadFileBytes(P);
         return RewrittenInPlace(P, file.size() - 100, {static_cast<uint8_t>(file[file.size() - 100] ^ 0x10)}, false);
     }},
};

class TAsReadOnDisks : public TSaveCommands, public testing::WithParamInterface<const char*> {
protected:
    // A photo of the card's camera folder, fresh, listed, opened and edited.
    void OpenAndEdit(const std::string& Dcim, int Orientation)
    {
        ::unlink((Dcim + "a.jpg").c_str());
        fx::WriteBytes(Dcim + "a.jpg", CameraPhoto(Orientation));
        F->ChangeDirectory(Dcim, true, false);
        F->TForm1::LoadImage(Dcim, "a.jpg", 0);
        ASSERT_EQ(F->MainImage.Directory + F->MainImage.FileName, Dcim + "a.jpg");
        Edit();
    }
};

std::string FileSystemName(const testing::TestParamInfo<const char*>& Info) { return Info.param; }

// Another program that changes only a photo's status (links, mode, owner, extended attributes,
// access time) while it is open changes nothing the save would lose: the save replaces it, and the
// photo is then the save. One that writes other bytes into it, keeping its size and dates, is seen on
// a disk and on cards alike: the save leaves the photo as that program left it and says why. A hard
// link made while a batch rotation or a lossless rotation writes the photo leaves it turned as well.
TEST_P(TAsReadOnDisks, AChangeOfStatusIsSavedOverAndOtherBytesAreLeftAlone)
{
    TImageMount disk(GetParam(), ::geteuid(), ::getegid());
    if (!disk.Mounted())
        GTEST_SKIP() << GetParam() << " image cannot be mounted here: " << disk.Reason();
    const std::string dcim = disk.File("DCIM") + "/";
    ASSERT_EQ(::mkdir(dcim.c_str(), 0755), 0);
    const std::string photo = dcim + "a.jpg";
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    std::string notTaken;

    for (const TStatusChange& c : StatusChanges) {
        SCOPED_TRACE(c.What);
        OpenAndEdit(dcim, oriNormal);
        const fx::Bytes before = ReadFileBytes(photo);
        if (!c.Do(photo)) {
            notTaken += std::string(c.What) + " (" + std::strerror(errno) + "); ";
            continue;
        }
        Fx.Prompter.Prompts.clear();
        UserClick(mi::FILE_SaveImage1);
        EXPECT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{});
        EXPECT_FALSE(F->MainImage.Modified);
        const fx::Bytes saved = ReadFileBytes(photo);
        EXPECT_NE(saved, before);
        const TFileStamp written = F->ImageLoad.CurrentFileAsRead(photo);
        EXPECT_TRUE(written.Known && written.Hashed && written.Bytes == HashOfBytes(saved.data(), saved.size()))
            << "the photo is what the save wrote";
    }
    for (const TContentChange& c : ContentChanges) {
        SCOPED_TRACE(c.What);
        OpenAndEdit(dcim, oriNormal);
        const struct stat before = StatusOf(photo);
        const fx::Bytes read = ReadFileBytes(photo);
        const fx::Bytes theirs = c.Do(photo);
        // What the case is about, looked at before the program is asked anything: other bytes, the
        // same size and the same last write. A file system that did not keep them fails the fixture,
        // which says nothing of the program.
        const struct stat after = StatusOf(photo);
        if (theirs.empty() || theirs == read || ReadFileBytes(photo) != theirs || after.st_size != before.st_size ||
            after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
            ADD_FAILURE() << "fixture fault, the program not asked: the photo was not rewritten in place with its size "
                             "and last write kept (last write "
                          << before.st_mtim.tv_sec << "." << before.st_mtim.tv_nsec << " before, "
                          << after.st_mtim.tv_sec << "." << after.st_mtim.tv_nsec << " after)";
            continue;
        }
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.MessageAnswers = {mrNo};
        UserClick(mi::FILE_SaveImage1);
        EXPECT_EQ(Fx.Prompter.Messages(), std::vector<std::string>{ChangedText});
        EXPECT_EQ(ReadFileBytes(photo), theirs) << "byte for byte the other program's";
        EXPECT_TRUE(F->MainImage.Modified);
    }

    // The batch rotation and the lossless rotation, a hard link made between their read and their write.
    enum TRotation { BatchRotate, LosslessRotation };
    for (const TRotation rotation : {BatchRotate, LosslessRotation}) {
        SCOPED_TRACE(rotation == BatchRotate ? "batch rotate" : "lossless rotation");
        ::unlink(photo.c_str());
        fx::WriteBytes(photo, CameraPhoto(oriRotate90));
        const fx::Bytes before = ReadFileBytes(photo);
        F->ChangeDirectory(dcim, true, false);
        ASSERT_EQ(F->ListBox1->count(), 1);
        F->ListBox1->clearSelection();
        F->ListBox1->item(0)->setSelected(true);
        const std::string link = "link" + std::to_string(rotation) + ".jpg";
        bool linked = false;
        SetCommitGate([&](const std::string& Target) {
            if (Target == photo)
                linked = LinkedBeside(photo, link);
        });
        Fx.Prompter.MessageAnswers = {mrYes};
        if (rotation == BatchRotate) {
            auto d = std::make_unique<TForm7_batch_rotate>(F, F->AbortRequested);
            d->show();
            d->BitBtn1Click(nullptr);
        } else {
            F->Click(mi::RotateLosslessbyEXIF1);
        }
        SetCommitGate(nullptr);
        EXPECT_EQ(OrientationInFile(photo), oriNormal) << F->Memo2->toPlainText().toStdString();
        if (linked)
            EXPECT_EQ(ReadFileBytes(dcim + "../aside/" + link), before) << "the link keeps the photo as it was";
        else
            notTaken += "a hard link during the rotation; ";
    }
    if (!notTaken.empty())
        RecordProperty("not taken by this file system", notTaken);
}

INSTANTIATE_TEST_SUITE_P(Disks, TAsReadOnDisks, testing::Values("ext4", "exfat", "vfat"), FileSystemName);

}  // namespace
