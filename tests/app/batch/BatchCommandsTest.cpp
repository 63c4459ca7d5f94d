// The batch commands on the main window, over small temporary folders of generated photos: rename,
// delete, copy and move of the selected files with their questions and the abort flag, and the batch
// rotate, filter and resize dialogs with their writes, failures and answers.
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "BatchCommands.h"
#include "DialogControls.h"
#include "../formats/PhoneFixtures.h"
#include "EditTestUtil.h"
#include "FileOps.h"
#include "MenuItems.h"
#include "PSPIPL.h"
#include "ScratchFileSystem.h"
#include "ShellApi.h"
#include "SysUtils.h"
#include "TrashTools.h"
#include "Unit7_BatchRotate.h"
#include "Unit8_BatchFilter.h"
#include "Unit9_BatchResize.h"
#include "WindowControls.h"

namespace {

// A prompter that raises the window's abort flag when it is asked a question containing Trigger,
// as an Esc pressed while that question is open would.
class TAbortingPrompter : public TScriptedPrompter {
public:
    TForm1* Form = nullptr;
    std::string Trigger;
    int MessageDlg(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override
    {
        const int answer = TScriptedPrompter::MessageDlg(Text, DlgType, Buttons);
        if (Form && Text.find(Trigger) != std::string::npos)
            Form->AbortRequested = true;
        return answer;
    }
};

class TBatchFixture : public TEditFixture {
protected:
    std::string Log() const { return F->Memo2->toPlainText().toStdString(); }
    std::vector<std::string> Messages() const { return Fx.Prompter.Messages(); }
    // Lists the folder again and selects exactly these entries.
    void Select(const std::vector<std::string>& Names)
    {
        F->RefreshFileList(true);
        Pick(Names);
    }
    // Selects exactly these entries of the list as it stands.
    void Pick(const std::vector<std::string>& Names)
    {
        QListWidget* list = F->ListBox1;
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i)
            for (const std::string& n : Names)
                if (F->ListEntryName(i) == n)
                    list->item(i)->setSelected(true);
        ASSERT_EQ(list->selectedItems().size(), static_cast<qsizetype>(Names.size()));
    }
    void Put(const std::string& Name, const std::string& Text) const { Fx.Touch(Folder + Name, Bytes(Text)); }
    static std::vector<uint8_t> Bytes(const std::string& Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }
    static std::string Content(const std::string& Path)
    {
        if (!FileExists(Path))
            return "<none>";
        const std::vector<uint8_t> b = ReadFileBytes(Path);
        return std::string(b.begin(), b.end());
    }
    static bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }
    int Count(const std::string& Text) const
    {
        int n = 0;
        for (const std::string& m : Messages())
            n += m == Text ? 1 : 0;
        return n;
    }
};

// ---- Pure pieces ----

TEST(BatchPieces, CompanionNamesAndCountLines)
{
    const std::pair<const char*, const char*> companions[] = {
        {"IMG_0001.THM", "IMG_0001.CRW"}, {"img_0001.thm", "img_0001.CRW"}, {"a.Thm.thm", "a.CRW.thm"},
        {"a.jpg", ""},                    {"thm", ""},                      {"a.thm.jpg", ""},
    };
    for (const auto& [name, expected] : companions)
        EXPECT_EQ(CompanionRawName(name), expected) << name;

    EXPECT_EQ(BatchCountLine(0, "No Files deleted", " File deleted", " Files deleted"), "No Files deleted");
    EXPECT_EQ(BatchCountLine(1, "No Files deleted", " File deleted", " Files deleted"), "1 File deleted");
    EXPECT_EQ(BatchCountLine(3, "No Files deleted", " File deleted", " Files deleted"), "3 Files deleted");
}

TEST(BatchPieces, ResizeTargetsAndFilters)
{
    struct Case {
        TBatchResizeRequest Request;
        int SourceW, SourceH;
        bool Done;
        int W, H;
    };
    const Case cases[] = {
        {{false, true, 800, 0, 0, 0}, 3000, 2000, true, 800, 533},
        {{true, false, 0, 0, 50, 50}, 3000, 2000, true, 1500, 1000},
        {{false, true, 1000, 0, 0, 0}, 4000, 3000, true, 1000, 749},  // single-precision ratio
        {{false, false, 640, 480, 0, 0}, 3000, 2000, true, 640, 480},
        {{false, true, 2, 0, 0, 0}, 3000, 2000, false, 0, 0},         // derived height of 1: skipped
        {{false, true, 800, 0, 0, 0}, 1, 2000, false, 0, 0},          // source too narrow
        {{false, false, 800, 600, 0, 0}, 3000, 1, false, 0, 0},       // source too low without the ratio
        {{true, true, 0, 0, 1000, 0}, 9000, 9000, true, 90000, 90000},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(BatchResizeTarget(c.Request, c.SourceW, c.SourceH, w, h), c.Done) << c.SourceW << "x" << c.SourceH;
        if (c.Done) {
            EXPECT_EQ(w, c.W);
            EXPECT_EQ(h, c.H);
        }
    }
    EXPECT_FALSE(BatchResizeValuesValid({false, true, 1, 0, 0, 0}));
    EXPECT_FALSE(BatchResizeValuesValid({false, false, 800, 1, 0, 0}));
    EXPECT_TRUE(BatchResizeValuesValid({false, true, 2, 0, 0, 0}));
    EXPECT_FALSE(BatchResizeValuesValid({true, true, 800, 600, 0, 0}));
    EXPECT_TRUE(BatchResizeFits(9000, 9000));
    EXPECT_FALSE(BatchResizeFits(90000, 90000));
    EXPECT_EQ(BatchResizeFilterOf(4), sfLanczos);
    EXPECT_EQ(BatchResizeFilterOf(0), sfNearest);
    EXPECT_EQ(BatchResizeFilterOf(5), sfMitchell);
    EXPECT_EQ(BatchResizeFilterOf(6), sfCosine);
    EXPECT_EQ(BatchResizeFilterOf(-1), sfCosine);
}

