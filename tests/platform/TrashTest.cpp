// Moving photos to the trash: every name, byte for byte, with its way back recorded; nothing in the
// trash replaced; a file that cannot go stays where it was.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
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
