// Moving photos to the trash: every name, byte for byte, with its way back recorded; nothing in the
// trash replaced; a file that cannot go stays where it was.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iostream>
#include <map>
#include <new>
#include <regex>
#include <set>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ScratchFileSystem.h"
#include "ShellApi.h"
#include "TestUtil.h"
#include "TrashTools.h"

namespace {

void Put(const std::string& Path, const std::string& Content)
{
    std::ofstream(Path, std::ios::binary) << Content;
}

std::string Content(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& Path)
{
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0;
}

std::string PercentDecoded(const std::string& Text)
{
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '%' && i + 2 < Text.size()) {
            out += static_cast<char>(std::stoi(Text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += Text[i];
        }
    }
    return out;
}

// The info file's lines: Path decoded, DeletionDate as written.
struct TTrashInfo {
    std::string Header, Path, Date;
};
TTrashInfo ReadInfo(const std::string& InfoFile)
{
    std::istringstream in(Content(InfoFile));
    TTrashInfo info;
    std::string line;
    std::getline(in, info.Header);
    while (std::getline(in, line)) {
        if (line.rfind("Path=", 0) == 0)
            info.Path = PercentDecoded(line.substr(5));
        else if (line.rfind("DeletionDate=", 0) == 0)
            info.Date = line.substr(13);
    }
    return info;
}

// Each entry of a trash: the trashed thing's name there and its info.
struct TEntry {
    std::string Name;
    TTrashInfo Info;
};
std::vector<TEntry> Entries(const std::string& TrashDir)
{
    std::vector<TEntry> entries;
    for (const std::string& info : FolderNames(TrashDir + "/info")) {
        const std::string name = info.substr(0, info.size() - std::string(".trashinfo").size());
        entries.push_back({name, ReadInfo(TrashDir + "/info/" + info)});
    }
    return entries;
}

// Users the tests act as: plain ids without a passwd entry, as a second person on the machine has.
constexpr uid_t Photographer = 54321;
constexpr uid_t CoUser = 54322;

// Runs Body in a child process with the user's ids (group: the same number) and returns its exit
// code; -1 when it did not end normally.
int AsUser(uid_t Uid, const std::function<int()>& Body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(120);  // never outlives a test that went wrong
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Uid, Uid, Uid) != 0 || ::setresuid(Uid, Uid, Uid) != 0)
            ::_exit(126);
        ::_exit(Body());
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A home folder of Uid inside Dir, which others may pass through; its data folder is the home trash's.
std::string MakeHome(const TTempDir& Dir, uid_t Uid)
{
    const std::string home = Dir.File("home");
    ::chmod(Dir.Path().c_str(), 0711);
    ::mkdir(home.c_str(), 0700);
    if (::chown(home.c_str(), Uid, Uid) != 0)
        ADD_FAILURE() << "chown " << home << ": " << std::strerror(errno);
    return home;
}

// Moves Path to the trash as the user whose home is Home; the error text when it stayed.
struct TTrashResult {
    bool Moved = false;
    std::string Error;
};
TTrashResult TrashAs(uid_t Uid, const std::string& Home, const std::string& Path)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {false, "pipe"};
    const int code = AsUser(Uid, [&] {
        ::setenv("HOME", Home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (Home + "/.local/share").c_str(), 1);
        std::string error;
        const bool moved = MoveToTrash(Path, &error);
        const ssize_t n = ::write(pipeFds[1], error.data(), error.size());
        return moved && n >= 0 ? 0 : 1;
    });
    ::close(pipeFds[1]);
    TTrashResult result;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.Error.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    result.Moved = code == 0;
    if (code == 126)
        result.Error = "could not become user " + std::to_string(Uid);
    return result;
}