TEST(BatchPieces, CopyAndMoveNeverDestroyTheSource)
{
    TTempDir dir;
    const std::string a = dir.File("a.jpg"), b = dir.File("b.jpg");
    WriteFileAtomically(a, std::vector<uint8_t>{'a', 'a'});
    EXPECT_FALSE(CopyFileTo(a, a));
    EXPECT_FALSE(MoveFileTo(a, a));
    EXPECT_FALSE(RenameFileTo(a, a));
    ::mkdir(dir.File("sub").c_str(), 0755);
    EXPECT_FALSE(RenameFileTo(a, dir.File("sub/a.jpg"))) << "a rename stays in its folder";
    EXPECT_EQ(ReadFileBytes(a), (std::vector<uint8_t>{'a', 'a'}));
    EXPECT_FALSE(CopyFileTo(dir.File("missing"), b));
    EXPECT_FALSE(FileExists(b));
    ::chmod(a.c_str(), 0640);
    EXPECT_TRUE(CopyFileTo(a, b));
    struct stat st {};
    ::stat(b.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(MoveFileTo(b, dir.File("c.jpg")));
    EXPECT_FALSE(FileExists(b));
    EXPECT_EQ(ReadFileBytes(dir.File("c.jpg")), (std::vector<uint8_t>{'a', 'a'}));
}

TEST(BatchPieces, FileOperationsGiveTheReasonOfAFailure)
{
    TTempDir dir;
    const std::string a = dir.File("a.jpg");
    WriteFileAtomically(a, std::vector<uint8_t>{'a'});
    ::mkdir(dir.File("sub").c_str(), 0755);
    ::mkdir(dir.File("folder.jpg").c_str(), 0755);
    using TOperation = bool (*)(const std::string&, const std::string&, std::string*);
    struct TCase {
        const char* What;
        TOperation Operation;
        std::string Source, Target;
        const char* Reason;  // a part of it
    };
    const TCase cases[] = {
        {"copy of a vanished file", CopyFileTo, dir.File("gone.jpg"), dir.File("b.jpg"), "No such file or directory"},
        {"move of a vanished file", MoveFileTo, dir.File("gone.jpg"), dir.File("b.jpg"), "No such file or directory"},
        {"copy onto itself", CopyFileTo, a, a, "source and target are the same file"},
        {"copy onto a folder", CopyFileTo, a, dir.File("folder.jpg"), "Is a directory"},
        {"move onto a folder", MoveFileTo, a, dir.File("folder.jpg"), "Is a directory"},
        {"rename onto a folder", RenameFileTo, a, dir.File("folder.jpg"), "Is a directory"},
        {"rename of a folder", RenameFileTo, dir.File("folder.jpg"), dir.File("f.jpg"), "not a regular file"},
        {"rename into another folder", RenameFileTo, a, dir.File("sub/a.jpg"), "different folders"},
    };
    for (const TCase& c : cases) {
        std::string reason;
        EXPECT_FALSE(c.Operation(c.Source, c.Target, &reason)) << c.What;
        EXPECT_NE(reason.find(c.Reason), std::string::npos) << c.What << ": " << reason;
    }
    EXPECT_EQ(ReadFileBytes(a), (std::vector<uint8_t>{'a'}));
    std::string untouched = "none";
    EXPECT_TRUE(CopyFileTo(a, dir.File("b.jpg"), &untouched));
    EXPECT_EQ(untouched, "none");
}

// Across file systems a move is a copy and a removal: the source may only go once its copy is whole.
TEST(BatchPieces, MoveAcrossFileSystemsKeepsTheSourceUntilTheCopyIsWhole)
{
    TTempDir dir;
    const TTempDir shm("/dev/shm", scratch::Move);
    if (shm.Path().empty())
        GTEST_SKIP() << "no second file system";
    const std::string other = shm.Path();
    struct stat here {}, there {};
    ::stat(dir.Path().c_str(), &here);
    ::stat(other.c_str(), &there);
    if (here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system";
    const std::string a = dir.File("a.jpg");
    WriteFileAtomically(a, std::vector<uint8_t>{'a', 'b'});
    ::chmod(a.c_str(), 0640);
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, a.c_str(), times, 0);

    EXPECT_FALSE(MoveFileTo(a, other + "/missing/a.jpg"));
    EXPECT_EQ(ReadFileBytes(a), (std::vector<uint8_t>{'a', 'b'}));

    EXPECT_TRUE(MoveFileTo(a, other + "/a.jpg"));
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ(ReadFileBytes(other + "/a.jpg"), (std::vector<uint8_t>{'a', 'b'}));
    struct stat st {};
    ::stat((other + "/a.jpg").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}

// ---- Rename, delete, copy, move ----

TEST_F(TBatchFixture, NothingHappensWithoutASelection)
{
    Put("a.jpg", "A");
    Select({});
    F->ClearLog();
    F->ShowMemoPanel(false);
    for (const TMenuId item : {mi::BATCH_RenameallSelectedFiles1, mi::Batch_DeleteallSelectedFiles1, mi::BATCH_QuickCopytoSubfolder1})
        F->Click(item);
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(Fx.Prompter.Prompts.empty());
    EXPECT_FALSE(F->Panel5->isVisible());
    EXPECT_FALSE(DirectoryExists(Folder + "_BATCH"));
}

TEST_F(TBatchFixture, RenameAnswersHoldForTheRun)
{
    struct Case {
        std::vector<int> Answers;  // the start question first
        const char* A;             // content of batch_a.jpg afterwards
        const char* B;             // content of batch_b.jpg afterwards
        int Questions;             // overwrite questions asked
        const char* End;
        const char* CountLine;
    };
    const Case cases[] = {
        {{mrYes, mrYes, mrNo}, "A", "old b", 2, "Finished.", "1 File renamed."},
        {{mrYes, mrCancel}, "old a", "old b", 1, "Abnormal Termination.", "No Files renamed."},
        {{mrYes, mrYesToAll}, "A", "B", 1, "Finished.", "2 Files renamed."},
        {{mrYes, mrNoToAll}, "old a", "old b", 1, "Finished.", "No Files renamed."},
        {{mrNo}, "old a", "old b", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CountLine ? c.CountLine : "declined");
        Put("a.jpg", "A");
        Put("b.jpg", "B");
        Put("batch_a.jpg", "old a");
        Put("batch_b.jpg", "old b");
        Select({"a.jpg", "b.jpg"});
        F->ClearLog();
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.MessageAnswers.assign(c.Answers.begin(), c.Answers.end());
        F->Click(mi::BATCH_RenameallSelectedFiles1);
        EXPECT_EQ(Content(Folder + "batch_a.jpg"), c.A);
        EXPECT_EQ(Content(Folder + "batch_b.jpg"), c.B);
        EXPECT_EQ(Count("batch_a.jpg\n\rFile Exists! Overwrite it?") + Count("batch_b.jpg\n\rFile Exists! Overwrite it?"),
                  c.Questions);
        if (c.End) {
            EXPECT_TRUE(Has(Log(), std::string(c.End) + "\n" + c.CountLine)) << Log();
            EXPECT_TRUE(Has(Log(), "RENAME ALL SELECTED FILES\n New Filenames: batch_*.*\n To Abort Processing hit ESC or CRTL+Z"));
        } else {
            EXPECT_FALSE(Has(Log(), "Finished."));
            EXPECT_EQ(Content(Folder + "a.jpg"), "A");
        }
        for (const char* n : {"a.jpg", "b.jpg", "batch_a.jpg", "batch_b.jpg"})
            ::unlink((Folder + n).c_str());
    }
    EXPECT_TRUE(F->isEnabled());
}

// The list shows links to files as entries; renaming one renames the link, which still points where
// it did, and a link can never take the place of the file it points to.
TEST_F(TBatchFixture, RenameOfALinkedEntry)
{
    const std::string elsewhere = Fx.Dir.File("elsewhere.jpg");
    WriteFileAtomically(elsewhere, Bytes("E"));
    ASSERT_EQ(::symlink(elsewhere.c_str(), (Folder + "l.jpg").c_str()), 0);
    Put("batch_m.jpg", "M");
    ASSERT_EQ(::symlink("batch_m.jpg", (Folder + "m.jpg").c_str()), 0);
    Select({"l.jpg", "m.jpg"});
    Fx.Prompter.MessageAnswers = {mrYes, mrYes, mrOk};
    F->Click(mi::BATCH_RenameallSelectedFiles1);
    struct stat st {};
    EXPECT_TRUE(::lstat((Folder + "batch_l.jpg").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_EQ(Content(Folder + "batch_l.jpg"), "E");
    EXPECT_FALSE(FileExists(Folder + "l.jpg"));
    EXPECT_EQ(Content(elsewhere), "E");
    EXPECT_EQ(Content(Folder + "batch_m.jpg"), "M");
    EXPECT_TRUE(::lstat((Folder + "batch_m.jpg").c_str(), &st) == 0 && S_ISREG(st.st_mode));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Rename Files.\n\rStart Processing?", "batch_m.jpg\n\rFile Exists! Overwrite it?",
                                                    "m.jpg could not be renamed!", "Rename all Files.\n\rProcessing Finished!",
                                                    BatchFailureText(1)}));
    EXPECT_TRUE(Has(Log(), "File l.jpg renamed to: batch_l.jpg\nSkiped (Write Error): m.jpg (source and target are the same file)\n"
                           "Finished.\n1 File renamed."))
        << Log();
}

TEST_F(TBatchFixture, EscDuringARunEndsItAfterTheCurrentFile)
{
    TAbortingPrompter prompter;
    prompter.Form = F;
    prompter.Trigger = "Overwrite";
    prompter.MessageAnswers = {mrYes, mrYes};
    TPrompter* old = SetPrompter(&prompter);
    Put("a.jpg", "A");
    Put("b.jpg", "B");
    Put("batch_a.jpg", "old");
    Select({"a.jpg", "b.jpg"});
    F->Click(mi::BATCH_RenameallSelectedFiles1);
    SetPrompter(old);
    EXPECT_EQ(Content(Folder + "batch_a.jpg"), "A");
    EXPECT_EQ(Content(Folder + "b.jpg"), "B") << "the run stopped before the next file";
    EXPECT_TRUE(Has(Log(), "File a.jpg renamed to: batch_a.jpg\nAbnormal Termination.\n1 File renamed."));
    EXPECT_FALSE(F->AbortRequested);
}

TEST_F(TBatchFixture, DeleteMovesToTheTrashAndLogsVanishedFiles)
{
    const std::string data = TFormFixture::AddTrailingSeparator(Fx.Dir.File("data"));
    ::mkdir(data.c_str(), 0755);
    TScopedEnv trash("XDG_DATA_HOME", data);
    Put("a.jpg", "A");
    Put("b.jpg", "B");
    Put("b\xe4.jpg", "B");  // a name that is no UTF-8 text goes to the trash as well
    Put("c.jpg", "C");
    Put("gone.jpg", "G");
    Select({"a.jpg", "b.jpg", "b\xe4.jpg", "c.jpg", "gone.jpg"});
    ::unlink((Folder + "gone.jpg").c_str());
    Fx.Prompter.MessageAnswers = {mrYesToAll};
    F->Click(mi::Batch_DeleteallSelectedFiles1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"a.jpg\n\rDelete this File?", BatchFailureText(1)}));
    for (const char* n : {"a.jpg", "b.jpg", "b\xe4.jpg", "c.jpg"}) {
        EXPECT_FALSE(FileExists(Folder + n));
        EXPECT_TRUE(FileExists(data + "Trash/files/" + n)) << n;
    }
    EXPECT_TRUE(Has(Log(), "File Deleted: c.jpg\nSkipped (Access Error): gone.jpg (No such file or directory)\nFinished.\n4 Files deleted"));

    // No and Cancel.
    Put("d.jpg", "D");
    Put("e.jpg", "E");
    Select({"d.jpg", "e.jpg"});
    Fx.Prompter.MessageAnswers = {mrNo, mrCancel};
    F->Click(mi::Batch_DeleteallSelectedFiles1);
    EXPECT_TRUE(FileExists(Folder + "d.jpg"));
    EXPECT_TRUE(FileExists(Folder + "e.jpg"));
    EXPECT_TRUE(Has(Log(), "Abnormal Termination.\nNo Files deleted"));
}

