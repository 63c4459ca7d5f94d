// External programs: arguments reach the program as the exact bytes given, whatever their
// encoding; the run-to-end call feeds input, collects output, and ends programs that hang, fail,
// talk too much or never read their input, without harm to the caller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "Processes.h"
#include "TestUtil.h"

namespace {

// Copies the bytes one for one into a string, so binary output can be compared and printed.
std::string Text(const std::vector<uint8_t>& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// Bytes that are no valid UTF-8, and characters a shell would act on.
const std::string OddArgument = std::string("caf\xE9 \xFF $(id) `x` 'q\" ;|&*", 25);

TEST(RunProgram, ArgumentsInputOutputAndTheEnd)
{
    const std::string sh = FindProgram("sh", "/");
    ASSERT_FALSE(sh.empty());
    // 300000 bytes of varied values, more than a pipe buffer holds. A caller that wrote all input
    // before reading any output would stall.
    std::vector<uint8_t> big(300000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    struct Case {
        const char* What;
        std::vector<std::string> Args;  // for sh
        std::vector<uint8_t> Input;
        bool Finished;
        int ExitCode;
        std::string Output;
        std::string Error;
    };
    const Case cases[] = {
        {"arguments as given", {"-c", "printf '%s|' \"$@\"", "sh", OddArgument, ""}, {}, true, 0, OddArgument + "||", ""},
        {"input in, output out", {"-c", "cat"}, big, true, 0, Text(big), ""},
        {"input never read", {"-c", "exit 0"}, big, true, 0, "", ""},
        {"exit code and error text", {"-c", "echo broken >&2; exit 3"}, {}, true, 3, "", "broken\n"},
        {"no input: end of file at once", {"-c", "cat; echo done"}, {}, true, 0, "done\n", ""},
        {"killed by a signal", {"-c", "kill -9 $$"}, {}, false, -1, "", "the program crashed"},
    };
    for (const Case& c : cases) {
        // The output limit of 1 << 30 bytes (1 GiB) is far above anything these cases print.
        const TProgramResult r = RunProgram(sh, c.Args, TestPatienceMs, size_t(1) << 30, c.Input);
        EXPECT_TRUE(r.Started) << c.What;
        EXPECT_EQ(r.Finished, c.Finished) << c.What;
        EXPECT_EQ(r.ExitCode, c.ExitCode) << c.What;
        // EXPECT_TRUE with == keeps a failure from printing 300000 bytes; only the size is shown.
        EXPECT_TRUE(Text(r.Output) == c.Output) << c.What << ": " << r.Output.size() << " bytes";
        EXPECT_EQ(r.Error, c.Error) << c.What;
    }
}

// Closed output does not count as an ending: the second program still runs out of the 300 ms. The
// endless echo passes the 4096-byte cap. A missing program reports the system's error text. A bare
// name and an argument with a zero byte are rejected before anything starts. None of these runs is
// Finished.
TEST(RunProgram, HangingTalkativeAndMissingProgramsEndCleanly)
{
    const std::string sh = FindProgram("sh", "/");
    // Only the silent programs are meant to run out of time: the others get the test's patience.
    struct Case {
        const char* What;
        std::string Program;
        std::vector<std::string> Args;
        int TimeoutMs;
        bool Started;
        std::string Error;
    };
    const Case cases[] = {
        {"silent for longer than allowed", sh, {"-c", "sleep 20"}, 300, true, "no answer in time"},
        {"output closed, still running", sh, {"-c", "exec >&- 2>&-; sleep 20"}, 300, true, "no answer in time"},
        {"more output than allowed", sh, {"-c", "while :; do echo xxxxxxxxxxxxxxxxxxxx; done"}, TestPatienceMs, true,
         "too much output"},
        {"no such program", "/no/such/program", {}, TestPatienceMs, false, "No such file or directory"},
        {"not a full path", "sh", {"-c", "exit 0"}, TestPatienceMs, false, "not a program path with its arguments"},
        {"a zero byte in an argument", sh, {std::string("-c\0x", 4)}, TestPatienceMs, false,
         "not a program path with its arguments"},
    };
    for (const Case& c : cases) {
        // Every case here caps output at 4096 bytes.
        const TProgramResult r = RunProgram(c.Program, c.Args, c.TimeoutMs, 4096);
        EXPECT_EQ(r.Started, c.Started) << c.What;
        EXPECT_FALSE(r.Finished) << c.What;
        EXPECT_EQ(r.Error, c.Error) << c.What;
    }
}

TEST(StartProgramDetached, TheProgramGetsTheExactBytesAndOutlivesTheCall)
{
    TTempDir dir;
    const std::string stub = dir.File("stub");
    // The program writes what it got once the test opens its gate, a pipe it reads a line from.
    const std::string script = "#!/bin/sh\nread go < \"$0.gate\"\nprintf '%s|' \"$@\" > \"$0.part\"\n"
                               "mv \"$0.part\" \"$0.args\"\n";
    WriteFileAtomically(stub, script.data(), script.size());
    ::chmod(stub.c_str(), 0755);
    // The gate is a FIFO, so the script's read blocks until the test writes a line.
    ASSERT_EQ(::mkfifo((stub + ".gate").c_str(), 0600), 0);
    std::string error;
    ASSERT_TRUE(StartProgramDetached(stub, {OddArgument, "-x", ""}, error)) << error;
    // The call returned while the program still runs: it waits at its gate.
    EXPECT_FALSE(FileExists(stub + ".args"));
    int gate = -1;
    // Opening a FIFO for writing with O_NONBLOCK fails until a reader has it open. Retrying
    // therefore waits until the program has reached its read.
    ASSERT_TRUE(WaitUntil([&] { return (gate = ::open((stub + ".gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }))
        << "the program never came to its gate";
    EXPECT_EQ(::write(gate, "\n", 1), 1);
    ::close(gate);
    EXPECT_TRUE(WaitUntil([&] { return FileExists(stub + ".args"); }));
    // The empty argument arrives as its own argument, giving the final "||".
    EXPECT_EQ(Text(ReadFileBytes(stub + ".args")), OddArgument + "|-x||");

    struct Case {
        const char* What;
        std::string Program;
        std::string Error;
    };
    const std::string plain = dir.File("plain");
    // This file has no execute bit, so starting it fails with "Permission denied".
    WriteFileAtomically(plain, "#!/bin/sh\n", 10);
    const Case failures[] = {
        {"no such program", dir.File("missing"), "No such file or directory"},
        {"not executable", plain, "Permission denied"},
        {"not a full path", "stub", "not a program path with its arguments"},
    };
    for (const Case& c : failures) {
        error.clear();
        EXPECT_FALSE(StartProgramDetached(c.Program, {}, error)) << c.What;
        EXPECT_EQ(error, c.Error) << c.What;
    }
}

TEST(FindProgram, PathsSearchPathAndTheCallersFolder)
{
    TTempDir dir;
    // The folder name holds a byte outside ASCII, so lookup must work on raw bytes.
    const std::string folder = dir.Path() + "/b\xE9in/";
    ::mkdir(folder.c_str(), 0755);
    const std::string tool = folder + "tool";
    WriteFileAtomically(tool, "#!/bin/sh\n", 10);
    ::chmod(tool.c_str(), 0755);
    WriteFileAtomically(folder + "data", "x", 1);
    // An absolute executable path comes back unchanged.
    EXPECT_EQ(FindProgram(tool, "/"), tool);
    EXPECT_EQ(FindProgram("tool", "/"), "") << "a bare name is looked up on the search path only";
    // A relative path with a slash is joined to the given folder as written, "./" included.
    EXPECT_EQ(FindProgram("./tool", folder), folder + "./tool");
    EXPECT_EQ(FindProgram(folder + "data", "/"), "") << "not executable";
    EXPECT_EQ(FindProgram(folder, "/"), "") << "a folder";
    EXPECT_EQ(FindProgram("", "/"), "");
    // A bare name is found on the search path.
    EXPECT_FALSE(FindProgram("sh", "/").empty());
}

}  // namespace
