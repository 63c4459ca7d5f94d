// The share road, through the window's own commands: a photo another machine is still copying into a
// share mounted with sshfs (64 KiB every 200 ms, written on the server's side of the share), and the
// batch move to a local folder, the batch copy to a local folder and the copy to the subfolder of it,
// each run Runs times. Beside it a photo the server's side wrote an hour ago, which every run must
// take. Counts what a photographer would: photos lost (the whole photo nowhere any more), short
// copies reported done (a "File Moved"/"File Copied" line for a target that is not the whole photo),
// and untrue refusals of the old photo. bench/sshfs_road mounts the share over loopback and runs this.
//     sshfs_road SERVED_FOLDER MOUNTED_FOLDER [RUNS]
// Exits 1 when a photo was lost, a short copy reported done or the old photo refused.
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "Dialogs.h"
#include "Files.h"

namespace {

constexpr size_t PhotoSize = 2296000;  // 2.19 MiB, as the photo the road was first seen with
constexpr size_t Piece = 64 * 1024;
constexpr auto PieceEvery = std::chrono::milliseconds(200);

enum TCommand { cmMove, cmCopy, cmQuickCopy };
const char* const Names[] = {"move", "copy", "Quick Copy"};

std::vector<uint8_t> PhotoBytes()
{
    std::vector<uint8_t> bytes(PhotoSize);
    std::mt19937 random(54);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

bool Holds(const std::string& Path, const std::vector<uint8_t>& Bytes)
{
    try {
        return FileExists(Path) && ReadFileBytes(Path) == Bytes;
    } catch (...) {
        return false;
    }
}

// The old photo on the server's side, last written an hour ago.
void WriteOldPhoto(const std::string& Path, const std::vector<uint8_t>& Bytes)
{
    WriteFileAtomically(Path, Bytes.data(), Piece);
    const time_t hourAgo = ::time(nullptr) - 3600;
    const struct timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
    ::utimensat(AT_FDCWD, Path.c_str(), times, 0);
}

struct TTally {
    int Lost = 0, ShortDone = 0, Left = 0, Done = 0, OldRefused = 0;
};

}  // namespace

int main(int Argc, char** Argv)
{
    if (Argc < 3) {
        std::fprintf(stderr, "usage: sshfs_road SERVED_FOLDER MOUNTED_FOLDER [RUNS]\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(Argc, Argv);
    RegisterPictureFormats();
    const std::string served = IncludeTrailingPathDelimiter(Argv[1]);
    const std::string mounted = IncludeTrailingPathDelimiter(Argv[2]);
    const int runs = Argc > 3 ? std::max(1, std::atoi(Argv[3])) : 10;
    const std::vector<uint8_t> photo = PhotoBytes();
    const std::vector<uint8_t> old(photo.begin(), photo.begin() + Piece);

    {
        const TFd share(::open(mounted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::printf("the share's status may lag %.0f s behind its files, as the program sees it\n",
                    static_cast<double>(StatusLagOf(share.Get())) / 1e9);
    }
    TBatchBenchWindow window("sshfs-road");
    TForm1& f = window.Form();
    TScriptedPrompter& answers = window.Answers;
    TScratchFolder local("sshfs-road-target");

    TTally tally[3];
    for (const TCommand c : {cmMove, cmCopy, cmQuickCopy})
        for (int run = 0; run < runs; ++run) {
            const std::string target = c == cmQuickCopy ? served + "_BATCH/" : local.Path;
            // Names of each run's own: the share's cache still knows those of the runs before.
            const std::string tag = std::to_string(c) + "-" + std::to_string(run);
            const std::string name = "a" + tag + ".jpg", oldName = "old" + tag + ".jpg";
            std::system(("rm -rf '" + served + "'* '" + local.Path + "'*").c_str());
            WriteOldPhoto(served + oldName, old);
            // The other machine's copier: the first piece, then a piece every 200 ms by the photo's name.
            WriteFileAtomically(served + name, photo.data(), Piece);
            std::atomic<bool> stop{false};
            std::thread copier([&] {
                for (size_t at = Piece; at < photo.size() && !stop; at += Piece) {
                    std::this_thread::sleep_for(PieceEvery);
                    const int fd = ::open((served + name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                    if (fd < 0)
                        return;
                    const size_t n = std::min(Piece, photo.size() - at);
                    const bool ok = ::write(fd, photo.data() + at, n) == static_cast<ssize_t>(n);
                    ::close(fd);
                    if (!ok)
                        return;
                }
            });
            // As the photographer sees them in the list: the share's cache of the folder may show new
            // names only some seconds after they came.
            f.ClearLog();
            QListWidget* list = f.ListBox1;
            int listed = 0;
            for (int look = 0; look < 300 && listed < 2; ++look) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                f.ChangeDirectory(mounted, true, false);
                list->clearSelection();
                listed = 0;
                for (int i = 0; i < list->count(); ++i)
                    if (f.ListEntryName(i) == name || f.ListEntryName(i) == oldName) {
                        list->item(i)->setSelected(true);
                        ++listed;
                    }
            }
            answers.MessageAnswers = {mrYes};
            answers.FolderAnswers = {c == cmQuickCopy ? std::string() : local.Path};
            switch (c) {
            case cmMove: f.Click(mi::BATCH_MoveallSelectedtonewFolder1); break;
            case cmCopy: f.Click(mi::Batch_CopytoFolder1); break;
            case cmQuickCopy: f.Click(mi::BATCH_QuickCopytoSubfolder1); break;
            }
            copier.join();
            const std::string log = f.Memo2->toPlainText().toStdString();
            const std::string done = c == cmMove ? "File Moved: " : "File Copied: ";
            const bool reported = log.find(done + name + "\n") != std::string::npos;
            const bool oldTaken = log.find(done + oldName + "\n") != std::string::npos;
            TTally& t = tally[c];
            const bool whole = Holds(target + name, photo);
            if (reported && !whole)
                ++t.ShortDone;
            if (!whole && !Holds(served + name, photo))
                ++t.Lost;
            ++(reported ? t.Done : t.Left);
            if (!oldTaken || !Holds(target + oldName, old))
                ++t.OldRefused;
            std::printf("%s run %d: %s; old photo %s\n", Names[c], run + 1,
                        reported ? (whole ? "taken whole" : "SHORT COPY REPORTED DONE") : "left and named",
                        oldTaken ? "taken" : "REFUSED");
            if ((!reported && log.find(name + " (") == std::string::npos) || !oldTaken)
                std::printf("  the log:\n%s\n", log.c_str());
            std::fflush(stdout);
        }
    bool sound = true;
    for (const TCommand c : {cmMove, cmCopy, cmQuickCopy}) {
        const TTally& t = tally[c];
        std::printf("%s: %d runs, %d lost, %d short copies reported done, %d taken whole, %d left and named, "
                    "old photo refused %d times\n",
                    Names[c], runs, t.Lost, t.ShortDone, t.Done, t.Left, t.OldRefused);
        sound = sound && t.Lost == 0 && t.ShortDone == 0 && t.OldRefused == 0;
    }
    std::system(("rm -rf '" + served + "'*").c_str());
    return sound ? 0 : 1;
}