// What stands under a listed name when the command runs is not always the listed file; only a file
// goes to the trash, and never without its question.
TEST_F(TBatchFixture, DeleteTrashesNothingButAFile)
{
    const std::string data = TFormFixture::AddTrailingSeparator(Fx.Dir.File("data"));
    ::mkdir(data.c_str(), 0755);
    TScopedEnv trash("XDG_DATA_HOME", data);
    struct Case {
        const char* Name;
        void (*Replace)(const std::string& Path);
        bool (*Still)(const std::string& Path);
    };
    const Case cases[] = {
        {"folder.jpg",
         [](const std::string& P) {
             ::mkdir(P.c_str(), 0755);
             WriteFileAtomically(P + "/inside.jpg", Bytes("I"));
         },
         [](const std::string& P) { return FileExists(P + "/inside.jpg"); }},
        {"dangling.jpg", [](const std::string& P) { ASSERT_EQ(::symlink("nowhere.jpg", P.c_str()), 0); },
         [](const std::string& P) {
             struct stat st {};
             return ::lstat(P.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
         }},
    };
    for (const Case& c : cases)
        Put(c.Name, "listed");
    std::vector<std::string> names;
    for (const Case& c : cases)
        names.push_back(c.Name);
    Select(names);
    for (const Case& c : cases) {
        ::unlink((Folder + c.Name).c_str());
        c.Replace(Folder + c.Name);
    }
    F->ClearLog();
    F->Click(mi::Batch_DeleteallSelectedFiles1);
    EXPECT_EQ(Messages(), std::vector<std::string>{BatchFailureText(2)}) << "no question, one closing box";
    for (const Case& c : cases) {
        EXPECT_TRUE(c.Still(Folder + c.Name)) << c.Name;
        EXPECT_TRUE(Has(Log(), std::string("Skipped (Access Error): ") + c.Name)) << Log();
    }
    EXPECT_TRUE(Has(Log(), "Skipped (Access Error): folder.jpg (not a regular file)")) << Log();
    EXPECT_TRUE(Has(Log(), "Skipped (Access Error): dangling.jpg (No such file or directory)")) << Log();
    EXPECT_TRUE(Has(Log(), "Finished.\nNo Files deleted"));
}

// The delete takes the file the list showed and no other. A file put under its name since, or
// another folder put under its folder's path (a link or a real folder, as a co-user who may rename
// there can do), stays with the reason, and so does the listed photo; a file the program itself
// saved under the name since is still the listed one.
TEST_F(TBatchFixture, DeleteTakesOnlyTheFileTheListShowed)
{
    const std::string data = TFormFixture::AddTrailingSeparator(Fx.Dir.File("data"));
    ::mkdir(data.c_str(), 0755);
    TScopedEnv trash("XDG_DATA_HOME", data);
    struct Case {
        const char* What;
        void (*Change)(const std::string& Dir);  // the listed folder, without its "/"
        const char* Outcome;                     // the log line after the entry's name; "$dir": Dir
        const char* OtherAt;  // where the other file lies once the listed folder is back: Dir + this
    };
    const Case cases[] = {
        {"saved by the program since", [](const std::string& D) { WriteFileAtomically(D + "/a.jpg", Bytes("saved")); },
         "", ""},
        {"another file put under its name",
         [](const std::string& D) {
             WriteFileAtomically(D + "/other.tmp", Bytes("other"));
             ASSERT_EQ(::rename((D + "/other.tmp").c_str(), (D + "/a.jpg").c_str()), 0);
         },
         " (it is not the file the list showed (it was replaced or moved since the list was read); $stale)", "/a.jpg"},
        {"a link to another folder under the folder's path",
         [](const std::string& D) {
             ASSERT_EQ(::rename(D.c_str(), (D + ".aside").c_str()), 0);
             ::mkdir((D + ".other").c_str(), 0755);
             WriteFileAtomically(D + ".other/a.jpg", Bytes("other"));
             ASSERT_EQ(::symlink((D + ".other").c_str(), D.c_str()), 0);
         },
         " (its folder is not the one the list showed (the path leads to $dir.other now); $stale)", ".other/a.jpg"},
        {"another folder under the folder's path",
         [](const std::string& D) {
             ASSERT_EQ(::rename(D.c_str(), (D + ".aside").c_str()), 0);
             ::mkdir(D.c_str(), 0755);
             WriteFileAtomically(D + "/a.jpg", Bytes("other"));
         },
         " (its folder is not the one the list showed (the path leads to $dir now); $stale)", ".swapped/a.jpg"},
    };
    const std::string dir = Folder.substr(0, Folder.size() - 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Put("a.jpg", "A");
        Select({"a.jpg"});
        c.Change(dir);
        F->ClearLog();
        Fx.Prompter.MessageAnswers = {mrYes};
        F->Click(mi::Batch_DeleteallSelectedFiles1);
        // The listed folder back in its place, what stood there instead put by.
        struct stat st {};
        if (::lstat((dir + ".aside").c_str(), &st) == 0) {
            ASSERT_EQ(::rename(dir.c_str(), (dir + ".swapped").c_str()), 0);
            ASSERT_EQ(::rename((dir + ".aside").c_str(), dir.c_str()), 0);
        }
        std::string outcome = c.Outcome;
        if (const size_t at = outcome.find("$dir"); at != std::string::npos)
            outcome.replace(at, 4, dir);
        if (const size_t at = outcome.find("$stale"); at != std::string::npos)
            outcome.replace(at, 6, ListOutOfDateText);
        if (outcome.empty()) {
            EXPECT_TRUE(Has(Log(), "File Deleted: a.jpg\nFinished.\n1 File deleted")) << Log();
            EXPECT_EQ(Content(data + "Trash/files/a.jpg"), "saved");
            EXPECT_FALSE(FileExists(Folder + "a.jpg"));
            ::unlink((data + "Trash/files/a.jpg").c_str());
            ::unlink((data + "Trash/info/a.jpg.trashinfo").c_str());
            continue;
        }
        EXPECT_TRUE(Has(Log(), "Skipped (Access Error): a.jpg" + outcome + "\nFinished.\nNo Files deleted")) << Log();
        EXPECT_FALSE(FileExists(data + "Trash/files/a.jpg"));
        EXPECT_EQ(Content(dir + c.OtherAt), "other");
        if (std::string(c.OtherAt) != "/a.jpg") {
            EXPECT_EQ(Content(Folder + "a.jpg"), "A") << "the listed photo stays";
        }
        // What the co-user put there goes (the link, the folder).
        ::unlink((dir + c.OtherAt).c_str());
        ::unlink((dir + ".swapped").c_str());
        ::rmdir((dir + ".swapped").c_str());
    }
}

// A file refused because the list no longer shows what is there says so and what helps, in its log
// line and in the closing box, and the list is read again at the end of that run, so that a retry takes
// the file now there. A run that refused none only repaints the list.
TEST_F(TBatchFixture, ARefusalForAnOutOfDateListSaysSoAndTheListIsReadAgain)
{
    const std::string data = TFormFixture::AddTrailingSeparator(Fx.Dir.File("data"));
    ::mkdir(data.c_str(), 0755);
    TScopedEnv trash("XDG_DATA_HOME", data);
    const std::string listingLine = "Thumbnails: Start Processing Directory ...";
    Put("a.jpg", "A");
    Put("b.jpg", "B");
    Put("c.jpg", "C");
    Select({"a.jpg", "b.jpg"});
    WriteFileAtomically(Folder + "other.tmp", Bytes("other"));
    ASSERT_EQ(::rename((Folder + "other.tmp").c_str(), (Folder + "b.jpg").c_str()), 0);
    F->ClearLog();
    Fx.Prompter.MessageAnswers = {mrYesToAll};
    F->Click(mi::Batch_DeleteallSelectedFiles1);
    EXPECT_EQ(Messages().back(), BatchFailureText(1, 1));
    EXPECT_EQ(BatchFailureText(1, 1), "1 File could not be processed.\n\rThe Log in the Main Window shows the "
                                      "Reason.\n\rFor it, the list is out of date: press F5 to read it again.");
    EXPECT_EQ(BatchFailureText(3, 2), "3 Files could not be processed.\n\rThe Log in the Main Window shows the "
                                      "Reasons.\n\rFor 2 of them, the list is out of date: press F5 to read it again.");
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "Skipped (Access Error): b.jpg (it is not the file the list showed (it was replaced or moved "
                         "since the list was read); the list is out of date: press F5 to read it again)\n"
                         "Finished.\n1 File deleted"))
        << log;
    EXPECT_TRUE(Has(log.substr(log.find("1 File deleted")), listingLine)) << "the list is read again: " << log;
    EXPECT_EQ(Content(Folder + "b.jpg"), "other");

    // The retry, on the list as the run left it, takes the file now there.
    Pick({"b.jpg"});
    F->ClearLog();
    Fx.Prompter.MessageAnswers = {mrYes};
    F->Click(mi::Batch_DeleteallSelectedFiles1);
    EXPECT_TRUE(Has(Log(), "File Deleted: b.jpg\nFinished.\n1 File deleted")) << Log();
    EXPECT_FALSE(Has(Log(), listingLine)) << "a run that refused none does not read the list again: " << Log();
    EXPECT_EQ(Content(data + "Trash/files/b.jpg"), "other");
    EXPECT_EQ(F->ListBox1->count(), 2) << "the deleted entry is only repainted";
}

// A camera's card keeps no file numbers: the system makes them up anew once it has dropped the
// card's entries from memory, and a card put back into a reader has them all anew. Twenty photos
// listed, then the caches dropped or the card put back, all go to the card's trash through the
// window's delete; the desktop's trash tools list them and put them back byte for byte.
class TCardDelete : public TBatchFixture, public testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(TCardDelete, EveryListedPhotoGoesToTheCardsTrashAfterTheSystemForgotItsNumbers)
{
    const auto [type, putBack] = GetParam();
    TImageMount card(type, ::geteuid(), ::getegid());
    if (!card.Mounted())
        GTEST_SKIP() << type << " card image cannot be mounted here: " << card.Reason();
    if (!putBack && ::access("/proc/sys/vm/drop_caches", W_OK) != 0)
        GTEST_SKIP() << "the system's caches cannot be dropped here (/proc/sys/vm/drop_caches: " << std::strerror(errno)
                     << ")";
    const std::string home = Fx.Dir.File("home");
    ::mkdir(home.c_str(), 0700);
    TScopedEnv trash("XDG_DATA_HOME", home + "/.local/share");
    const std::string dcim = card.File("DCIM");
    ASSERT_EQ(::mkdir(dcim.c_str(), 0755), 0);
    std::vector<std::string> names;
    for (int i = 1; i <= 20; ++i) {
        names.push_back(std::string("IMG_00") + (i < 10 ? "0" : "") + std::to_string(i) + ".JPG");
        std::ofstream(dcim + "/" + names.back(), std::ios::binary) << "photo " << std::string(static_cast<size_t>(i), '*');
    }
    F->ChangeDirectory(dcim, true, false);
    Folder = F->ListedFolder();
    ASSERT_EQ(Folder, dcim + "/");
    Select(names);
    struct stat before {};
    ASSERT_EQ(::stat((dcim + "/IMG_0001.JPG").c_str(), &before), 0);
    if (putBack) {
        ASSERT_TRUE(card.Remount()) << card.Reason();
    } else {
        ::sync();
        std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
    }
    struct stat after {};
    ASSERT_EQ(::stat((dcim + "/IMG_0001.JPG").c_str(), &after), 0);
    EXPECT_FALSE(before.st_dev == after.st_dev && before.st_ino == after.st_ino) << "the card's numbers are new";

