// Moving photos to the trash: every name, byte for byte, with its way back recorded; nothing in the
// trash replaced; a file that cannot go stays where it was.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ScratchFileSystem.h"
#include "ShellApi.h"
#include "TestUtil.h"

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

// Runs one of the desktop's trash tools (trash-cli) as the user, in Folder, with Input on its
// standard input; what it printed.
std::string TrashToolAs(uid_t Uid, const std::string& Home, const std::string& Folder, const char* Tool,
                        const std::string& Input = "")
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return "pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Uid, Uid, Uid) != 0 || ::setresuid(Uid, Uid, Uid) != 0 ||
            ::chdir(Folder.c_str()) != 0)
            ::_exit(126);
        const std::string home = "HOME=" + Home, data = "XDG_DATA_HOME=" + Home + "/.local/share";
        char* const env[] = {const_cast<char*>(home.c_str()), const_cast<char*>(data.c_str()),
                             const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LANG=C.UTF-8"), nullptr};
        char* const argv[] = {const_cast<char*>(Tool), nullptr};
        ::execvpe(Tool, argv, env);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (!Input.empty() && ::write(in[1], Input.data(), Input.size()) < 0)
        ADD_FAILURE() << "could not answer " << Tool;
    ::close(in[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

bool HaveTrashTools() { return HaveProgram("trash-list") && HaveProgram("trash-restore"); }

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

// Cards (exFAT, which keeps no owners or modes) and second disks (ext4): the photo goes to the
// card's own trash, the desktop's trash tools list it and put it back, whichever way its folder was
// typed; a user for whom the card was not mounted cannot use it.
class TTrashOnCard : public testing::TestWithParam<const char*> {};

TEST_P(TTrashOnCard, PhotosGoWhereTheDesktopFindsThemAndComeBack)
{
    TImageMount card(GetParam(), Photographer, Photographer);
    if (!card.Mounted())
        GTEST_SKIP() << GetParam() << " card image cannot be mounted here: " << card.Reason();
    TTempDir dir;
    const std::string home = MakeHome(dir, Photographer);
    // exFAT keeps no owners: everything on it is the photographer's by the mount.
    const bool owners = std::string(GetParam()) != "exfat";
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

INSTANTIATE_TEST_SUITE_P(Cards, TTrashOnCard, testing::Values("exfat", "ext4"));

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

}  // namespace

// A co-user who may rename entries beside the photographer's trash folder (the owner of a shared
// ".Trash", or anyone when the card's top folder is open to all) swaps that folder for a link to a
// folder of theirs, over and over, while the photographer deletes photos. Every photo ends either
// where it was (and was reported as kept) or in a private trash folder of the photographer with its
// info file beside it (and was reported as deleted); none reaches the co-user.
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
        for (int i = 0; i < Photos; ++i) {
            const std::string photo = dcim + "/P" + std::to_string(i) + ".jpg";
            Put(photo, "photo " + std::to_string(i));
            ASSERT_EQ(::chown(photo.c_str(), victim, victim), 0);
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

        int reports[2];
        ASSERT_EQ(::pipe2(reports, O_CLOEXEC), 0);
        // The swapping runs until told to stop; it counts the times a link stood in the folder's place.
        auto* shared = static_cast<std::atomic<int>*>(
            ::mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(shared, MAP_FAILED);
        std::atomic<int>& stop = shared[0];
        std::atomic<int>& swaps = shared[1];
        stop = 0;
        swaps = 0;
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            ::close(reports[0]);
            ::close(reports[1]);
            ::alarm(120);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(attacker, attacker, attacker) != 0 ||
                ::setresuid(attacker, attacker, attacker) != 0)
                ::_exit(126);
            const std::string aside = swapped + ".aside";
            while (!stop) {
                const bool movedAside = ::rename(swapped.c_str(), aside.c_str()) == 0;
                if (::symlink(theirs.c_str(), swapped.c_str()) == 0)
                    ++swaps;
                ::sched_yield();
                ::unlink(swapped.c_str());
                if (movedAside)
                    ::rename(aside.c_str(), swapped.c_str());
            }
            ::_exit(0);
        }
        EXPECT_GT(swapper, 0);

        const int code = AsUser(victim, [&] {
            ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
            // The photographer begins once the co-user's swapping is under way, however late the
            // machine runs that process.
            if (!WaitUntil([&] { return swaps.load() > 0; }))
                return 2;
            for (int i = 0; i < Photos; ++i) {
                const char moved = MoveToTrash(dcim + "/P" + std::to_string(i) + ".jpg") ? 1 : 0;
                if (::write(reports[1], &moved, 1) != 1)
                    return 1;
            }
            return 0;
        });
        ::close(reports[1]);
        std::vector<char> moved(Photos, 0);
        size_t got = 0;
        for (ssize_t n; got < moved.size() && (n = ::read(reports[0], moved.data() + got, moved.size() - got)) > 0;)
            got += static_cast<size_t>(n);
        ::close(reports[0]);
        stop = 1;
        int status = 0;
        ::waitpid(swapper, &status, 0);
        const int swapCount = swaps;
        ::munmap(shared, 2 * sizeof(std::atomic<int>));
        ASSERT_EQ(code, 0);
        ASSERT_EQ(got, moved.size());
        EXPECT_GT(swapCount, 0) << "the co-user never got a link in place";

        std::multimap<std::string, std::string> found;
        FindByContent(card.Path(), "photo ", found);
        int inPlace = 0, inTrash = 0, elsewhere = 0, withoutInfo = 0, misreported = 0;
        for (int i = 0; i < Photos; ++i) {
            const std::string content = "photo " + std::to_string(i);
            const std::string original = dcim + "/P" + std::to_string(i) + ".jpg";
            const auto [first, last] = found.equal_range(content);
            EXPECT_EQ(std::distance(first, last), 1) << content;
            for (auto it = first; it != last; ++it) {
                const std::string& path = it->second;
                if (path == original) {
                    ++inPlace;
                    misreported += moved[i] ? 1 : 0;
                    continue;
                }
                // <trash>/files/<name>: the trash a private folder of the photographer's.
                const std::string filesDir = path.substr(0, path.find_last_of('/'));
                const std::string trash = filesDir.substr(0, filesDir.find_last_of('/'));
                const std::string name = path.substr(filesDir.size() + 1);
                struct stat st {};
                const bool own = filesDir == trash + "/files" && ::lstat(trash.c_str(), &st) == 0 &&
                                 S_ISDIR(st.st_mode) && st.st_uid == victim && (st.st_mode & 0077) == 0;
                if (!own) {
                    ++elsewhere;
                    ADD_FAILURE() << content << " reached " << path;
                    continue;
                }
                ++inTrash;
                misreported += moved[i] ? 0 : 1;
                const std::string infoFile = trash + "/info/" + name + ".trashinfo";
                if (!Exists(infoFile) || ReadInfo(infoFile).Path != "DCIM/P" + std::to_string(i) + ".jpg")
                    ++withoutInfo;
            }
        }
        EXPECT_EQ(elsewhere, 0);
        EXPECT_EQ(withoutInfo, 0);
        EXPECT_EQ(misreported, 0);
        EXPECT_EQ(inPlace + inTrash, Photos);
        EXPECT_TRUE(FolderNames(theirs + "/files").empty());
        EXPECT_TRUE(FolderNames(theirs + "/info").empty());
        std::cout << "[          ] " << c.What << ": " << inTrash << " trashed, " << inPlace << " kept, "
                  << swapCount << " swaps\n";
    }
}