// Every path below Dir (links not followed), relative to it.
void TreeOf(const std::string& Dir, const std::string& Below, std::set<std::string>& Paths)
{
    for (const std::string& name : FolderNames(Dir + Below)) {
        const std::string path = Below + "/" + name;
        Paths.insert(path);
        struct stat st {};
        if (::lstat((Dir + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            TreeOf(Dir, path, Paths);
    }
}

std::set<std::string> TreeOf(const std::string& Dir)
{
    std::set<std::string> paths;
    TreeOf(Dir, "", paths);
    return paths;
}

// The file at Path as a listing of its folder shows it.
TListedFile ListedAs(const std::string& Path)
{
    const std::string dir = Path.substr(0, Path.find_last_of('/'));
    const TFd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    TListedFile listed;
    EXPECT_TRUE(folder.Valid() && SeeFolder(folder.Get(), "", listed.Folder)) << dir;
    EXPECT_TRUE(SeeFile(folder.Get(), Path.substr(dir.size() + 1).c_str(), listed.Folder.Folder.NumbersKept,
                        listed.Entry))
        << Path;
    return listed;
}

// Gives Dir and everything below it (links themselves, not followed) to Uid.
void GiveTree(const std::string& Dir, uid_t Uid)
{
    EXPECT_EQ(::lchown(Dir.c_str(), Uid, Uid), 0) << Dir;
    for (const std::string& path : TreeOf(Dir))
        EXPECT_EQ(::lchown((Dir + path).c_str(), Uid, Uid), 0) << path;
}

}  // namespace

TEST(Trash, KeepsEveryNameByteForByteAndRecordsTheWayBack)
{
    struct Case {
        const char* What;
        std::string Name;
        bool Folder;
    };
    const Case cases[] = {
        {"plain", "IMG_0001.JPG", false},
        {"Latin-1 bytes, no UTF-8", "Gr\xfc\xdf" "e \xe4\xf6.jpg", false},
        {"characters the info file escapes", "100% sure & done #1 (a+b)=c.jpg", false},
        {"a line break", "two\nlines.jpg", false},
        {"the longest name a folder takes", std::string(251, 'n') + ".jpg", false},
        {"a long name of Latin-1 symbols", std::string(250, '\xb0'), false},
        {"a long name of two-byte letters", [] {
             std::string n;
             for (int i = 0; i < 124; ++i)
                 n += "\xc3\xa9";
             return n + ".jpg";
         }(), false},
        {"a folder with a photo", "album \xe9t\xe9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string data = dir.File("data");
        TScopedEnv home("XDG_DATA_HOME", data);
        ::mkdir(dir.File("photos").c_str(), 0755);
        const std::string path = dir.File("photos/" + c.Name);
        if (c.Folder) {
            ::mkdir(path.c_str(), 0755);
            Put(path + "/inside.jpg", "photo");
        } else {
            Put(path, "photo");
        }
        std::string error;
        ASSERT_TRUE(MoveToTrash(path, &error)) << error;
        EXPECT_FALSE(Exists(path));
        const std::vector<TEntry> entries = Entries(data + "/Trash");
        ASSERT_EQ(entries.size(), 1u);
        const TEntry& e = entries[0];
        EXPECT_EQ(e.Info.Header, "[Trash Info]");
        EXPECT_EQ(e.Info.Path, path) << "the way back names the original bytes";
        EXPECT_TRUE(std::regex_match(e.Info.Date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << e.Info.Date;
        const std::string trashed = data + "/Trash/files/" + e.Name;
        EXPECT_EQ(Content(c.Folder ? trashed + "/inside.jpg" : trashed), "photo");
        EXPECT_LE(e.Name.size() + std::string(".trashinfo").size(), 255u);
        // A shortened name keeps as much of its start as fits, cut between characters.
        EXPECT_EQ(c.Name.substr(0, e.Name.size()), e.Name);
        EXPECT_GE(e.Name.size(), std::min<size_t>(c.Name.size(), 230u));
        if (static_cast<unsigned char>(c.Name[0]) == 0xC3) {
            EXPECT_EQ(e.Name.size() % 2, 0u) << "no letter split";
        }
    }
}

// The trash may already hold a file of the name, with or without its info file (one left by a
// program that stopped half-way); neither is replaced.
TEST(Trash, TrashedFilesOfOneNameNeverReplaceEachOther)
{
    TTempDir dir;
    const std::string data = dir.File("data");
    TScopedEnv home("XDG_DATA_HOME", data);
    const std::string path = dir.File("a.jpg");
    for (const char* content : {"first", "second", "third"}) {
        Put(path, content);
        std::string error;
        ASSERT_TRUE(MoveToTrash(path, &error)) << error;
        if (std::string(content) == "first") {
            // Orphans: a file without info under the name the next one would take.
            Put(data + "/Trash/files/a (2).jpg", "orphan");
        }
    }
    EXPECT_EQ(Content(data + "/Trash/files/a (2).jpg"), "orphan");
    std::vector<std::string> contents;
    for (const TEntry& e : Entries(data + "/Trash")) {
        EXPECT_EQ(e.Info.Path, path);
        contents.push_back(Content(data + "/Trash/files/" + e.Name));
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(Trash, WhatCannotBeTrashedStaysWhereItWas)
{
    struct Case {
        const char* What;
        void (*Prepare)(const std::string& Data, const std::string& Photo);
        std::string Path;  // empty: the photo
        const char* Reason;
    };
    const Case cases[] = {
        {"missing file", [](const std::string&, const std::string& P) { ::unlink(P.c_str()); }, "",
         "No such file or directory"},
        {"relative name", [](const std::string&, const std::string&) {}, "photo.jpg", "not a full path"},
        {"the trash is a file", [](const std::string& D, const std::string&) {
             ::mkdir(D.c_str(), 0700);
             Put(D + "/Trash", "in the way");
         },
         "", "the trash cannot be used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string data = dir.File("data");
        TScopedEnv home("XDG_DATA_HOME", data);
        const std::string photo = dir.File("photo.jpg");
        Put(photo, "photo");
        c.Prepare(data, photo);
        const bool existed = Exists(photo);
        std::string error;
        EXPECT_FALSE(MoveToTrash(c.Path.empty() ? photo : c.Path, &error));
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        EXPECT_EQ(Exists(photo), existed);
        if (existed) {
            EXPECT_EQ(Content(photo), "photo");
        }
        EXPECT_TRUE(FolderNames(data + "/Trash/info").empty()) << "no info file without its photo";
    }
}

// When the trash cannot take a photo, the reason names the folder and the step that failed, and the
// delete leaves nothing behind: no trash folder, no info file, nothing made on the way.
TEST(Trash, AFailedDeleteNamesTheStepAndLeavesNothingBehind)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "each case deletes as a second user, which only root can become";
    struct Case {
        const char* What;
        void (*Prepare)(const std::string& Data);  // Data: the home's data folder, there when this runs
        bool FreshHome;                           // no data folder: the whole way to the trash is made
        bool FolderOfRoot;                        // the photo's folder is root's, open to read only
        const char* Reason;                       // with $data put in
    };
    const Case cases[] = {
        {"files/ is a link",
         [](const std::string& D) {
             ::mkdir((D + "/Trash").c_str(), 0700);
             ::mkdir((D + "/elsewhere").c_str(), 0700);
             EXPECT_EQ(::symlink("../elsewhere", (D + "/Trash/files").c_str()), 0);
         },
         false, false, "the trash cannot be used (opening $data/Trash/files: it is a link, not a folder)"},
        {"info/ is a file",
         [](const std::string& D) {
             ::mkdir((D + "/Trash").c_str(), 0700);
             Put(D + "/Trash/info", "in the way");
         },
         false, false, "the trash cannot be used (opening $data/Trash/info: it is a file, not a folder)"},
        {"the photo's folder refuses the rename", [](const std::string&) {}, true, true,
         "moving it into $data/Trash/files: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const std::string home = MakeHome(dir, Photographer);
        const std::string data = home + "/.local/share";
        ::mkdir((home + "/.local").c_str(), 0700);
        ::mkdir(data.c_str(), 0700);
        ::mkdir((home + "/photos").c_str(), 0755);
        const std::string photo = home + "/photos/a.jpg";
        Put(photo, "photo");
        c.Prepare(data);
        GiveTree(home, Photographer);
        if (c.FolderOfRoot) {
            ASSERT_EQ(::chown((home + "/photos").c_str(), 0, 0), 0);
        }
        if (c.FreshHome) {
            ASSERT_EQ(::rmdir(data.c_str()), 0);
            ASSERT_EQ(::rmdir((home + "/.local").c_str()), 0);
        }
        const std::set<std::string> before = TreeOf(home);
        const TTrashResult r = TrashAs(Photographer, home, photo);
        EXPECT_FALSE(r.Moved);
        std::string reason = c.Reason;
        reason.replace(reason.find("$data"), 5, data);
        EXPECT_NE(r.Error.find(reason), std::string::npos) << r.Error;
        EXPECT_EQ(Content(photo), "photo");
        EXPECT_EQ(TreeOf(home), before) << "nothing made, nothing left behind";
    }

    // A mount point is a whole file system: it stays, and no trash is made beside it.
    TScratchMount outer("tmpfs", "size=1m");
    if (!outer.Mounted())
        GTEST_SKIP() << outer.Reason();
    TScratchMount card("tmpfs", "size=1m", outer.Path());
    if (!card.Mounted())
        GTEST_SKIP() << card.Reason();
    Put(card.File("a.jpg"), "photo");
    TTempDir dir;
    const std::string home = MakeHome(dir, Photographer);
    const std::set<std::string> before = TreeOf(outer.Path());
    const TTrashResult r = TrashAs(Photographer, home, card.Path());
    EXPECT_FALSE(r.Moved);
    EXPECT_NE(r.Error.find(card.Path() + " is a mount point"), std::string::npos) << r.Error;
    EXPECT_EQ(TreeOf(outer.Path()), before) << "nothing made beside the mount point";
    EXPECT_EQ(Content(card.File("a.jpg")), "photo");
}

// A photo on another file system (a card, a second disk) goes to the trash of that file system, so
// trashing never copies: the shared ".Trash" when it is safe to use, else the user's own.
TEST(Trash, APhotoOnAnotherFileSystemStaysOnIt)
{
    struct Case {
        const char* What;
        void (*Prepare)(const std::string& Top);
        std::string TrashDir;  // below the top, with <uid> for the user's id
    };
    const std::string uid = std::to_string(::geteuid());
    const Case cases[] = {
        {"no shared trash", [](const std::string&) {}, ".Trash-" + uid},
        {"a shared trash with the sticky bit",
         [](const std::string& T) {
             ::mkdir((T + "/.Trash").c_str(), 0777);
             ::chmod((T + "/.Trash").c_str(), 01777);
         },
         ".Trash/" + uid},
        {"a shared trash without the sticky bit is not used",
         [](const std::string& T) {
             ::mkdir((T + "/.Trash").c_str(), 0777);
             ::chmod((T + "/.Trash").c_str(), 0777);
         },
         ".Trash-" + uid},
        {"a shared trash of another user is not used (its owner may rename what is in it)",
         [](const std::string& T) {
             ::mkdir((T + "/.Trash").c_str(), 0777);
             ::chmod((T + "/.Trash").c_str(), 01777);
             EXPECT_EQ(::chown((T + "/.Trash").c_str(), CoUser, CoUser), 0);
         },
         ".Trash-" + uid},
        {"a shared trash that is a link is not used",
         [](const std::string& T) {
             ::mkdir((T + "/elsewhere").c_str(), 01777);
             ::chmod((T + "/elsewhere").c_str(), 01777);
             ::symlink("elsewhere", (T + "/.Trash").c_str());
         },
         ".Trash-" + uid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TScratchMount card("tmpfs", "size=1m");
        if (!card.Mounted())
            GTEST_SKIP() << card.Reason();
        TTempDir dir;
        TScopedEnv home("XDG_DATA_HOME", dir.File("data"));
        c.Prepare(card.Path());
        ::mkdir(card.File("DCIM").c_str(), 0755);
        const std::string photo = card.File("DCIM/P\xe4" "1.jpg");
        Put(photo, "photo");
        std::string error;
        ASSERT_TRUE(MoveToTrash(photo, &error)) << error;
        const std::vector<TEntry> entries = Entries(card.File(c.TrashDir));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Info.Path, "DCIM/P\xe4" "1.jpg") << "recorded from the top of its file system";
        EXPECT_EQ(Content(card.File(c.TrashDir + "/files/" + entries[0].Name)), "photo");
        EXPECT_FALSE(Exists(dir.File("data/Trash"))) << "the home trash is not used";
    }
}

// However the photo's path was typed, the info file names the place it really lay, from the top of
// its file system (or in full in the home trash), so a restore puts it back there; a link named in
// the path is followed to its folder, while a photo that is itself a link goes as a link.
TEST(Trash, TheWayBackNamesThePhotosRealPlace)
{
    struct Case {
        const char* What;
        std::string Typed;     // $card and $linked (a folder in the home that links to the card's DCIM)
        std::string Recorded;  // from the card's top; the home trash records $card in full
        bool HomeOnCard;
        std::string Gone;  // below the card
    };
    const Case cases[] = {
        {"doubled slashes", "$card//DCIM//a.jpg", "DCIM/a.jpg", false, "DCIM/a.jpg"},
        {"steps in and out", "$card/./DCIM/album/../a.jpg", "DCIM/a.jpg", false, "DCIM/a.jpg"},
        {"a folder reached through a link", "$linked/a.jpg", "DCIM/a.jpg", false, "DCIM/a.jpg"},
        {"a folder named by its own step", "$card/DCIM/album/.", "DCIM/album", false, "DCIM/album"},
        {"a folder named by the step up from inside", "$linked/album/inner/..", "DCIM/album", false, "DCIM/album"},
        {"a photo that is a link goes as the link", "$linked/link.jpg", "DCIM/link.jpg", false, "DCIM/link.jpg"},
        {"the home trash records the real path in full", "$linked/a.jpg", "$card/DCIM/a.jpg", true, "DCIM/a.jpg"},
    };
    const auto expand = [](std::string Text, const std::string& Card, const std::string& Linked) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"$card", Card}, {"$linked", Linked}})
            if (const size_t at = Text.find(key); at != std::string::npos)
                Text.replace(at, key.size(), value);
        return Text;
    };
    const std::string uid = std::to_string(::geteuid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TScratchMount card("tmpfs", "size=1m");
        if (!card.Mounted())
            GTEST_SKIP() << card.Reason();
        TTempDir dir;
        const std::string data = c.HomeOnCard ? card.File("data") : dir.File("data");
        TScopedEnv home("XDG_DATA_HOME", data);
        ::mkdir(card.File("DCIM").c_str(), 0755);
        ::mkdir(card.File("DCIM/album").c_str(), 0755);
        ::mkdir(card.File("DCIM/album/inner").c_str(), 0755);
        Put(card.File("DCIM/a.jpg"), "photo");
        Put(card.File("DCIM/album/b.jpg"), "album photo");
        ASSERT_EQ(::symlink("a.jpg", card.File("DCIM/link.jpg").c_str()), 0);
        ASSERT_EQ(::symlink(card.File("DCIM").c_str(), dir.File("Pictures").c_str()), 0);
        const std::string typed = expand(c.Typed, card.Path(), dir.File("Pictures"));
        std::string error;
        ASSERT_TRUE(MoveToTrash(typed, &error)) << typed << ": " << error;
        EXPECT_FALSE(Exists(card.File(c.Gone)));
        const std::string trash = c.HomeOnCard ? data + "/Trash" : card.File(".Trash-" + uid);
        const std::vector<TEntry> entries = Entries(trash);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Info.Path, expand(c.Recorded, card.Path(), ""));
        const std::string trashed = trash + "/files/" + entries[0].Name;
        struct stat st {};
        ASSERT_EQ(::lstat(trashed.c_str(), &st), 0);
        if (c.Gone == "DCIM/link.jpg") {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(Content(card.File("DCIM/a.jpg")), "photo") << "the linked photo stays";
        } else if (c.Gone == "DCIM/album") {
            EXPECT_EQ(Content(trashed + "/b.jpg"), "album photo");
        } else {
            EXPECT_EQ(Content(trashed), "photo");
        }
        EXPECT_TRUE(Exists(dir.File("Pictures"))) << "the link in the path stays";
    }
}

// A trash folder is used only when it is this user's own: refused when another user owns it, when a
// link stands in its place, or when it is open to others on a file system that can close it.
TEST(Trash, NobodyElsesFolderIsUsedAsTheTrash)
{
    struct Case {
        const char* What;
        void (*Prepare)(const std::string& Own);  // Own: the card's ".Trash-<uid>"
        const char* Reason;
    };
    const Case cases[] = {
        {"owned by another user",
         [](const std::string& Own) {
             ::mkdir(Own.c_str(), 0700);
             EXPECT_EQ(::chown(Own.c_str(), CoUser, CoUser), 0);
         },
         "is not a private folder of this user"},
        {"a link to a private folder of this user",
         [](const std::string& Own) {
             ::mkdir((Own + "-elsewhere").c_str(), 0700);
             ::symlink((Own + "-elsewhere").c_str(), Own.c_str());
         },
         "is not a private folder of this user"},
        {"this user's but open to others",
         [](const std::string& Own) {
             ::mkdir(Own.c_str(), 0700);
             ::chmod(Own.c_str(), 0755);
         },
         "is not a private folder of this user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TScratchMount card("tmpfs", "size=1m");
        if (!card.Mounted())
            GTEST_SKIP() << card.Reason();
        TTempDir dir;
        TScopedEnv home("XDG_DATA_HOME", dir.File("data"));
        const std::string own = card.File(".Trash-" + std::to_string(::geteuid()));
        c.Prepare(own);
        struct stat before {};
        ::lstat(own.c_str(), &before);
        Put(card.File("a.jpg"), "photo");
        std::string error;
        EXPECT_FALSE(MoveToTrash(card.File("a.jpg"), &error));
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        EXPECT_EQ(Content(card.File("a.jpg")), "photo");
        struct stat after {};
        ::lstat(own.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode) << "the folder is left as it was";
        EXPECT_TRUE(FolderNames(own + "/files").empty());
        EXPECT_TRUE(FolderNames(own + "-elsewhere").empty());
    }
}

// Cards (exFAT and FAT, which keep no owners or modes; through fusefat even the calls that would set
// them are missing) and second disks (ext4): the photo goes to the card's own trash, the desktop's
// trash tools list it and put it back, whichever way its folder was typed; a user for whom the card
// was not mounted cannot use it.
class TTrashOnCard : public testing::TestWithParam<const char*> {};

// A test of one file system is named by it ("exfat").
static std::string FileSystemName(const testing::TestParamInfo<const char*>& Info) { return Info.param; }

TEST_P(TTrashOnCard, PhotosGoWhereTheDesktopFindsThemAndComeBack)
{
    TImageMount card(GetParam(), Photographer, Photographer);
    if (!card.Mounted())
        GTEST_SKIP() << GetParam() << " card image cannot be mounted here: " << card.Reason();
    TTempDir dir;
    const std::string home = MakeHome(dir, Photographer);
    // A card keeps no owners: everything on it is the photographer's by the mount.
    const bool owners = std::string(GetParam()) == "ext4";
    const auto give = [owners](const std::string& Path) {
        if (owners) {
            EXPECT_EQ(::chown(Path.c_str(), Photographer, Photographer), 0) << Path;
        }
    };
    const std::string dcim = card.File("DCIM");
    ASSERT_EQ(::mkdir(dcim.c_str(), 0755), 0);
    give(dcim);
    ASSERT_EQ(::symlink(dcim.c_str(), (home + "/Pictures").c_str()), 0);
    struct Road {
        const char* What;
        std::string Typed;
    };
    const Road roads[] = {
        {"the card's own path", dcim + "/IMG_0001.JPG"},
        {"a folder in the home linked to the card", home + "/Pictures/IMG_0002.JPG"},
        {"a doubled slash and steps", card.Path() + "//DCIM/./../DCIM/IMG_0003.JPG"},
    };
    const std::string trash = card.File(".Trash-" + std::to_string(Photographer));
    const bool tools = HaveTrashTools();
    for (size_t i = 0; i < std::size(roads); ++i) {
        SCOPED_TRACE(roads[i].What);
        const std::string name = "IMG_000" + std::to_string(i + 1) + ".JPG";
        const std::string photo = dcim + "/" + name;
        Put(photo, "photo " + name);
        give(photo);
        const TTrashResult r = TrashAs(Photographer, home, roads[i].Typed);
        ASSERT_TRUE(r.Moved) << r.Error;
        EXPECT_FALSE(Exists(photo));
        const std::vector<TEntry> entries = Entries(trash);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Info.Path, "DCIM/" + name);
        EXPECT_EQ(Content(trash + "/files/" + entries[0].Name), "photo " + name);
        if (!tools)
            continue;
        const std::string listed = TrashToolAs(Photographer, home, "/", "trash-list");
        EXPECT_NE(listed.find(" " + photo + "\n"), std::string::npos) << listed;
        const std::string restored = TrashToolAs(Photographer, home, dcim, "trash-restore", "0\n");
        EXPECT_EQ(Content(photo), "photo " + name) << restored;
        EXPECT_TRUE(Entries(trash).empty()) << restored;
    }
    EXPECT_TRUE(FolderNames(home + "/.local/share/Trash/files").empty()) << "the home trash is not used";

    // The card belongs to the photographer: another user's trash folder on it would be theirs.
    const std::string kept = dcim + "/IMG_0009.JPG";
    Put(kept, "kept");
    ::chmod(kept.c_str(), 0666);
    TTempDir otherDir;
    const std::string otherHome = MakeHome(otherDir, CoUser);
    const TTrashResult other = TrashAs(CoUser, otherHome, kept);
    EXPECT_FALSE(other.Moved);
    EXPECT_NE(other.Error.find(".Trash-" + std::to_string(CoUser)), std::string::npos) << other.Error;
    EXPECT_EQ(Content(kept), "kept");
    if (!tools)
        GTEST_SKIP() << "trash-cli is not installed: the listing and the restore were not checked";
}

INSTANTIATE_TEST_SUITE_P(Cards, TTrashOnCard, testing::Values("exfat", "vfat", "ext4"), FileSystemName);

// A file that another program puts under a listed name after removing the listed one is another
// file, whatever number it gets: a fresh ext4 gives the freed number to the next file at once, and only
// the birth tells the two apart; on a card, whose numbers are made up anyway, the size or last write
// does. It stays with the reason, which says that the list is out of date; listed anew, it goes.
class TTrashAsListed : public testing::TestWithParam<const char*> {};

// Waits until the coarse clock, which file systems stamp births with, has passed Time: a file made
// then is born later than one born at Time. A time of whole seconds may come from a file system that
// keeps no finer one: then the clock must reach the next second.
void WaitForTheClockToPass(const TFileTime& Time)
{
    const auto nanoseconds = [](int64_t Sec, int64_t Nsec) { return Sec * 1000000000 + Nsec; };
    const int64_t past = Time.Nsec == 0 ? nanoseconds(Time.Sec + 1, 0) - 1 : nanoseconds(Time.Sec, Time.Nsec);
    struct timespec now {};
    while (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && nanoseconds(now.tv_sec, now.tv_nsec) <= past)
        ::sched_yield();
}

TEST_P(TTrashAsListed, AFileUnderAListedNameAfterTheListedOneWasRemovedIsNeverTrashedAsIt)
{
    TImageMount disk(GetParam(), ::geteuid(), ::getegid());
    if (!disk.Mounted())
        GTEST_SKIP() << GetParam() << " image cannot be mounted here: " << disk.Reason();
    TTempDir dir;
    TScopedEnv home("XDG_DATA_HOME", dir.File("data"));
    ASSERT_EQ(::mkdir(disk.File("DCIM").c_str(), 0755), 0);
    const std::string photo = disk.File("DCIM/IMG_0001.JPG");
    Put(photo, "photo");
    const TListedFile listed = ListedAs(photo);
    ASSERT_EQ(::unlink(photo.c_str()), 0);
    WaitForTheClockToPass(listed.Entry.Born);
    Put(photo, "another photo");
    const TListedFile other = ListedAs(photo);
    if (listed.Entry.NumbersKept) {
        EXPECT_EQ(other.Entry.Inode, listed.Entry.Inode) << "the freed number went to the new file";
        EXPECT_FALSE(other.Entry.Born == listed.Entry.Born);
    }
    const std::string trash = disk.File(".Trash-" + std::to_string(::geteuid()));
    std::string error;
    bool outOfDate = false;
    EXPECT_FALSE(MoveToTrash(photo, &error, &listed, &outOfDate));
    EXPECT_EQ(error, std::string("it is not the file the list showed (it was replaced or moved since the list was "
                                 "read); ") + ListOutOfDateText);
    EXPECT_TRUE(outOfDate);
    EXPECT_EQ(Content(photo), "another photo");
    EXPECT_TRUE(FolderNames(trash + "/files").empty());

    ASSERT_TRUE(MoveToTrash(photo, &error, &other, &outOfDate)) << error;
    EXPECT_FALSE(outOfDate);
    ASSERT_EQ(Entries(trash).size(), 1u);
    EXPECT_EQ(Content(trash + "/files/IMG_0001.JPG"), "another photo");
}

INSTANTIATE_TEST_SUITE_P(Disks, TTrashAsListed, testing::Values("ext4", "exfat", "vfat"), FileSystemName);

// Where a file system keeps numbers but no births (ext4 of small inodes, as older systems made it), a
// file is told by its change time besides its numbers. Its folder's change time moves with every
// delete from it, so the folder is told by its numbers alone: photos listed together all go, one after
// another, while a file put under a listed name after the listed one was removed stays.
TEST(Trash, ListedPhotosGoOneAfterAnotherWhereNoBirthIsKept)
{
    TImageMount disk("ext4", ::geteuid(), ::getegid(), {"-I", "128"});
    if (!disk.Mounted())
        GTEST_SKIP() << "ext4 image cannot be mounted here: " << disk.Reason();
    TTempDir dir;
    TScopedEnv home("XDG_DATA_HOME", dir.File("data"));
    ASSERT_EQ(::mkdir(disk.File("DCIM").c_str(), 0755), 0);
    std::vector<std::string> photos;
    std::vector<TListedFile> listed;
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"}) {
        photos.push_back(disk.File(std::string("DCIM/") + name));
        Put(photos.back(), name);
    }
    for (const std::string& photo : photos)
        listed.push_back(ListedAs(photo));
    ASSERT_FALSE(listed[0].Entry.BirthKept) << "an ext4 of 128-byte inodes keeps no births";
    // The deletes change the folder later than the list was read.
    WaitForTheClockToPass(listed[0].Folder.Folder.Born);
    for (size_t i = 0; i < 3; ++i) {
        std::string error;
        EXPECT_TRUE(MoveToTrash(photos[i], &error, &listed[i])) << photos[i] << ": " << error;
    }
    ASSERT_EQ(::unlink(photos[3].c_str()), 0);
    WaitForTheClockToPass(listed[3].Entry.Born);
    Put(photos[3], "another photo");
    std::string error;
    EXPECT_FALSE(MoveToTrash(photos[3], &error, &listed[3]));
    EXPECT_NE(error.find(ListOutOfDateText), std::string::npos) << error;
    EXPECT_EQ(Content(photos[3]), "another photo");
    EXPECT_EQ(Entries(disk.File(".Trash-" + std::to_string(::geteuid()))).size(), 3u);
}

// A btrfs subvolume has a device number of its own but is no mount: the trash the desktop lists for
// a photo in it is the one of its mount (the home trash when the home lies on that mount, else
// ".Trash-<uid>" at the mount's top), which a rename from another subvolume cannot reach. Such a
// photo stays in place with the reason and leaves nothing behind; a photo in the subvolume that
// holds the trash goes there, and the desktop's trash tools list it and put it back.
TEST(Trash, APhotoInABtrfsSubvolumeGoesToAListedTrashOrStaysWithItsReason)
{
    TImageMount disk("btrfs", Photographer, Photographer);
    if (!disk.Mounted())
        GTEST_SKIP() << "btrfs image cannot be mounted here: " << disk.Reason();
    const std::string btrfs = SystemProgram("btrfs");
    if (btrfs.empty())
        GTEST_SKIP() << "btrfs (btrfs-progs) is not installed";
    ASSERT_TRUE(RunQuietly({btrfs, "subvolume", "create", disk.File("Pictures")}));
    ASSERT_EQ(::mkdir(disk.File("Documents").c_str(), 0755), 0);
    for (const char* folder : {"Pictures", "Documents"})
        ASSERT_EQ(::chown(disk.File(folder).c_str(), Photographer, Photographer), 0);
    struct stat subvolume {}, top {};
    ASSERT_EQ(::stat(disk.File("Pictures").c_str(), &subvolume), 0);
    ASSERT_EQ(::stat(disk.Path().c_str(), &top), 0);
    ASSERT_NE(subvolume.st_dev, top.st_dev) << "a subvolume has a device number of its own";

    struct Case {
        const char* What;
        bool HomeOnDisk;     // the disk is the photographer's home (its data folder on the top subvolume)
        const char* Folder;  // below the disk's top
        bool Trashed;        // else kept with the reason
    };
    const Case cases[] = {
        {"a subvolume in the home", true, "Pictures", false},
        {"the home's own subvolume", true, "Documents", true},
        {"a subvolume of another disk", false, "Pictures", false},
        {"the top subvolume of another disk", false, "Documents", true},
    };
    TTempDir dir;
    const std::string elsewhere = MakeHome(dir, Photographer);
    const bool tools = HaveTrashTools();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string home = c.HomeOnDisk ? disk.Path() : elsewhere;
        const std::string photo = disk.File(std::string(c.Folder) + "/a.jpg");
        Put(photo, std::string("photo in ") + c.Folder);
        ASSERT_EQ(::chown(photo.c_str(), Photographer, Photographer), 0);
        const std::set<std::string> before = TreeOf(disk.Path());
        const TTrashResult r = TrashAs(Photographer, home, photo);
        if (!c.Trashed) {
            EXPECT_FALSE(r.Moved);
            EXPECT_NE(r.Error.find("another btrfs subvolume"), std::string::npos) << r.Error;
            EXPECT_EQ(Content(photo), std::string("photo in ") + c.Folder);
            EXPECT_EQ(TreeOf(disk.Path()), before) << "nothing made, nothing left behind";
            EXPECT_TRUE(FolderNames(elsewhere + "/.local/share/Trash/files").empty());
            ::unlink(photo.c_str());
            continue;
        }
        ASSERT_TRUE(r.Moved) << r.Error;
        EXPECT_FALSE(Exists(photo));
        const std::string trash =
            c.HomeOnDisk ? disk.File(".local/share/Trash") : disk.File(".Trash-" + std::to_string(Photographer));
        const std::vector<TEntry> entries = Entries(trash);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Info.Path, c.HomeOnDisk ? photo : std::string(c.Folder) + "/a.jpg");
        if (!tools)
            continue;
        const std::string listed = TrashToolAs(Photographer, home, "/", "trash-list");
        EXPECT_NE(listed.find(" " + photo + "\n"), std::string::npos) << listed;
        const std::string restored =
            TrashToolAs(Photographer, home, disk.File(c.Folder), "trash-restore", "0\n");
        EXPECT_EQ(Content(photo), std::string("photo in ") + c.Folder) << restored;
        EXPECT_TRUE(Entries(trash).empty()) << restored;
        ::unlink(photo.c_str());
    }
    if (!tools)
        GTEST_SKIP() << "trash-cli is not installed: the listing and the restore were not checked";
}