    F->ClearLog();
    Fx.Prompter.MessageAnswers = {mrYesToAll};
    F->Click(mi::Batch_DeleteallSelectedFiles1);
    EXPECT_EQ(Messages(), std::vector<std::string>{"IMG_0001.JPG\n\rDelete this File?"});
    EXPECT_TRUE(Has(Log(), "Finished.\n20 Files deleted")) << Log();
    const std::string cardTrash = card.File(".Trash-" + std::to_string(::geteuid()));
    EXPECT_EQ(FolderNames(cardTrash + "/files"), names);
    EXPECT_EQ(FolderNames(cardTrash + "/info").size(), names.size());
    if (!HaveTrashTools())
        GTEST_SKIP() << "trash-cli is not installed: the listing and the restore were not checked";
    const std::string listed = TrashToolAs(::geteuid(), home, "/", "trash-list");
    for (const std::string& name : names)
        EXPECT_TRUE(Has(listed, " " + dcim + "/" + name + "\n")) << name << " not listed: " << listed;
    for (size_t i = 0; i < names.size(); ++i)
        TrashToolAs(::geteuid(), home, dcim, "trash-restore", "0\n");
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(Content(dcim + "/" + names[i]), "photo " + std::string(i + 1, '*')) << names[i];
    EXPECT_TRUE(FolderNames(cardTrash + "/files").empty());
}

INSTANTIATE_TEST_SUITE_P(Cards, TCardDelete, testing::Combine(testing::Values("exfat", "vfat"), testing::Bool()),
                         [](const testing::TestParamInfo<TCardDelete::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param)) +
                                    (std::get<1>(Info.param) ? "_PutBack" : "_CachesDropped");
                         });

// FAT through fusefat has no calls for modes or owners at all: a copy onto such a card is written as
// on any card.
TEST_F(TBatchFixture, QuickCopyWritesOntoAFatCard)
{
    TImageMount card("vfat", ::geteuid(), ::getegid());
    if (!card.Mounted())
        GTEST_SKIP() << "FAT card image cannot be mounted here: " << card.Reason();
    const std::string dcim = card.File("DCIM");
    ASSERT_EQ(::mkdir(dcim.c_str(), 0755), 0);
    std::ofstream(dcim + "/IMG_0001.JPG", std::ios::binary) << "photo";
    F->ChangeDirectory(dcim, true, false);
    Folder = F->ListedFolder();
    Select({"IMG_0001.JPG"});
    F->ClearLog();
    F->Click(mi::BATCH_QuickCopytoSubfolder1);
    EXPECT_TRUE(Has(Log(), "File Copied: IMG_0001.JPG\nFinished.\n1 File copied to " + dcim + "/_BATCH/")) << Log();
    EXPECT_EQ(Content(dcim + "/_BATCH/IMG_0001.JPG"), "photo");
    EXPECT_TRUE(Messages().empty()) << Messages().front();
}

TEST_F(TBatchFixture, DeleteOfALinkedEntryTrashesTheLinkOnly)
{
    const std::string data = TFormFixture::AddTrailingSeparator(Fx.Dir.File("data"));
    ::mkdir(data.c_str(), 0755);
    TScopedEnv trash("XDG_DATA_HOME", data);
    const std::string elsewhere = Fx.Dir.File("elsewhere.jpg");
    WriteFileAtomically(elsewhere, Bytes("E"));
    ASSERT_EQ(::symlink(elsewhere.c_str(), (Folder + "l.jpg").c_str()), 0);
    Select({"l.jpg"});
    Fx.Prompter.MessageAnswers = {mrYes};
    F->Click(mi::Batch_DeleteallSelectedFiles1);
    struct stat st {};
    EXPECT_NE(::lstat((Folder + "l.jpg").c_str(), &st), 0);
    EXPECT_EQ(Content(elsewhere), "E");
    EXPECT_TRUE(Has(Log(), "File Deleted: l.jpg\nFinished.\n1 File deleted")) << Log();
}

TEST_F(TBatchFixture, QuickCopyCarriesCompanionsAndCleansUpAfterFailures)
{
    Put("IMG_0001.THM", "thumb");
    Put("img_0001.crw", "raw");
    Put("b.jpg", "B");
    Select({"IMG_0001.THM", "b.jpg"});
    F->Click(mi::BATCH_QuickCopytoSubfolder1);
    const std::string target = Folder + "_BATCH/";
    EXPECT_EQ(Content(target + "IMG_0001.THM"), "thumb");
    EXPECT_EQ(Content(target + "img_0001.crw"), "raw");
    EXPECT_EQ(Content(target + "b.jpg"), "B");
    EXPECT_EQ(Content(Folder + "b.jpg"), "B");
    EXPECT_TRUE(Has(Log(), "COPY ALL SELECTED FILES TO: " + target));
    EXPECT_TRUE(Has(Log(), "File Copied: b.jpg\nFile Copied: IMG_0001.THM\nFinished.\n2 Files copied to " + target)) << Log();
    EXPECT_TRUE(Messages().empty()) << "the closing dialog only reports a run that copied nothing";

    // Every file fails: the folder the run made goes again.
    Put("x.jpg", "X");
    Put("y.jpg", "Y");
    Select({"x.jpg", "y.jpg"});
    ::unlink((Folder + "x.jpg").c_str());
    ::unlink((Folder + "y.jpg").c_str());
    ::system(("rm -rf '" + target + "'").c_str());
    Fx.Prompter.Prompts.clear();
    F->Click(mi::BATCH_QuickCopytoSubfolder1);
    EXPECT_FALSE(DirectoryExists(target));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"x.jpg could not be copied!", "y.jpg could not be copied!",
                                                    "Copy Files.\n\rError? No Files Copied!", BatchFailureText(2)}));
    EXPECT_TRUE(Has(Log(), "Skiped (Write Error): y.jpg (No such file or directory)\nFinished.\nNo Files copied to " + target));
}

TEST_F(TBatchFixture, QuickCopyCarriesNamesThatAreNoTextByteForByte)
{
    // Names in an old 8-bit encoding; the companion's letter case differs from the thumbnail's.
    const std::string thm = "IMG\xE9\xFF.THM", crw = "img\xE9\xFF.crw";
    Put(thm, "thumb");
    Put(crw, "raw");
    F->RefreshFileList(true);
    QListWidget* list = F->ListBox1;
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(F->ListEntryName(i) == thm);
    ASSERT_EQ(list->selectedItems().size(), 1);
    F->Click(mi::BATCH_QuickCopytoSubfolder1);
    const std::string target = Folder + "_BATCH/";
    EXPECT_EQ(Content(target + thm), "thumb");
    EXPECT_EQ(Content(target + crw), "raw");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TBatchFixture, CopyToAChosenFolder)
{
    Put("a.jpg", "A");
    Select({"a.jpg"});
    // Cancelled picker: the default sub-folder, made on demand.
    Fx.Prompter.FolderAnswers = {""};
    F->Click(mi::Batch_CopytoFolder1);
    EXPECT_EQ(Content(Folder + "Batch/a.jpg"), "A");
    EXPECT_TRUE(Has(Log(), "1 File copied to " + Folder + "Batch/"));

    // The listed folder itself: Yes at the question must not destroy the source.
    Fx.Prompter.FolderAnswers = {Folder};
    Fx.Prompter.MessageAnswers = {mrYes};
    Fx.Prompter.Prompts.clear();
    F->Click(mi::Batch_CopytoFolder1);
    EXPECT_EQ(Content(Folder + "a.jpg"), "A");
    EXPECT_EQ(F->Settings.copymoveToFolder, Folder);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"a.jpg\n\rFile Exists! Overwrite it?", "a.jpg could not be copied!",
                                                    "Copy Files.\n\rError? No Files Copied!", BatchFailureText(1)}));
    EXPECT_TRUE(Has(Log(), "Skiped (Write Error): a.jpg (source and target are the same file)")) << Log();
    EXPECT_TRUE(DirectoryExists(Folder)) << "a folder the user had is never removed";
}

TEST_F(TBatchFixture, ATargetFolderThatCannotBeMadeEndsTheCommand)
{
    struct Case {
        TMenuId Item;
        const char* Blocked;  // a file where the target folder would go
        std::vector<int> Answers;
    };
    const Case cases[] = {
        {mi::BATCH_QuickCopytoSubfolder1, "_BATCH", {mrOk}},
        {mi::BATCH_MoveallSelectedtonewFolder1, "Batch", {mrYes, mrOk}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Item);
        Put("a.jpg", "A");
        Put(c.Blocked, "a file");
        Select({"a.jpg"});
        F->ClearLog();
        F->ShowMemoPanel(false);
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.FolderAnswers = {""};
        Fx.Prompter.MessageAnswers.assign(c.Answers.begin(), c.Answers.end());
        F->Click(c.Item);
        EXPECT_EQ(Messages().back(), "Copy Files.\n\r\n\rDirectroy creation failed!");
        EXPECT_EQ(Content(Folder + "a.jpg"), "A");
        EXPECT_EQ(Content(Folder + c.Blocked), "a file");
        EXPECT_FALSE(Has(Log(), "Finished.")) << Log();
        EXPECT_TRUE(F->Panel5->isVisible()) << "the log stays shown";
        EXPECT_TRUE(F->isEnabled());
        ::unlink((Folder + c.Blocked).c_str());
    }
}

TEST_F(TBatchFixture, MoveLeavesCompanionsBehind)
{
    const std::string other = TFormFixture::AddTrailingSeparator(Fx.Dir.File("other"));
    ::mkdir(other.c_str(), 0755);
    Put("IMG_0002.THM", "thumb");
    Put("IMG_0002.CRW", "raw");
    Put("c.jpg", "C");
    Select({"IMG_0002.THM", "c.jpg"});
    Fx.Prompter.FolderAnswers = {other};
    Fx.Prompter.MessageAnswers = {mrYes};
    F->Click(mi::BATCH_MoveallSelectedtonewFolder1);
    EXPECT_EQ(Content(other + "IMG_0002.THM"), "thumb");
    EXPECT_EQ(Content(other + "c.jpg"), "C");
    EXPECT_FALSE(FileExists(other + "IMG_0002.CRW"));
    EXPECT_TRUE(FileExists(Folder + "IMG_0002.CRW"));
    EXPECT_FALSE(FileExists(Folder + "c.jpg"));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Move Files.\n\rStart Processing?", "Move Files.\n\rProcessing Finished!"}));
    EXPECT_TRUE(Has(Log(), "File Moved: IMG_0002.THM\nFinished.\n2 Files moved to " + other)) << Log();
}

