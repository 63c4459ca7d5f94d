// A test killed in the middle (a timeout, a cancelled run) leaves its scratch folders, and a card
// test killed while its card is mounted its mount, FUSE daemon, loop device and image; the next test
// program takes the folders away, the next card test the cards, and both leave alone what tests
// still running hold.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ScratchFileSystem.h"
#include "TestUtil.h"

namespace {

// A process the test started, killed (and reaped) with the object unless Kill() did it before.
class TKilledWithTest {
public:
    TKilledWithTest() = default;
    ~TKilledWithTest() { Kill(); }
    TKilledWithTest(const TKilledWithTest&) = delete;
    TKilledWithTest& operator=(const TKilledWithTest&) = delete;

    void Kill()
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGKILL);
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
    }

protected:
    pid_t FPid = -1;
};

// A test process of its own that makes a test's folder and a move's target in shared memory, as the
// tests do, and holds them until it is killed.
class TFolderHolder : public TKilledWithTest {
public:
    TFolderHolder()
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            const TTempDir test, move("/dev/shm", scratch::Move);
            const std::string said = test.Path() + "\n" + move.Path() + "\n";
            if (::write(out[1], said.data(), said.size()) != static_cast<ssize_t>(said.size()))
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(out[1]);
        // The gate: both paths are told once both folders are made.
        std::string line;
        char c;
        while (FFolders.size() < 2 && ::read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
            } else {
                FFolders.push_back(line);
                line.clear();
            }
        }
        ::close(out[0]);
    }

    const std::vector<std::string>& Folders() const { return FFolders; }

private:
    std::vector<std::string> FFolders;
};

// A test run's shell (scripts/test) as far as its home goes: it makes the home as the run does
// (scripts/run-home), tells it, and then waits in the same process until it is killed.
class TRunHomeHolder : public TKilledWithTest {
public:
    TRunHomeHolder()
    {
        const std::string script =
            (std::filesystem::path(PIXTA_TEST_DATA_DIR).parent_path().parent_path() / "scripts" / "run-home").string();
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(out[1], 1);
            ::execl("/bin/bash", "bash", "-c", ". \"$1\" && make_run_home && echo \"$run_home\" && exec sleep infinity",
                    "bash", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The gate: the home is told once it is made.
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            FHome += c;
        ::close(out[0]);
    }

    const std::string& Home() const { return FHome; }

private:
    std::string FHome;
};

TEST(ScratchFolders, AKilledTestsFoldersGoWithTheNextTestProgramAndARunningOnesStay)
{
    const TTempDir own;
    TFolderHolder killed, running;
    TRunHomeHolder killedRun, runningRun;
    // A system without a shared-memory folder has no move target there either.
    const bool shm = std::filesystem::is_directory("/dev/shm");
    for (const TFolderHolder* holder : {&killed, &running}) {
        ASSERT_EQ(holder->Folders().size(), 2u);
        ASSERT_TRUE(std::filesystem::is_directory(holder->Folders()[0])) << "the test's folder: " << holder->Folders()[0];
        ASSERT_TRUE(!shm || std::filesystem::is_directory(holder->Folders()[1])) << "the move's target: " << holder->Folders()[1];
    }
    for (const TRunHomeHolder* run : {&killedRun, &runningRun})
        ASSERT_TRUE(run->Home().rfind(std::string("/tmp/") + scratch::RunHome, 0) == 0 &&
                    std::filesystem::is_directory(run->Home()))
            << "the run's home: " << run->Home();
    std::vector<std::string> killedFolders = killed.Folders(), runningFolders = running.Folders();
    killedFolders.push_back(killedRun.Home());
    runningFolders.push_back(runningRun.Home());
    killed.Kill();
    killedRun.Kill();

    // The next test program (this one started again, to run no test) takes away what the killed
    // ones left, first thing.
    ASSERT_TRUE(RunQuietly({"/proc/self/exe", "--gtest_filter=-*"}));
    for (const std::string& folder : killedFolders)
        EXPECT_TRUE(folder.empty() || !std::filesystem::exists(folder)) << folder << " is left";
    for (const std::string& folder : runningFolders)
        EXPECT_TRUE(folder.empty() || std::filesystem::is_directory(folder)) << folder << " of a test still running";
    EXPECT_TRUE(std::filesystem::is_directory(own.Path())) << "this test's own";

    running.Kill();
    runningRun.Kill();
    TakeAwayEndedTestsFolders();
    for (const std::string& folder : runningFolders)
        EXPECT_TRUE(folder.empty() || !std::filesystem::exists(folder)) << folder << " is left";
}

}  // namespace