namespace {

// Every file below Dir (links not followed) whose content begins with Prefix, by content.
void FindByContent(const std::string& Dir, const std::string& Prefix, std::multimap<std::string, std::string>& Found)
{
    for (const std::string& name : FolderNames(Dir)) {
        const std::string path = Dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            FindByContent(path, Prefix, Found);
        else if (S_ISREG(st.st_mode))
            if (const std::string text = Content(path); text.rfind(Prefix, 0) == 0)
                Found.emplace(text, path);
    }
}

// Every folder of Uid's below Dir (links not followed) whose name begins with ".Trash".
void FindTrashFolders(const std::string& Dir, uid_t Uid, std::vector<std::string>& Found)
{
    for (const std::string& name : FolderNames(Dir)) {
        const std::string path = Dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (name.rfind(".Trash", 0) == 0 && st.st_uid == Uid)
            Found.push_back(path);
        FindTrashFolders(path, Uid, Found);
    }
}

// A co-user's process that runs one swap after another (Swap answers whether its own thing stood in
// place for a moment) until it is stopped. Started() waits until the first swap was made, so the
// co-user is at work before the deletes begin; how many swaps the deletes meet depends on the machine.
class TSwapper {
public:
    TSwapper(uid_t Uid, const std::function<bool()>& Swap)
    {
        FShared = static_cast<std::atomic<int>*>(
            ::mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        int gate[2];
        if (FShared == MAP_FAILED || ::pipe2(gate, O_CLOEXEC) != 0)
            return;
        new (&FShared[0]) std::atomic<int>(0);
        new (&FShared[1]) std::atomic<int>(0);
        FPid = ::fork();
        if (FPid == 0) {
            ::close(gate[0]);
            ::alarm(120);  // never outlives a test that went wrong
            if (::setgroups(0, nullptr) != 0 || ::setresgid(Uid, Uid, Uid) != 0 || ::setresuid(Uid, Uid, Uid) != 0)
                ::_exit(126);
            // Nobody races the first swap: one that fails says the co-user cannot do it at all.
            const bool first = Swap();
            if (::write(gate[1], first ? "s" : "x", 1) != 1 || !first)
                ::_exit(1);
            for (FShared[1] = 1; !FShared[0];)
                if (Swap())
                    ++FShared[1];
            ::_exit(0);
        }
        ::close(gate[1]);
        char c = 0;
        ssize_t n;
        while ((n = ::read(gate[0], &c, 1)) < 0 && errno == EINTR) {
        }
        FStarted = n == 1 && c == 's';
        ::close(gate[0]);
    }
    ~TSwapper() { Stop(); }
    TSwapper(const TSwapper&) = delete;
    TSwapper& operator=(const TSwapper&) = delete;

    bool Started() const { return FStarted; }
    // Stops the co-user after the swap under way, which puts everything back; the swaps made.
    int Stop()
    {
        if (FPid > 0) {
            FShared[0] = 1;
            int status = 0;
            while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
            }
            FPid = -1;
            FSwaps = FShared[1];
        }
        if (FShared && FShared != MAP_FAILED)
            ::munmap(FShared, 2 * sizeof(std::atomic<int>));
        FShared = nullptr;
        return FSwaps;
    }

private:
    std::atomic<int>* FShared = nullptr;  // [0]: stop; [1]: swaps made
    pid_t FPid = -1;
    bool FStarted = false;
    int FSwaps = 0;
};

// One photo of a race: where it lies, what its info file must record, and what the delete said.
struct TRacePhoto {
    std::string Path;
    std::string Recorded;
    std::string Content;
    TListedFile Listed;
};
struct TDeleteReport {
    char Moved;
    char Reason[247];
};

// Deletes every photo as the user, each as the list showed it (or by path alone, without a list),
// and gives each delete's report.
std::vector<TDeleteReport> DeleteAllAs(uid_t Uid, const std::string& Home, const std::vector<TRacePhoto>& Photos,
                                       bool AsListed)
{
    const size_t bytes = Photos.size() * sizeof(TDeleteReport);
    auto* shared = static_cast<TDeleteReport*>(
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED) {
        ADD_FAILURE() << "mmap: " << std::strerror(errno);
        return {};
    }
    std::memset(shared, 0, bytes);
    const int code = AsUser(Uid, [&] {
        ::setenv("HOME", Home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (Home + "/.local/share").c_str(), 1);
        for (size_t i = 0; i < Photos.size(); ++i) {
            std::string error;
            shared[i].Moved = MoveToTrash(Photos[i].Path, &error, AsListed ? &Photos[i].Listed : nullptr) ? 1 : 0;
            std::strncpy(shared[i].Reason, error.c_str(), sizeof shared[i].Reason - 1);
        }
        return 0;
    });
    EXPECT_EQ(code, 0);
    std::vector<TDeleteReport> reports(shared, shared + Photos.size());
    ::munmap(shared, bytes);
    return reports;
}

// Holds every report against the disk: a photo reported deleted lies in one of the user's trash
// folders (Trashes: folders holding files/ and info/) with its info file naming its place; a photo
// reported kept lies where it was, with a reason; no file of the co-user's (content "theirs ...")
// was moved; the photographer has no other trash folder below Card. Prints what happened.
void CheckReportsAgainstTheDisk(const std::string& What, const std::string& Card,
                                const std::vector<std::string>& Trashes, const std::vector<TRacePhoto>& Photos,
                                const std::vector<TDeleteReport>& Reports, const std::vector<std::string>& TheirFiles,
                                int Swaps)
{
    ASSERT_EQ(Reports.size(), Photos.size());
    std::multimap<std::string, std::string> found;
    FindByContent(Card, "photo ", found);
    FindByContent(Card, "theirs ", found);
    int deleted = 0, kept = 0, untrue = 0;
    std::map<std::string, int> reasons;
    for (size_t i = 0; i < Photos.size(); ++i) {
        const TRacePhoto& p = Photos[i];
        const auto [first, last] = found.equal_range(p.Content);
        if (std::distance(first, last) != 1) {
            ++untrue;
            ADD_FAILURE() << p.Content << " lies in " << std::distance(first, last) << " places";
            continue;
        }
        const std::string& at = first->second;
        if (!Reports[i].Moved) {
            ++kept;
            ++reasons[Reports[i].Reason];
            if (at != p.Path || Reports[i].Reason[0] == 0) {
                ++untrue;
                ADD_FAILURE() << p.Content << " reported kept (" << Reports[i].Reason << ") lies in " << at;
            }
            continue;
        }
        ++deleted;
        const std::string name = at.substr(at.find_last_of('/') + 1);
        const std::string trash = at.substr(0, at.size() - name.size() - std::string("/files/").size());
        const std::string infoFile = trash + "/info/" + name + ".trashinfo";
        if (std::find(Trashes.begin(), Trashes.end(), trash) == Trashes.end() || at != trash + "/files/" + name ||
            !Exists(infoFile) || ReadInfo(infoFile).Path != p.Recorded) {
            ++untrue;
            ADD_FAILURE() << p.Content << " reported deleted lies in " << at << ", info "
                          << (Exists(infoFile) ? ReadInfo(infoFile).Path : "missing");
        }
    }
    for (const std::string& theirs : TheirFiles) {
        const auto [first, last] = found.equal_range(Content(theirs));
        EXPECT_TRUE(std::distance(first, last) == 1 && first->second == theirs)
            << "the co-user's " << theirs << " moved";
    }
    size_t infoFiles = 0;
    for (const std::string& trash : Trashes)
        infoFiles += FolderNames(trash + "/info").size();
    EXPECT_EQ(infoFiles, static_cast<size_t>(deleted)) << "an info file for each trashed photo, no other";
    std::vector<std::string> others;
    FindTrashFolders(Card, Photographer, others);
    for (const std::string& t : others)
        EXPECT_NE(std::find(Trashes.begin(), Trashes.end(), t), Trashes.end()) << "a trash nobody lists: " << t;
    EXPECT_EQ(untrue, 0);
    std::cout << "[          ] " << What << ": " << deleted << " deleted, " << kept << " kept, " << untrue
              << " untrue reports, " << Swaps << " swaps\n";
    for (const auto& [reason, count] : reasons)
        std::cout << "[          ]   " << count << " kept: " << reason << "\n";
}

}  // namespace