// A file that another program is still writing into the folder, or replaces, while it is copied:
// no copy of less than it holds is kept, the source stays as that program leaves it (a move across
// file systems does not remove it), and the file is named with the reason. A file simply cut off is
// copied as it is, byte for byte; one still arriving from a copier that no lease tells of is waited
// for until it stands still, and then copied whole.
TEST_F(TBatchFixture, CopyAndMoveKeepASourceThatChangesWhileItIsCopied)
{
    const TTempDir made("/dev/shm", scratch::Move);
    std::string elsewhere;
    struct stat here {}, there {};
    if (!made.Path().empty() && ::stat(Folder.c_str(), &here) == 0 && ::stat(made.Path().c_str(), &there) == 0 &&
        here.st_dev != there.st_dev)
        elsewhere = made.Path() + "/";
    struct TRun {
        TMenuId Item;
        const char* Done;    // the log line of a file done, before its name
        const char* Failed;  // the message of a file not done, after its name
        std::string Target;  // the copy's folder
    };
    std::vector<TRun> runs = {{mi::BATCH_QuickCopytoSubfolder1, "File Copied: ", " could not be copied!", Folder + "_BATCH/"},
                              {mi::Batch_CopytoFolder1, "File Copied: ", " could not be copied!",
                               elsewhere.empty() ? Folder + "Batch/" : elsewhere}};
    if (!elsewhere.empty())  // on one file system a move is a rename, which carries the file whole
        runs.push_back({mi::BATCH_MoveallSelectedtonewFolder1, "File Moved: ", " could not be moved!", elsewhere});
    for (const TRun& run : runs) {
        for (const TPhotoBeside::TKind kind : TPhotoBeside::Kinds) {
            SCOPED_TRACE(std::string(run.Done) + TPhotoBeside::Name(kind));
            ::system(("rm -rf '" + Folder + "'* '" + run.Target + "'*").c_str());
            TPhotoBeside photo(kind, Folder + "a.jpg", CameraPhoto(oriNormal), CameraPhoto(oriRotate90, 80, 48));
            Select({"a.jpg"});
            F->ClearLog();
            Fx.Prompter.Prompts.clear();
            Fx.Prompter.FolderAnswers = {elsewhere};
            Fx.Prompter.MessageAnswers = {mrYes};  // the move's start question
            F->Click(run.Item);
            // A cut-off file is all there is; a copier that no lease sees is waited for until the
            // photo stands still, and then the whole of it is copied.
            if (kind == TPhotoBeside::CutOff || TPhotoBeside::GoesOnWhileWaitedFor(kind)) {
                if (TPhotoBeside::GoesOnWhileWaitedFor(kind)) {
                    EXPECT_TRUE(photo.WentOn()) << "waited for";
                }
                EXPECT_EQ(ReadFileBytes(run.Target + "a.jpg"), photo.Expected());
                EXPECT_EQ(FileExists(Folder + "a.jpg"), run.Item != mi::BATCH_MoveallSelectedtonewFolder1);
                EXPECT_TRUE(Has(Log(), run.Done + std::string("a.jpg"))) << Log();
                continue;
            }
            EXPECT_EQ(photo.WentOn(), kind != TPhotoBeside::Paused);
            photo.Finish();
            ASSERT_TRUE(FileExists(Folder + "a.jpg")) << "the source stays";
            EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), photo.Expected()) << "as the other program left it";
            EXPECT_FALSE(FileExists(run.Target + "a.jpg")) << "no copy of less than the file holds";
            EXPECT_TRUE(Has(Log(), std::string("Skiped (Write Error): a.jpg (") +
                                       (kind == TPhotoBeside::Paused ? "another program is still writing it)"
                                                                     : "it changed on disk while it was copied)")))
                << Log();
            EXPECT_EQ(Count("a.jpg" + std::string(run.Failed)), 1);
            EXPECT_EQ(Count(BatchFailureText(1)), 1);
        }
    }
}

// ---- The batch dialogs ----

class TBatchDialogs : public TBatchFixture {
protected:
    template <class D> std::unique_ptr<D> Open()
    {
        auto d = std::make_unique<D>(F, F->AbortRequested);
        d->show();
        return d;
    }
    static std::string Status(const TBatchDialog& D) { return D.Status(); }

    enum TDialogRun { drRotate, drResize, drFilter };
    // The test plug-in in the catalogue, run as a filter that paints the picture green; its entry.
    // Without a test plug-in the catalogue stays empty.
    TMenuItem* GreenFilter()
    {
        auto catalogue = std::make_shared<TPSPluginList>();
#ifdef PIXTA_TEST_PLUGIN_DIR
        catalogue->AddPluginFile(std::string(PIXTA_TEST_PLUGIN_DIR) + "/invert.8bf");
#endif
        F->Plugins.SetPSPluginList(catalogue);
        F->Batch.SetBatchFilterRunner([](const TPSPluginInfo&, TBitmap32& Picture) {
            Picture.Clear(0xFF00FF00u);
            return true;
        });
        auto* entry = new TMenuItem(F);
        entry->SetCaption("Green (green.8bf)");
        entry->Tag = 0;
        return entry;
    }
    bool HaveFilter() const { return F->Plugins.PSPluginList() && F->Plugins.PSPluginList()->Count() > 0; }
    // One run of that dialog over the selection: the resize to 8 pixels wide, the filter with Entry.
    void RunDialog(TDialogRun Run, TMenuItem* Entry)
    {
        switch (Run) {
        case drRotate: Open<TForm7_batch_rotate>()->BitBtn1Click(nullptr); break;
        case drResize: {
            auto d = Open<TForm9_batch_resize>();
            d->Edit4->SetTextQuietly("8");
            d->EditExit(0);
            d->BitBtn1Click(nullptr);
            break;
        }
        case drFilter: {
            auto d = Open<TForm8_batch_filter>();
            d->PluginEntry = Entry;
            d->BitBtn1Click(nullptr);
            break;
        }
        }
    }
};

TEST_F(TBatchDialogs, RotateTurnsUprightAndKeepsTheOtherSegments)
{
    // Orientation 6 with an embedded thumbnail's IFD1 in the chain.
    std::vector<fx::TIfd> ifds = {fx::TIfd{{fx::Ascii(tagMake, "Maker"), fx::Short(tagOrientation, oriRotate90)}},
                                  fx::TIfd{{fx::Short(tagCompression, 6)}}};
    ifds[0].Next = 1;
    const fx::Bytes exif = fx::Seg(0xE1, fx::TExifWriter(false).Payload(ifds));
    WriteFileAtomically(Folder + "a.jpg", fx::Graft(TwoHalves(16, 8), {exif, IptcSegment(), CommentSegment()}));
    auto thumbnailIfd = [this] {
        tJPegStructure s;
        const fx::Bytes bytes = ReadFileBytes(Folder + "a.jpg");
        EXPECT_TRUE(ScanJpegBytes(bytes.data(), bytes.size(), true, s));
        return fx::FindTag(fx::TagsOf(s), 0x0103, "IFD1EXIF") != nullptr;
    };
    ASSERT_TRUE(thumbnailIfd());
    WriteJpeg("b.jpg", oriNormal);
    WriteJpeg("c.jpg", -1);
    const std::vector<uint8_t> b = ReadFileBytes(Folder + "b.jpg"), c = ReadFileBytes(Folder + "c.jpg");
    Select({"a.jpg", "b.jpg", "c.jpg"});
    Fx.Prompter.MessageAnswers = {mrYes};
    auto d = Open<TForm7_batch_rotate>();
    ASSERT_TRUE(d->BitBtn1->isEnabled());
    d->BitBtn1Click(nullptr);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"a.jpg\n\rFile Exists! Overwrite it?"}));
    EXPECT_EQ(OrientationInFile(Folder + "a.jpg"), oriNormal);
    EXPECT_FALSE(thumbnailIfd());
    Load("a.jpg");
    EXPECT_EQ(View().Width(), 8);
    EXPECT_EQ(View().Pixel(4, 1) & 0xFFF0F0F0u, 0xFFF00000u) << "the red half turned to the top";
    EXPECT_EQ(View().Height(), 16);
    EXPECT_NE(SegmentOf(F->MainImage.JPegStructure, 0xED), nullptr);
    ASSERT_NE(SegmentOf(F->MainImage.JPegStructure, 0xFE), nullptr);
    EXPECT_EQ(ReadFileBytes(Folder + "b.jpg"), b);
    EXPECT_EQ(ReadFileBytes(Folder + "c.jpg"), c);
    EXPECT_TRUE(Has(Log(), "ROTATE (AND RENAME) ALL SELECTED FILES (BY EXIF-INFORMATION)\n New Filenames: *.*\n"
                           " JPEG Compression Quality Setting: 90%\n To Abort Processing hit ESC or CRTL+Z\n"
                           "Rotated: a.jpg and Saved to: a.jpg\nNot Rotated: b.jpg and not Saved\n"
                           "Not Rotated: c.jpg and not Saved\nFinished.\n1 File Rotated and Renamed."))
        << Log();
    EXPECT_EQ(Status(*d), "Processing done. Press EXIT to quit.");
}