#ifdef PIXTA_CARD_HOLDER
namespace {

// A card holder started in the turn the test holds; ended (killed) with the object unless Kill()
// did it before.
class TCardHolder : public TKilledWithTest {
public:
    TCardHolder(const char* Type, const TImageTurn& Turn)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        // The turn's descriptor, open across exec: the holder mounts in the test's turn.
        const int handed = ::fcntl(Turn.Fd, F_DUPFD, 3);
        const std::string fd = std::to_string(handed);
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(out[1], 1);
            ::execl(PIXTA_CARD_HOLDER, PIXTA_CARD_HOLDER, Type, fd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(handed);
        ::close(out[1]);
        // The gate: the holder's line comes once its card is mounted (or it could not be); before it,
        // the holder may tell of leftovers it took away itself.
        std::string line;
        char c;
        while (FLine.empty() && ::read(out[0], &c, 1) == 1) {
            if (c != '\n')
                line += c;
            else if (line.rfind("mounted ", 0) == 0 || line.rfind("skip ", 0) == 0)
                FLine = line;
            else
                line.clear();
        }
        if (FLine.empty())
            FLine = "the card holder ended without a word: " + line;
        ::close(out[0]);
    }

    // The card's folder once it is mounted; empty otherwise.
    std::string Card() const { return FLine.rfind("mounted ", 0) == 0 ? FLine.substr(8) : std::string(); }
    // The scratch folder that holds the card and its image.
    std::string Folder() const { return Card().substr(0, Card().rfind('/')); }
    const std::string& Line() const { return FLine; }
    pid_t Pid() const { return FPid; }

private:
    std::string FLine;
};

// The home and runtime folder in /tmp that the process Pid made for itself.
std::vector<std::string> FoldersOwnedBy(pid_t Pid)
{
    std::vector<std::string> found;
    for (const std::string& name : FolderNames("/tmp"))
        for (const std::string prefix : {scratch::Home, scratch::Runtime})
            if (name.rfind(prefix + std::to_string(Pid) + "-", 0) == 0)
                found.push_back("/tmp/" + name);
    return found;
}

class TKilledCardTest : public testing::TestWithParam<const char*> {};

TEST_P(TKilledCardTest, LeavesNothingOnceTheNextCardTestHasRunAndTheLiveOnesCardStays)
{
    const bool fuse = std::string(GetParam()) != "ext4";
    std::string killed, live;
    {
        // The test keeps the turn throughout, so that no other program's card test takes away
        // the leftovers first.
        const std::shared_ptr<TImageTurn> turn = TakeImageTurn();
        TCardHolder dead(GetParam(), *turn);
        if (dead.Line().rfind("skip ", 0) == 0)
            GTEST_SKIP() << dead.Line().substr(5);
        ASSERT_FALSE(dead.Card().empty()) << dead.Line();
        TCardHolder running(GetParam(), *turn);
        ASSERT_FALSE(running.Card().empty()) << running.Line();
        killed = dead.Folder();
        live = running.Folder();
        const pid_t killedPid = dead.Pid();
        dead.Kill();
        // What a killed card test leaves: its home and runtime folder besides the card.
        const std::vector<std::string> killedsOwn = FoldersOwnedBy(killedPid);
        ASSERT_EQ(killedsOwn.size(), 2u);
        ASSERT_EQ(MountsIn(killed).size(), 1u);
        ASSERT_EQ(LoopDevicesOf(killed).size(), 1u);
        ASSERT_EQ(ProcessesNaming(killed).size(), fuse ? 1u : 0u);

        testing::internal::CaptureStdout();
        {
            TImageMount next(GetParam(), ::geteuid(), ::getegid());
            EXPECT_TRUE(next.Mounted()) << next.Reason();
        }
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("Took away what an ended test left in " + killed), std::string::npos) << said;
        EXPECT_EQ(said.find(live), std::string::npos) << said;

        EXPECT_TRUE(MountsIn(killed).empty());
        EXPECT_TRUE(LoopDevicesOf(killed).empty());
        EXPECT_TRUE(ProcessesNaming(killed).empty());
        EXPECT_FALSE(std::filesystem::exists(killed));
        for (const std::string& folder : killedsOwn)
            EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
        EXPECT_EQ(FoldersOwnedBy(running.Pid()).size(), 2u) << "the live one's home and runtime folder";
        // The card of a test still running is its own.
        EXPECT_EQ(MountsIn(live).size(), 1u);
        EXPECT_EQ(LoopDevicesOf(live).size(), 1u);
        EXPECT_EQ(ProcessesNaming(live).size(), fuse ? 1u : 0u);
        EXPECT_TRUE(std::filesystem::exists(running.Card()));
        // Killed too, it is taken away by the card test after it.
        running.Kill();
        TImageMount after(GetParam(), ::geteuid(), ::getegid());
    }
    EXPECT_TRUE(MountsIn(live).empty());
    EXPECT_TRUE(LoopDevicesOf(live).empty());
    EXPECT_TRUE(ProcessesNaming(live).empty());
    EXPECT_FALSE(std::filesystem::exists(live));
}

INSTANTIATE_TEST_SUITE_P(Cards, TKilledCardTest, testing::Values("exfat", "vfat", "ext4"),
                         [](const testing::TestParamInfo<const char*>& Info) { return std::string(Info.param); });

}  // namespace
#endif