// A co-user who may rename entries beside the photographer's trash folder (the owner of a shared
// ".Trash", or anyone when the card's top folder is open to all) swaps that folder for a link to a
// folder of theirs, over and over, while the photographer deletes photos. Every report is true and
// no photo reaches the co-user.
TEST(Trash, ACoUserSwappingTrashFoldersNeverReceivesAPhoto)
{
    struct Case {
        const char* What;
        const char* TopMode;  // the card's top folder
        bool SharedTrash;     // a ".Trash" of the co-user's with the sticky bit
    };
    const Case cases[] = {
        {"the co-user owns the shared trash", "mode=1777", true},
        {"the card's top folder is open to everybody", "mode=0777", false},
    };
    constexpr int Photos = 300;
    const uid_t victim = Photographer, attacker = CoUser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TScratchMount card("tmpfs", (std::string("size=8m,") + c.TopMode).c_str());
        if (!card.Mounted())
            GTEST_SKIP() << card.Reason();
        TTempDir dir;
        const std::string home = MakeHome(dir, victim);
        const std::string dcim = card.File("DCIM");
        ::mkdir(dcim.c_str(), 0755);
        ASSERT_EQ(::chown(dcim.c_str(), victim, victim), 0);
        std::vector<TRacePhoto> photos;
        for (int i = 0; i < Photos; ++i) {
            const std::string name = "P" + std::to_string(i) + ".jpg";
            photos.push_back({dcim + "/" + name, "DCIM/" + name, "photo " + std::to_string(i), {}});
            Put(photos.back().Path, photos.back().Content);
            ASSERT_EQ(::chown(photos.back().Path.c_str(), victim, victim), 0);
        }
        // The co-user's own folder, open to all, ready to receive.
        const std::string theirs = card.File("theirs");
        for (const std::string& d : {theirs, theirs + "/files", theirs + "/info"}) {
            ::mkdir(d.c_str(), 0777);
            ::chmod(d.c_str(), 0777);
            ASSERT_EQ(::chown(d.c_str(), attacker, attacker), 0);
        }
        std::string swapped = card.File(".Trash-" + std::to_string(victim));
        if (c.SharedTrash) {
            const std::string shared = card.File(".Trash");
            ::mkdir(shared.c_str(), 0777);
            ::chmod(shared.c_str(), 01777);
            ASSERT_EQ(::chown(shared.c_str(), attacker, attacker), 0);
            swapped = shared + "/" + std::to_string(victim);
        }
        const std::string aside = swapped + ".aside";
        TSwapper swapper(attacker, [&] {
            const bool movedAside = ::rename(swapped.c_str(), aside.c_str()) == 0;
            const bool linked = ::symlink(theirs.c_str(), swapped.c_str()) == 0;
            ::sched_yield();
            ::unlink(swapped.c_str());
            if (movedAside)
                ::rename(aside.c_str(), swapped.c_str());
            return linked;
        });
        ASSERT_TRUE(swapper.Started()) << "the co-user never got a link in place";
        const std::vector<TDeleteReport> reports = DeleteAllAs(victim, home, photos, false);
        const int swaps = swapper.Stop();
        // Anyone may rename in a top folder open to all: the co-user may leave the photographer's
        // trash under the name they moved it to when a new one was made meanwhile.
        const std::string trash = card.File(".Trash-" + std::to_string(victim));
        CheckReportsAgainstTheDisk(c.What, card.Path(), {trash, trash + ".aside"}, photos, reports, {}, swaps);
        EXPECT_TRUE(FolderNames(theirs + "/files").empty());
        EXPECT_TRUE(FolderNames(theirs + "/info").empty());
    }
}