TEST_F(TBatchDialogs, RotateOptionsAnswersAndFailingWrites)
{
    // Auto-rename on, warning off: the turned copies appear beside the originals without a question.
    WriteJpeg("a.jpg", oriRotate270);
    WriteJpeg("b.jpg", oriRotate180);
    const std::vector<uint8_t> a = ReadFileBytes(Folder + "a.jpg");
    Select({"a.jpg", "b.jpg"});
    F->Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1).SetChecked(true);
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    {
        auto d = Open<TForm7_batch_rotate>();
        d->BitBtn1Click(nullptr);
    }
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), a);
    EXPECT_EQ(OrientationInFile(Folder + "batch_a.jpg"), oriNormal);
    EXPECT_EQ(OrientationInFile(Folder + "batch_b.jpg"), oriNormal);
    EXPECT_TRUE(Has(Log(), "2 Files Rotated and Renamed."));

    // A writer that fails costs its file only; the next one is still written.
    F->Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1).SetChecked(false);
    int writes = 0;
    F->File.SetJpegWriter([&writes](const std::string& Name, uint8_t Q, TBitmap* B, const tJPegStructure& S, TFileStamp* R) {
        if (++writes == 1)
            throw EWriteError("disk full");
        return SaveJpegKeepSegments(Name, Q, B, S, R);
    });
    {
        auto d = Open<TForm7_batch_rotate>();
        d->BitBtn1Click(nullptr);
    }
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), a);
    EXPECT_EQ(OrientationInFile(Folder + "b.jpg"), oriNormal);
    EXPECT_TRUE(Has(Log(), "Write Error: a.jpg could not be Saved (disk full)\nRotated: b.jpg and Saved to: b.jpg\nFinished.\n"
                           "1 File Rotated and Renamed."))
        << Log();
    EXPECT_EQ(Messages(), std::vector<std::string>{BatchFailureText(1)});

    // No answers the question and skips without a log line; Cancel ends the run.
    F->File.SetJpegWriter(SaveJpegKeepSegments);
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(true);
    WriteJpeg("a.jpg", oriRotate90);
    WriteJpeg("b.jpg", oriRotate90);
    F->ClearLog();
    Fx.Prompter.MessageAnswers = {mrNo, mrCancel};
    {
        auto d = Open<TForm7_batch_rotate>();
        d->BitBtn1Click(nullptr);
    }
    EXPECT_EQ(OrientationInFile(Folder + "a.jpg"), oriRotate90);
    EXPECT_EQ(OrientationInFile(Folder + "b.jpg"), oriRotate90);
    EXPECT_FALSE(Has(Log(), "a.jpg and"));
    EXPECT_TRUE(Has(Log(), "Abnormal Termination.\nNo Files Rotated."));
}

// A turned picture whose orientation value cannot be reset to 1 would be turned again by every
// reader that honours the value; such a file stays as it was.
TEST_F(TBatchDialogs, RotateWritesNothingWhoseOrientationCannotBeReset)
{
    std::vector<fx::TIfd> ifds = {fx::TIfd{{fx::Ascii(tagMake, "Maker"), fx::Pointer(tagExifOffset, 1)}},
                                  fx::TIfd{{fx::Short(tagOrientation, oriRotate90)}}};
    WriteFileAtomically(Folder + "sub.jpg",
                        fx::Graft(TwoHalves(16, 8), {fx::Seg(0xE1, fx::TExifWriter(false).Payload(ifds)), CommentSegment()}));
    WriteJpeg("b.jpg", oriRotate90);
    const std::vector<uint8_t> sub = ReadFileBytes(Folder + "sub.jpg");
    Select({"sub.jpg", "b.jpg"});
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    auto d = Open<TForm7_batch_rotate>();
    d->BitBtn1Click(nullptr);
    EXPECT_EQ(ReadFileBytes(Folder + "sub.jpg"), sub);
    EXPECT_EQ(OrientationInFile(Folder + "b.jpg"), oriNormal);
    EXPECT_TRUE(Has(Log(), "Rotated: b.jpg and Saved to: b.jpg\nNot Rotated: sub.jpg and not Saved\nFinished.\n"
                           "1 File Rotated and Renamed."))
        << Log();
}

TEST_F(TBatchDialogs, RotateStopsAtEscAndRefusesANestedStart)
{
    TAbortingPrompter prompter;
    prompter.Form = F;
    prompter.Trigger = "Overwrite";
    prompter.MessageAnswers = {mrYes};
    TPrompter* old = SetPrompter(&prompter);
    WriteJpeg("a.jpg", oriRotate90);
    WriteJpeg("b.jpg", oriRotate90);
    Select({"a.jpg", "b.jpg"});
    auto d = Open<TForm7_batch_rotate>();
    d->BitBtn1Click(nullptr);
    SetPrompter(old);
    EXPECT_EQ(OrientationInFile(Folder + "a.jpg"), oriNormal);
    EXPECT_EQ(OrientationInFile(Folder + "b.jpg"), oriRotate90);
    EXPECT_TRUE(Has(Log(), "Rotated: a.jpg and Saved to: a.jpg\nAbnormal Termination.\n1 File Rotated and Renamed."));

    // Exit while a run goes on only asks it to stop; the dialog stays until the run has ended.
    WriteJpeg("a.jpg", oriRotate90);
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    int nested = 0;
    F->File.SetJpegWriter([&](const std::string& Name, uint8_t Q, TBitmap* B, const tJPegStructure& S, TFileStamp* R) {
        d->BitBtn1Click(nullptr);  // a second Start from inside the run
        ++nested;
        d->BitBtn3Click(nullptr);
        EXPECT_TRUE(d->isVisible());
        return SaveJpegKeepSegments(Name, Q, B, S, R);
    });
    F->ClearLog();
    d->BitBtn1Click(nullptr);
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(Has(Log(), "Abnormal Termination.\n1 File Rotated and Renamed.")) << Log();
    EXPECT_FALSE(F->AbortRequested);
}

// The dialog knows the abort flag it was given, not the window's: Esc raises that one, and the
// dialog clears it when it opens and when it hides outside a run.
TEST_F(TBatchDialogs, DialogRaisesAndClearsTheAbortFlagItWasGiven)
{
    TAbortFlag own;
    own = true;
    TForm7_batch_rotate d(F, own);
    d.show();
    EXPECT_FALSE(own);
    d.FormKeyDown(Qt::Key_Escape);
    EXPECT_TRUE(own);
    EXPECT_FALSE(F->AbortRequested);
    F->AbortRequested = true;
    d.hide();
    EXPECT_FALSE(own);
    EXPECT_TRUE(F->AbortRequested);
    F->AbortRequested = false;
}

// A result that cannot be written is no file that needed no work: it is logged with the system's
// reason and counted, the log stays in sight, and one box at the end says how many files failed.
// A folder standing at the target's name refuses the write to every user, root included.
TEST_F(TBatchDialogs, AFailedWriteIsLoggedWithItsReasonAndReportedOnce)
{
    enum TRun { rRotate, rResize, rFilter, rRename, rQuickCopy, rMove };
    struct TCase {
        TRun Run;
        const char* Blocked;  // the target of a.jpg, made a folder
        const char* Written;  // the target of b.jpg, written
        const char* Line;     // the log line of a.jpg, before its reason
    };
    const TCase cases[] = {
        {rRotate, "batch_a.jpg", "batch_b.jpg", "Write Error: batch_a.jpg could not be Saved ("},
        {rResize, "batch_a.jpg", "batch_b.jpg", "Write Error: batch_a.jpg could not be Saved ("},
        {rFilter, "batch_a.jpg", "batch_b.jpg", "Write Error: batch_a.jpg could not be Saved ("},
        {rRename, "batch_a.jpg", "batch_b.jpg", "Skiped (Write Error): a.jpg ("},
        {rQuickCopy, "_BATCH/a.jpg", "_BATCH/b.jpg", "Skiped (Write Error): a.jpg ("},
        {rMove, "Batch/a.jpg", "Batch/b.jpg", "Skiped (Write Error): a.jpg ("},
    };
    TMenuItem* entry = GreenFilter();
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    F->Item(mi::window_Toggle_ViewMemoField1).SetChecked(false);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line + std::to_string(c.Run));
        if (c.Run == rFilter && !HaveFilter())
            continue;  // no test plug-in
        ::system(("rm -rf '" + Folder + "'*").c_str());
        WriteJpeg("a.jpg", oriRotate90, 32, 16);
        WriteJpeg("b.jpg", oriRotate90, 32, 16);
        const std::string blocked = Folder + c.Blocked;
        ::mkdir(ExtractFilePath(blocked).c_str(), 0755);
        ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);
        Select({"a.jpg", "b.jpg"});
        F->ClearLog();
        F->ShowMemoPanel(false);
        Fx.Prompter.Prompts.clear();
        Fx.Prompter.FolderAnswers = {""};
        Fx.Prompter.MessageAnswers = {mrYes};  // the start question of rename and move
        F->Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1).SetChecked(true);
        switch (c.Run) {
        case rRotate: RunDialog(drRotate, entry); break;
        case rResize: RunDialog(drResize, entry); break;
        case rFilter: RunDialog(drFilter, entry); break;
        case rRename: F->Click(mi::BATCH_RenameallSelectedFiles1); break;
        case rQuickCopy: F->Click(mi::BATCH_QuickCopytoSubfolder1); break;
        case rMove: F->Click(mi::BATCH_MoveallSelectedtonewFolder1); break;
        }
        F->Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1).SetChecked(false);
        EXPECT_TRUE(DirectoryExists(blocked));
        EXPECT_TRUE(FileExists(Folder + c.Written)) << "the next file is still done";
        EXPECT_TRUE(Has(Log(), c.Line)) << Log();
        EXPECT_TRUE(Has(Log(), std::string("Is a directory)"))) << "the system's reason\n" << Log();
        EXPECT_FALSE(Has(Log(), "Not Rotated: a.jpg")) << Log();
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back(), BatchFailureText(1));
        EXPECT_EQ(Count(BatchFailureText(1)), 1);
        EXPECT_TRUE(F->Panel5->isVisibleTo(F)) << "the log with the reason stays shown";
    }
    EXPECT_EQ(BatchFailureText(1), "1 File could not be processed.\n\rThe Log in the Main Window shows the Reason.");
    EXPECT_EQ(BatchFailureText(3), "3 Files could not be processed.\n\rThe Log in the Main Window shows the Reasons.");
}

// A photo that another program is still writing or replaces, or one cut off, is left as that
// program leaves it: a cut picture is never written back with its missing part grey (and its
// remaining bytes, the camera's thumbnail among them, gone), and what was read is never written
// over a file that changed since. The file is named with the reason and counted among the files
// that could not be processed; the next photo is still done.
TEST_F(TBatchDialogs, APhotoBeingWrittenReplacedOrCutOffIsLeftAsItIs)
{
    struct TRunCase {
        TDialogRun Run;
        const char* Verb;
    };
    const TRunCase runs[] = {{drRotate, "Rotated"}, {drResize, "Resized"}, {drFilter, "Filtered"}};
    TMenuItem* entry = GreenFilter();
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    for (const TRunCase& run : runs) {
        if (run.Run == drFilter && !HaveFilter())
            continue;  // no test plug-in
        for (const TPhotoBeside::TKind kind : TPhotoBeside::Kinds) {
            SCOPED_TRACE(std::string(run.Verb) + " " + TPhotoBeside::Name(kind));
            ::system(("rm -rf '" + Folder + "'*").c_str());
            WriteJpeg("b.jpg", oriRotate90, 32, 16);
            TPhotoBeside photo(kind, Folder + "a.jpg", CameraPhoto(oriRotate90), CameraPhoto(oriRotate270, 80, 48));
            Select({"a.jpg", "b.jpg"});
            F->ClearLog();
            Fx.Prompter.Prompts.clear();
            RunDialog(run.Run, entry);
            EXPECT_EQ(photo.WentOn(), kind != TPhotoBeside::Paused);
            photo.Finish();
            EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), photo.Expected());
            const bool cut = TPhotoBeside::Cut(kind);
            const std::string reason = cut ? "damaged: only part of it could be decoded; left as it is"
                                           : "it changed on disk since it was read; left as it is";
            EXPECT_TRUE(Has(Log(), std::string("Not ") + run.Verb + ": a.jpg (" + reason + ")")) << Log();
            EXPECT_TRUE(Has(Log(), std::string(run.Verb) + ": b.jpg and Saved to: b.jpg")) << Log();
            EXPECT_EQ(Messages(), std::vector<std::string>{BatchFailureText(1)});
        }
    }
}

// Every selected file that is not done is named with the reason, also one that is no picture at
// all, and a damaged photo gives no result under a new name either.
TEST_F(TBatchDialogs, EveryFileNotDoneIsNamedWithItsReason)
{
    const fx::Bytes photo = CameraPhoto(oriRotate90);
    const fx::Bytes cut(photo.begin(), photo.begin() + static_cast<ptrdiff_t>(photo.size() / 2));
    WriteFileAtomically(Folder + "a.jpg", cut);
    Put("text.jpg", "no picture at all");
    WriteJpeg("b.jpg", oriRotate90, 32, 16);
    Select({"a.jpg", "b.jpg", "text.jpg"});
    F->Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1).SetChecked(true);
    Open<TForm7_batch_rotate>()->BitBtn1Click(nullptr);
    F->Item(mi::OPTIONS_Toggle_AutoRenameExistingFiles1).SetChecked(false);
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), cut);
    EXPECT_FALSE(FileExists(Folder + "batch_a.jpg"));
    EXPECT_FALSE(FileExists(Folder + "batch_text.jpg"));
    EXPECT_EQ(OrientationInFile(Folder + "batch_b.jpg"), oriNormal);
    EXPECT_TRUE(Has(Log(), "Not Rotated: a.jpg (damaged: only part of it could be decoded; left as it is)\n"
                           "Rotated: b.jpg and Saved to: batch_b.jpg\n"
                           "Not Rotated: text.jpg (not a readable JPEG file; left as it is)\n"
                           "Finished.\n1 File Rotated and Renamed."))
        << Log();
    EXPECT_EQ(Messages(), std::vector<std::string>{BatchFailureText(2)});
}

TEST_F(TBatchDialogs, ShowWithoutFilesOrSelection)
{
    WriteJpeg("a.jpg", oriRotate90);
    Select({});
    auto d = Open<TForm7_batch_rotate>();
    EXPECT_FALSE(d->BitBtn1->isEnabled());
    EXPECT_EQ(Status(*d), "Error: No Files Selected.");
    d->hide();
    ::unlink((Folder + "a.jpg").c_str());
    F->RefreshFileList(true);
    auto e = Open<TForm9_batch_resize>();
    EXPECT_EQ(Status(*e), "Error: No Files found.");
}

TEST_F(TBatchDialogs, OpenerShowsTheDialogOverTheDisabledWindow)
{
    WriteJpeg("a.jpg", oriRotate90);
    Select({"a.jpg"});
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = F->findChild<TForm7_batch_rotate*>();
        ASSERT_NE(d, nullptr);
        seen = !F->isEnabled() && d->isVisible();
        Fx.Prompter.MessageAnswers = {mrYes};
        d->BitBtn1->click();
        d->BitBtn3->click();
    });
    F->Click(mi::Batch_AutorotatebyEXIF1);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(F->isEnabled());
    EXPECT_EQ(OrientationInFile(Folder + "a.jpg"), oriNormal);
}

TEST_F(TBatchDialogs, FilterRunsThePluginPerFile)
{
    auto catalogue = std::make_shared<TPSPluginList>();
#ifdef PIXTA_TEST_PLUGIN_DIR
    catalogue->AddPluginFile(std::string(PIXTA_TEST_PLUGIN_DIR) + "/invert.8bf");
#endif
    F->Plugins.SetPSPluginList(catalogue);
    if (F->Plugins.PSPluginList()->Count() == 0)
        GTEST_SKIP() << "no test plug-in";
    auto* entry = new TMenuItem(F);
    entry->SetCaption("Blur (blur.8bf)");
    entry->Tag = 0;
    WriteJpeg("a.jpg", oriNormal);
    WriteJpeg("b.jpg", oriNormal);
    WriteJpeg("c.jpg", oriNormal);
    const std::vector<uint8_t> b = ReadFileBytes(Folder + "b.jpg");
    Select({"a.jpg", "b.jpg", "c.jpg"});
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    int runs = 0;
    F->Batch.SetBatchFilterRunner([&runs](const TPSPluginInfo&, TBitmap32& Picture) {
        if (++runs == 2)
            return false;  // the plug-in's dialog cancelled
        Picture.Clear(0xFF00FF00u);
        return true;
    });
    auto d = Open<TForm8_batch_filter>();
    d->PluginEntry = entry;
    d->BitBtn1Click(nullptr);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(ReadFileBytes(Folder + "b.jpg"), b);
    Load("c.jpg");
    EXPECT_EQ(View().Pixel(3, 3) & 0xFFF0F0F0u, 0xFF00F000u);
    ASSERT_NE(SegmentOf(F->MainImage.JPegStructure, 0xFE), nullptr);
    EXPECT_TRUE(Has(Log(), "FILTER ALL SELECTED FILES WITH Blur (blur.8bf)\n New Filenames: *.*\n"));
    EXPECT_TRUE(Has(Log(), "Processing File: a.jpg with Blur (blur.8bf)\nFiltered: a.jpg and Saved to: a.jpg\n"
                           "Processing File: b.jpg with Blur (blur.8bf)\nNot Filtered: b.jpg and not Saved\n"));
    EXPECT_TRUE(Has(Log(), "Finished.\n2 Files Filtered."));

    // A plug-in error ends the run at the first file and reaches the error box.
    WriteJpeg("a.jpg", oriNormal);
    const std::vector<uint8_t> a = ReadFileBytes(Folder + "a.jpg");
    runs = 0;
    F->Batch.SetBatchFilterRunner([&runs](const TPSPluginInfo&, TBitmap32&) -> bool {
        ++runs;
        throw std::runtime_error("Plug-in failed");
    });
    Fx.Prompter.Prompts.clear();
    d->BitBtn1Click(nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ReadFileBytes(Folder + "a.jpg"), a);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Error:\rPlug-in failed"}));
    EXPECT_TRUE(Has(Log(), "Abnormal Termination.\nNo Files Filtered."));

    // The real filter host with the test module inverts the picture.
    F->Batch.SetBatchFilterRunner(nullptr);
    Select({"a.jpg"});
    d->BitBtn1Click(nullptr);
    Load("a.jpg");
    EXPECT_EQ(View().Pixel(1, 1) & 0x00F0F0F0u, 0x0000F0F0u) << "red turned cyan";
}

TEST_F(TBatchDialogs, FilterEntryOpensTheDialogOnlyForAPluginOfTheCatalogue)
{
    auto catalogue = std::make_shared<TPSPluginList>();
#ifdef PIXTA_TEST_PLUGIN_DIR
    catalogue->AddPluginFile(std::string(PIXTA_TEST_PLUGIN_DIR) + "/invert.8bf");
#endif
    F->Plugins.SetPSPluginList(catalogue);
    if (F->Plugins.PSPluginList()->Count() == 0)
        GTEST_SKIP() << "no test plug-in";
    TMenuItem& batch = F->Item(mi::BATCH_FilteralSelectedFileswith1);
    auto* first = new TMenuItem(F);
    first->Tag = 0;
    first->RadioItem = true;
    auto* outside = new TMenuItem(F);
    outside->Tag = 1;  // beyond the catalogue
    outside->RadioItem = true;
    outside->SetChecked(true);
    batch.Add(first, nullptr);
    batch.Add(outside, nullptr);
    TForm8_batch_filter* opened = nullptr;
    auto watch = [&] {
        QTimer::singleShot(0, [&] {
            if (auto* d = F->findChild<TForm8_batch_filter*>(); d && d->isVisible()) {
                opened = d;
                EXPECT_EQ(d->PluginEntry, first);
                d->BitBtn3->click();
            }
        });
    };
    watch();
    F->OnBatchPluginEntryClick(first);  // no plug-in entries in the image menu yet
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, nullptr);
    EXPECT_FALSE(first->Checked());

    F->Item(mi::PLUGIN_SelectPlugin1).Add(new TMenuItem(F), nullptr);
    watch();
    F->OnBatchPluginEntryClick(outside);
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, nullptr);
    watch();
    F->OnBatchPluginEntryClick(first);
    EXPECT_NE(opened, nullptr);
    EXPECT_TRUE(first->Checked());
    EXPECT_FALSE(outside->Checked()) << "the submenu marks the plug-in used last";
    EXPECT_TRUE(F->isEnabled());
}