// A co-user who may rename an entry on the photo's path (anyone, in a card's top folder open to all;
// the owner, in a folder of theirs above the photo) swaps a folder on it for a link to a folder of
// theirs, or for a real folder of theirs, each holding files of the photos' names, over and over,
// while the photographer deletes the photos the list showed. Every report is true: a photo reported
// deleted is in the photographer's listed trash with its info file, a photo reported kept is in
// place, the co-user's files are not moved, and nothing is in a trash nobody lists.
TEST(Trash, ACoUserSwappingAFolderOnThePhotosPathGetsNoUntrueReport)
{
    struct Case {
        const char* What;
        const char* TopMode;  // the card's top folder
        const char* Parent;   // where the swapped folder lies: "" the top, else a folder of the co-user's
        bool Link;            // a link in its place, else a real folder of theirs
    };
    const Case cases[] = {
        {"a folder in a top folder open to all, swapped for a link", "mode=0777", "", true},
        {"a folder in a top folder open to all, swapped for a folder of theirs", "mode=0777", "", false},
        {"a folder in the co-user's folder, swapped for a link", "mode=0755", "shared", true},
        {"a folder in the co-user's folder, swapped for a folder of theirs", "mode=0755", "shared", false},
    };
    constexpr int Photos = 300;
    const uid_t victim = Photographer, attacker = CoUser;
    const auto give = [](const std::string& Path, uid_t Uid, mode_t Mode) {
        ::chmod(Path.c_str(), Mode);
        EXPECT_EQ(::chown(Path.c_str(), Uid, Uid), 0) << Path;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TScratchMount card("tmpfs", (std::string("size=16m,") + c.TopMode).c_str());
        if (!card.Mounted())
            GTEST_SKIP() << card.Reason();
        TTempDir dir;
        const std::string home = MakeHome(dir, victim);
        std::string parent = card.Path(), relative;
        if (*c.Parent) {
            parent = card.File(c.Parent);
            relative = std::string(c.Parent) + "/";
            ::mkdir(parent.c_str(), 0755);
            give(parent, attacker, 0755);
        }
        // The photos lie two folders below the swapped one, as on a camera's card.
        const std::string swapped = parent + "/DCIM", aside = parent + "/DCIM.aside", decoy = parent + "/decoy";
        for (const std::string& d : {swapped, swapped + "/100PHOTO"}) {
            ::mkdir(d.c_str(), 0755);
            give(d, victim, 0755);
        }
        // The co-user's folder of the same shape, open to all: files of the photos' names in it.
        for (const std::string& d : {decoy, decoy + "/100PHOTO"}) {
            ::mkdir(d.c_str(), 0777);
            give(d, attacker, 0777);
        }
        // The photographer's trash on the card, made for them where they may not make it themselves.
        const std::string trash = card.File(".Trash-" + std::to_string(victim));
        ::mkdir(trash.c_str(), 0700);
        give(trash, victim, 0700);
        std::vector<TRacePhoto> photos;
        std::vector<std::string> theirs;
        for (int i = 0; i < Photos; ++i) {
            const std::string name = "P" + std::to_string(i) + ".jpg";
            photos.push_back({swapped + "/100PHOTO/" + name, relative + "DCIM/100PHOTO/" + name,
                              "photo " + std::to_string(i), {}});
            Put(photos.back().Path, photos.back().Content);
            give(photos.back().Path, victim, 0644);
            photos.back().Listed = ListedAs(photos.back().Path);
            theirs.push_back(decoy + "/100PHOTO/" + name);
            Put(theirs.back(), "theirs " + std::to_string(i));
            give(theirs.back(), attacker, 0666);
        }
        TSwapper swapper(attacker, [&] {
            if (::rename(swapped.c_str(), aside.c_str()) != 0)
                return false;
            const bool in = c.Link ? ::symlink(decoy.c_str(), swapped.c_str()) == 0
                                   : ::rename(decoy.c_str(), swapped.c_str()) == 0;
            ::sched_yield();
            if (in)
                c.Link ? ::unlink(swapped.c_str()) : ::rename(swapped.c_str(), decoy.c_str());
            ::rename(aside.c_str(), swapped.c_str());
            ::sched_yield();
            return in;
        });
        ASSERT_TRUE(swapper.Started()) << "the co-user never got a folder in place";
        const std::vector<TDeleteReport> reports = DeleteAllAs(victim, home, photos, true);
        const int swaps = swapper.Stop();
        ASSERT_TRUE(Exists(swapped + "/100PHOTO") && Exists(decoy + "/100PHOTO")) << "the co-user put everything back";
        CheckReportsAgainstTheDisk(c.What, card.Path(), {trash}, photos, reports, theirs, swaps);
    }
}