TEST_F(TBatchDialogs, ResizeWritesTheNewSize)
{
    WriteJpeg("a.jpg", oriNormal, 300, 200);
    WriteJpeg("b.jpg", oriNormal, 160, 2);  // derived height 1 at width 80: skipped silently
    Select({"a.jpg", "b.jpg"});
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    auto d = Open<TForm9_batch_resize>();
    EXPECT_TRUE(d->RadioButton1->isChecked());
    EXPECT_TRUE(d->CheckBox1->isChecked());
    EXPECT_FALSE(d->Edit5->isEnabled());
    EXPECT_EQ(d->ComboBox1->currentIndex(), 4);

    F->ClearLog();
    d->BitBtn1Click(nullptr);
    EXPECT_EQ(d->Status(), "Error: Invalid Image Size Values.");
    EXPECT_TRUE(Log().empty());

    d->Edit4->SetTextQuietly("80");
    d->EditExit(0);
    d->BitBtn1Click(nullptr);
    Load("a.jpg");
    EXPECT_EQ(View().Width(), 80);
    EXPECT_EQ(View().Height(), 53);
    EXPECT_NE(SegmentOf(F->MainImage.JPegStructure, 0xED), nullptr);
    EXPECT_TRUE(Has(Log(), "Processing File: a.jpg\nResized: a.jpg and Saved to: a.jpg\nProcessing File: b.jpg\n"
                           "Finished.\n1 File Resized."))
        << Log();
    EXPECT_EQ(d->Status(), "Processing Finished.");

    // Percent without the kept ratio.
    WriteJpeg("a.jpg", oriNormal, 300, 200);
    d->RadioButton2->setChecked(true);
    d->RadioButton2Click(nullptr);
    d->CheckBox1->setChecked(false);
    d->CheckBox1Click(nullptr);
    EXPECT_TRUE(d->Edit7->isEnabled());
    d->Edit6->SetTextQuietly("50");
    d->EditExit(2);
    d->Edit7->SetTextQuietly("25");
    d->EditExit(3);
    Select({"a.jpg"});
    d->BitBtn1Click(nullptr);
    Load("a.jpg");
    EXPECT_EQ(View().Width(), 150);
    EXPECT_EQ(View().Height(), 50);
}

// A file whose EXIF segment is doubled, as some editors leave it: the batch turn writes orientation
// 1 into both (the reopened photo is not turned again), and the turn and the resize leave no
// thumbnail of the old pixels in either segment, no other picture of them (Photoshop's, JFXX), and
// the new size stored in both.
TEST_F(TBatchDialogs, RotateAndResizeLeaveMetadataOfTheSavedPicture)
{
    const fx::Bytes thumbnail = TwoHalves(16, 8);
    const fx::Bytes exif = fx::Seg(
        0xE1, fx::TExifWriter(false).Payload(
                  {fx::TIfd{{fx::Ascii(tagMake, "Maker"), fx::Short(tagOrientation, oriRotate90), fx::Pointer(tagExifOffset, 2)}, 1},
                   fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, thumbnail),
                             fx::Long(tagThumbnailLength, static_cast<int64_t>(thumbnail.size()))}},
                   fx::TIfd{{fx::Long(tagPixelXDimension, 32), fx::Short(tagPixelYDimension, 16),
                             fx::Undefined(tagMakerNote, fx::Str("vendor bytes"))}}}));
    // Per EXIF segment: orientation, stored width and height, whether a thumbnail is there.
    auto segments = [this](const std::string& Name) {
        tJPegStructure s;
        const fx::Bytes bytes = ReadFileBytes(Folder + Name);
        EXPECT_TRUE(ScanJpegBytes(bytes.data(), bytes.size(), true, s));
        std::vector<std::string> out;
        for (const tJPegStructure& one : fx::App1Segments(s)) {
            const tExifTags tags = fx::TagsOf(one);
            auto value = [&](uint16_t Tag) {
                const tExifTag* t = fx::FindTag(tags, Tag);
                return t ? std::to_string(std::get<int64_t>(t->Value)) : std::string("-");
            };
            tJPegStructure scratch;
            out.push_back(value(tagOrientation) + " " + value(tagPixelXDimension) + "x" + value(tagPixelYDimension) +
                          (LoadExifThumbnail(one, nullptr, scratch) ? " thumbnail" : ""));
        }
        return out;
    };
    // Other pictures of the old pixels: Photoshop's thumbnail and a JFXX thumbnail.
    const fx::Bytes photoshop =
        fx::Seg(0xED, fx::PhotoshopPayload(fx::Cat({fx::PhotoshopResource(0x0404, "", {0x1C, 2, 5, 0, 1, 'a'}),
                                                    fx::PhotoshopThumbnail(thumbnail)})));
    const fx::Bytes jfxx = fx::Seg(0xE0, fx::Cat({fx::Str(std::string("JFXX\0", 5)), {0x10}, thumbnail}));
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    WriteFileAtomically(Folder + "a.jpg", fx::Graft(TwoHalves(32, 16), {exif, exif, photoshop, jfxx, IptcSegment(), CommentSegment()}));
    ASSERT_EQ(segments("a.jpg"), (std::vector<std::string>{"6 32x16 thumbnail", "6 32x16 thumbnail"}));
    ASSERT_EQ(PicturesIn(ReadFileBytes(Folder + "a.jpg")).size(), 5u);
    Select({"a.jpg"});
    Open<TForm7_batch_rotate>()->BitBtn1Click(nullptr);
    EXPECT_EQ(segments("a.jpg"), (std::vector<std::string>{"1 16x32", "1 16x32"}));
    EXPECT_EQ(PicturesIn(ReadFileBytes(Folder + "a.jpg")).size(), 1u) << "a picture besides the file's own";
    for (const bool autoRotate : {true, false}) {
        F->Item(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1).SetChecked(autoRotate);
        Load("a.jpg");
        EXPECT_EQ(View().Width(), 16) << autoRotate;
        EXPECT_FALSE(F->MainImage.Modified) << autoRotate;
    }

    WriteFileAtomically(Folder + "b.jpg", fx::Graft(TwoHalves(32, 16), {exif, exif, photoshop, jfxx, IptcSegment(), CommentSegment()}));
    Select({"b.jpg"});
    auto d = Open<TForm9_batch_resize>();
    d->Edit4->SetTextQuietly("20");
    d->EditExit(0);
    d->BitBtn1Click(nullptr);
    EXPECT_EQ(segments("b.jpg"), (std::vector<std::string>{"6 20x10", "6 20x10"}));
    EXPECT_EQ(PicturesIn(ReadFileBytes(Folder + "b.jpg")).size(), 1u) << "a picture besides the file's own";
}

// A motion photo turned upright, resized or filtered by the batch: its new pixels are written with
// nothing after their end, and its XMP names no video any more; the rest of the XMP stays byte for
// byte.
TEST_F(TBatchDialogs, NewPixelsAreWrittenWithNothingAfterTheEndNorAnyNameOfIt)
{
    TMenuItem* filter = GreenFilter();
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    const fx::Bytes video = fx::Mp4Video(2000);
    const fx::TPhoneXmp xmp = fx::MotionPhotoXmp(fx::mfNew, fx::xsAttributes, video.size());
    for (const TDialogRun run : {drRotate, drResize, drFilter}) {
        SCOPED_TRACE(run);
        if (run == drFilter && !HaveFilter())
            continue;
        WriteFileAtomically(Folder + "m.jpg", fx::Cat({fx::Graft(TwoHalves(32, 16), {ExifSegment(oriRotate90),
                                                                                      fx::Seg(0xE1, fx::XmpPayload(xmp.Packet())),
                                                                                      IptcSegment(), CommentSegment()}),
                                                       video}));
        Select({"m.jpg"});
        RunDialog(run, filter);
        const fx::Bytes saved = ReadFileBytes(Folder + "m.jpg");
        ASSERT_NE(fx::Find(saved, fx::Str(xmp.Packet().substr(0, 40))), std::string::npos) << "written";
        EXPECT_EQ(fx::Find(saved, video), std::string::npos);
        EXPECT_TRUE(BytesAfterEnd(fx::Scan(saved)).empty());
        EXPECT_EQ(fx::XmpPacketOf(saved), xmp.WithoutNames());
    }
}

TEST_F(TBatchDialogs, ResizeRefusesAPictureTooLargeToHold)
{
    WriteJpeg("big.jpg", oriNormal, 1700, 1700);
    const std::vector<uint8_t> big = ReadFileBytes(Folder + "big.jpg");
    Select({"big.jpg"});
    F->Item(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1).SetChecked(false);
    auto d = Open<TForm9_batch_resize>();
    d->RadioButton2->setChecked(true);
    d->RadioButton2Click(nullptr);
    d->Edit6->SetTextQuietly("1000");
    d->EditExit(2);
    d->BitBtn1Click(nullptr);
    EXPECT_EQ(ReadFileBytes(Folder + "big.jpg"), big);
    EXPECT_TRUE(Has(Log(), "Not Resized: big.jpg and not Saved\nFinished.\nNo Files Resized.")) << Log();
}

TEST_F(TBatchDialogs, ResizeEditsKeepTheLastValidValue)
{
    WriteJpeg("a.jpg", oriNormal);
    Select({"a.jpg"});
    auto d = Open<TForm9_batch_resize>();
    std::string typed;
    for (char ch : std::string("12000")) {
        typed += ch;
        d->Edit4->SetTextQuietly(typed);
        d->EditExit(0);
    }
    EXPECT_EQ(d->NewWidth, 1200);
    EXPECT_EQ(d->Edit4->Text(), "12000");
    d->Edit6->SetTextQuietly("-5");
    d->EditExit(2);
    EXPECT_EQ(d->WidthPercent, 0);
    EXPECT_EQ(d->Edit6->Text(), "0") << "a negative value is refused and the fields rewritten";

    struct Key {
        const char* Text;
        char Typed;
        bool Passes;
    };
    const Key keys[] = {{"12", '3', true}, {"12", 'a', false}, {"123456", '7', false}, {"123456", '\b', true},
                        {"12345", '6', true}, {"1", '-', false}, {"1", '\t', true}};
    for (const Key& k : keys) {
        d->Edit5->SetTextQuietly(k.Text);
        char c = k.Typed;
        d->EditKeyPress(1, c);
        EXPECT_EQ(c != 0, k.Passes) << k.Text << " + " << k.Typed;
    }
}

}  // namespace
