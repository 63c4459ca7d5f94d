// Single instance: parameter block, line choice, frame decoding, runtime folder and lock.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TestUtil.h"
#include "pixtaOneInst.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Each character becomes one byte. The expected blocks below are built with an explicit length, so
// their embedded NULs survive the copy.
TBytes Bytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

void Touch(const std::string& Path)
{
    // O_TRUNC makes a file that already exists empty again. Mode 0600 keeps the file user-only.
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A fatal assertion inside a void helper returns only from the helper, not from the calling
    // test.
    ASSERT_GE(fd, 0) << Path;
    ::close(fd);
}

// ---- Parameter block -------------------------------------------------------------------------

struct TBlockCase {
    const char* Name;
    std::vector<std::string> Params;
    TBytes Expected;
};

// The block is the parameters joined by single NULs, followed by three NULs. For example, {"ab",
// "c"} gives "ab" NUL "c" NUL NUL NUL, and no parameters gives just the three NULs. An empty
// parameter in the middle therefore shows up as two NULs in a row.
TEST(ParamBlock, BytesAndSize)
{
    const TBlockCase cases[] = {
        {"none", {}, {0, 0, 0}},
        {"one", {"a"}, {'a', 0, 0, 0}},
        {"several", {"ab", "c"}, {'a', 'b', 0, 'c', 0, 0, 0}},
        {"options as they are", {"-LOW", "?x"}, {'-', 'L', 'O', 'W', 0, '?', 'x', 0, 0, 0}},
        {"empty parameter keeps its NUL", {"a", "", "b"}, {'a', 0, 0, 'b', 0, 0, 0}},
        {"bytes above 127", {"\xe4.jpg"}, {0xe4, '.', 'j', 'p', 'g', 0, 0, 0}},
    };
    for (const TBlockCase& c : cases)
        EXPECT_EQ(BuildParamBlock(c.Params), c.Expected) << c.Name;
}

struct TMakeCase {
    const char* Param;
    const char* Expected;
};

// Names not starting with '/', '-' or '?' get the launch folder and one '/' put in front. The name
// itself is not normalised: "../up" stays as written. Absolute names, options and the empty string
// pass through unchanged.
TEST(ParamBlock, RelativeNamesJoinTheLaunchFolderAndOptionsPassUnchanged)
{
    const TMakeCase cases[] = {
        {"a.jpg", "/home/u/pics/a.jpg"},
        {"sub/b.png", "/home/u/pics/sub/b.png"},
        {"../up", "/home/u/pics/../up"},
        {"/abs/c.jpg", "/abs/c.jpg"},
        {"-low", "-low"},
        {"-", "-"},
        {"?ignored", "?ignored"},
        {"", ""},
    };
    // Both spellings of the folder, with and without a trailing slash, must produce a single
    // separator.
    for (const char* launch : {"/home/u/pics", "/home/u/pics/"}) {
        std::vector<std::string> params;
        std::vector<std::string> expected;
        for (const TMakeCase& c : cases) {
            params.push_back(c.Param);
            expected.push_back(c.Expected);
        }
        // The whole vector is compared, so order and count must also match the input.
        EXPECT_EQ(MakeHandOverParams(params, launch), expected) << launch;
    }
    // Without a known launch folder nothing is guessed.
    EXPECT_EQ(MakeHandOverParams({"a.jpg"}, ""), std::vector<std::string>{"a.jpg"});

    // What the second instance puts on the wire.
    EXPECT_EQ(BuildParamBlock(MakeHandOverParams({"a", "-fast"}, "/p")),
              Bytes(std::string("/p/a\0-fast\0\0\0", 13)));
}

struct TTextCase {
    const char* Name;
    std::string Block;  // the bytes handed over
    size_t Size;        // how many of them the block claims
    std::string Text;
};

// Each string up to the first empty one, or up to Size bytes, is emitted followed by "\r\n". A
// string cut off by Size still counts as a string: with Size 5, "ab\0cdXYZ" gives "ab" and "cd".
// Unlike BuildParamBlock, an empty parameter ends the list here.
TEST(ParamBlock, ToTextStopsAtTheEmptyStringAndNeverReadsPastTheSize)
{
    const TTextCase cases[] = {
        {"no parameters", std::string(3, '\0'), 3, ""},
        {"one", std::string("a\0\0\0", 4), 4, "a\r\n"},
        {"several", std::string("ab\0c\0\0\0", 7), 7, "ab\r\nc\r\n"},
        {"empty parameter ends the list", std::string("a\0\0b\0\0\0", 7), 7, "a\r\n"},
        {"last string cut off by the size", std::string("ab\0cdXYZ", 8), 5, "ab\r\ncd\r\n"},
        {"size inside the first string", std::string("abcdef\0\0", 8), 2, "ab\r\n"},
        {"size zero", std::string("abc\0\0", 5), 0, ""},
    };
    for (const TTextCase& c : cases) {
        // The reader gets a pointer into this vector. Every Size in the table stays within the
        // vector's length.
        const TBytes block = Bytes(c.Block);
        EXPECT_EQ(ParamBlockToText(block.data(), c.Size), c.Text) << c.Name;
    }
}

// The lines form keeps each parameter as one element. A "\r\n" inside a name would split it into
// two entries if it went through the text form.
TEST(ParamBlock, LinesKeepNamesWithLineBreaksWhole)
{
    const TBytes block = BuildParamBlock({"/p/x\r\ny.jpg", "/q"});
    EXPECT_EQ(ParamBlockToLines(block.data(), block.size()), (std::vector<std::string>{"/p/x\r\ny.jpg", "/q"}));
    // A null pointer gives an empty list, even with a non-zero size.
    EXPECT_TRUE(ParamBlockToLines(nullptr, 5).empty());
}

// ---- Line choice -----------------------------------------------------------------------------

class HandOverTargetTest : public ::testing::Test {
protected:
    // Two regular files, a folder and a FIFO named like a picture. These let the cases tell files
    // apart by their kind rather than by their extension.
    void SetUp() override
    {
        Touch(Dir.File("a.jpg"));
        Touch(Dir.File("b.tif"));
        // A fatal failure in SetUp stops the test body from running, so no case runs against a
        // half-built folder.
        ASSERT_EQ(::mkdir(Dir.File("sub").c_str(), 0700), 0);
        ASSERT_EQ(::mkfifo(Dir.File("pipe.jpg").c_str(), 0600), 0);
    }
    TTempDir Dir;
};

TEST_F(HandOverTargetTest, FirstExistingFileOrFolderWins)
{
    const std::string missing = Dir.File("missing.jpg");
    const std::string file = Dir.File("a.jpg");
    const std::string folder = Dir.File("sub");
    // At most one of File and Folder is filled. Folder always carries a trailing '/'. Lines are
    // taken in order. Options, relative names, missing paths and non-regular entries are passed
    // over, and the first existing regular file or folder decides.
    struct TCase {
        const char* Name;
        std::vector<std::string> Lines;
        std::string File;
        std::string Folder;
    } cases[] = {
        {"no lines", {}, "", ""},
        {"missing then file", {missing, file}, file, ""},
        {"folder then file", {folder, file}, "", folder + "/"},
        {"option passed over", {"-low", file}, file, ""},
        {"any kind of file", {Dir.File("b.tif")}, Dir.File("b.tif"), ""},
        {"relative name is no name", {"a.jpg", folder}, "", folder + "/"},
        {"full path made plain", {Dir.File("sub/../a.jpg")}, file, ""},
        {"folder with trailing slash", {folder + "/"}, "", folder + "/"},
        {"a FIFO is not a file", {Dir.File("pipe.jpg")}, "", ""},
        {"nothing exists", {missing, "-high", "?x"}, "", ""},
    };
    // Each case is a separate call, so no choice carries over from one case to the next.
    for (const TCase& c : cases) {
        const THandOverTarget t = ChooseHandOverTarget(c.Lines);
        EXPECT_EQ(t.File, c.File) << c.Name;
        EXPECT_EQ(t.Folder, c.Folder) << c.Name;
    }
}

TEST_F(HandOverTargetTest, OnlyTheFirst251LinesAreExamined)
{
    // 250 missing names, then the existing file at index 250, which is the 251st line and still
    // within the limit.
    std::vector<std::string> lines(250, Dir.File("missing.jpg"));
    lines.push_back(Dir.File("a.jpg"));
    EXPECT_EQ(ChooseHandOverTarget(lines).File, Dir.File("a.jpg"));  // line 251

    lines.insert(lines.begin(), "-low");
    const THandOverTarget t = ChooseHandOverTarget(lines);  // now line 252
    EXPECT_EQ(t.File, "");
    EXPECT_EQ(t.Folder, "");
}

// ---- Frame -----------------------------------------------------------------------------------

TBytes Frame(const TBytes& Block) { return EncodeHandOverFrame(Block); }

// 24 bytes: the 16-byte identifier, the block size 4 as 04 00 00 00, then the 4 block bytes.
TEST(HandOverFrame, EncodesIdentifierLittleEndianSizeAndBlock)
{
    const TBytes frame = Frame({'a', 0, 0, 0});
    const TBytes expected = Bytes(std::string("Pixt4Lum3q2oo9zw\x04\0\0\0a\0\0\0", 24));
    EXPECT_EQ(frame, expected);
    // 0x10203 is written lowest byte first at offsets 16, 17 and 18.
    EXPECT_EQ(Frame(TBytes(0x10203, 0)).at(16), 0x03);
    EXPECT_EQ(Frame(TBytes(0x10203, 0)).at(17), 0x02);
    EXPECT_EQ(Frame(TBytes(0x10203, 0)).at(18), 0x01);
}

// Starts from a 20-byte frame with an empty block and overwrites only the size bytes 16–19, low
// byte first. The frame then claims Size bytes that it does not carry.
TBytes WithSize(uint32_t Size)
{
    TBytes frame = Frame({});
    for (int i = 0; i < 4; ++i)
        frame[16 + i] = static_cast<uint8_t>(Size >> (8 * i));
    return frame;
}

// Used is how many bytes Feed took. The identifier is checked byte by byte, so a wrong first byte
// is refused after 1 byte and a wrong last byte after 16. The size is judged only once all 20
// header bytes are in. A frame that is still short consumes everything it is given.
TEST(HandOverFrame, DecodesOrRefuses)
{
    TBytes wrongFirst = Frame(BuildParamBlock({"a"}));
    wrongFirst[0] = 'p';
    TBytes wrongLast = Frame(BuildParamBlock({"a"}));
    wrongLast[15] = 'W';
    TBytes oversize = WithSize(MaxParamBlockSize + 1);
    TBytes hugeSize = WithSize(0xFFFFFFFFu);
    TBytes largest = Frame(TBytes(MaxParamBlockSize, 0));
    TBytes truncated = Frame(BuildParamBlock({"/p/a.jpg"}));
    truncated.pop_back();
    TBytes headerOnly(truncated.begin(), truncated.begin() + 19);
    TBytes trailing = Frame(BuildParamBlock({"/x"}));
    trailing.push_back('!');

    // Lines stays empty whenever the frame is refused or incomplete.
    struct TCase {
        const char* Name;
        TBytes Data;
        TFrameState State;
        size_t Used;
        std::vector<std::string> Lines;
    } cases[] = {
        {"no parameters", Frame(BuildParamBlock({})), fsComplete, 23, {}},
        {"two parameters", Frame(BuildParamBlock({"/a", "-low"})), fsComplete, 20 + 10, {"/a", "-low"}},
        {"empty block", Frame({}), fsComplete, 20, {}},
        {"wrong first identifier byte", wrongFirst, fsRefused, 1, {}},
        {"wrong last identifier byte", wrongLast, fsRefused, 16, {}},
        {"size above the bound", oversize, fsRefused, 20, {}},
        {"size 4 GiB", hugeSize, fsRefused, 20, {}},
        {"size at the bound", largest, fsComplete, largest.size(), {}},
        {"truncated block", truncated, fsNeedMore, truncated.size(), {}},
        {"truncated header", headerOnly, fsNeedMore, 19, {}},
        {"bytes after the frame left alone", trailing, fsComplete, trailing.size() - 1, {"/x"}},
    };
    for (const TCase& c : cases) {
        THandOverFrameReader whole;
        EXPECT_EQ(whole.Feed(c.Data.data(), c.Data.size()), c.Used) << c.Name;
        EXPECT_EQ(whole.State(), c.State) << c.Name;
        EXPECT_EQ(whole.Lines(), c.Lines) << c.Name;
        // Once a frame is complete or refused, the reader asks for nothing more.
        if (c.State != fsNeedMore) {
            EXPECT_EQ(whole.Wanted(), 0u) << c.Name;
        }

        // Byte by byte, as a slow peer would deliver it, the outcome is the same.
        THandOverFrameReader bytewise;
        // The loop stops as soon as Wanted is 0, so bytes after a finished or refused frame are
        // never fed. This is how the trailing '!' stays unused here too.
        size_t used = 0;
        for (size_t i = 0; i < c.Data.size() && bytewise.Wanted() > 0; ++i)
            used += bytewise.Feed(&c.Data[i], 1);
        EXPECT_EQ(used, c.Used) << c.Name;
        EXPECT_EQ(bytewise.State(), c.State) << c.Name;
        EXPECT_EQ(bytewise.Lines(), c.Lines) << c.Name;
    }
}

// Wanted first covers the 20-byte header. After 20 bytes it switches to the block size read from
// it: "abc" plus three NULs is 6.
TEST(HandOverFrame, NeverWantsMoreThanTheFrameNeeds)
{
    THandOverFrameReader r;
    EXPECT_EQ(r.Wanted(), HandOverHeaderSize);
    const TBytes frame = Frame(BuildParamBlock({"abc"}));
    r.Feed(frame.data(), 10);
    EXPECT_EQ(r.Wanted(), HandOverHeaderSize - 10);
    r.Feed(frame.data() + 10, 10);
    EXPECT_EQ(r.Wanted(), 6u);
}

// ---- Runtime folder and lock -----------------------------------------------------------------

TEST(SingleInstanceRuntimeDir, ChoosesTheUsersRuntimeFolderOrAPrivateOne)
{
    TTempDir temp;
    const uid_t uid = ::getuid();
    // The private folder's name is "pixtalume-" followed by the numeric uid, created inside the
    // given temporary folder.
    const std::string own = temp.File("pixtalume-" + std::to_string(uid));

    // An absolute XDG_RUNTIME_DIR is returned as given.
    EXPECT_EQ(SingleInstanceRuntimeDir("/run/user/1", temp.Path().c_str(), uid), "/run/user/1");

    // Without a usable XDG_RUNTIME_DIR the private folder is made, user-only.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        // The second and third passes find the folder made by the first one already there, and
        // accept it again.
        EXPECT_EQ(SingleInstanceRuntimeDir(xdg, temp.Path().c_str(), uid), own);
        struct stat st {};
        // lstat does not follow a link, so the test sees a real folder here and not a link's
        // target.
        ASSERT_EQ(::lstat(own.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// Each block has its own temporary folder, so no case sees a name left behind by another.
TEST(SingleInstanceRuntimeDir, RefusesAFolderThatIsNotPrivatelyOurs)
{
    const uid_t uid = ::getuid();
    const std::string name = "pixtalume-" + std::to_string(uid);
    {
        TTempDir temp;  // a link planted under the name
        TTempDir elsewhere;
        // The link points at a folder of the same user and is still refused: only a real folder
        // under the name is taken.
        ASSERT_EQ(::symlink(elsewhere.Path().c_str(), temp.File(name).c_str()), 0);
        EXPECT_EQ(SingleInstanceRuntimeDir(nullptr, temp.Path().c_str(), uid), "");
    }
    {
        TTempDir temp;  // a folder others may enter
        ASSERT_EQ(::mkdir(temp.File(name).c_str(), 0700), 0);
        // mkdir's mode is reduced by the umask, so the group and world bits are set afterwards
        // with chmod.
        ASSERT_EQ(::chmod(temp.File(name).c_str(), 0755), 0);
        EXPECT_EQ(SingleInstanceRuntimeDir(nullptr, temp.Path().c_str(), uid), "");
    }
    {
        TTempDir temp;  // a plain file
        Touch(temp.File(name));
        EXPECT_EQ(SingleInstanceRuntimeDir(nullptr, temp.Path().c_str(), uid), "");
    }
    {
        TTempDir temp;  // a folder of another user: the one made here belongs to us, not to uid + 1
        EXPECT_EQ(SingleInstanceRuntimeDir(nullptr, temp.Path().c_str(), uid + 1), "");
    }
    {
        TTempDir temp;  // the temporary folder itself is missing
        // A temporary folder that does not exist gives the empty string; nothing is created in its
        // place.
        EXPECT_EQ(SingleInstanceRuntimeDir(nullptr, temp.File("gone").c_str(), uid), "");
    }
}

// The same object that was refused can acquire once the first holder releases, so a refusal leaves
// no stuck state behind.
TEST(InstanceLock, SecondHolderIsTheSecondInstanceUntilTheFirstLetsGo)
{
    TTempDir runtime;
    TInstanceLock first;
    TInstanceLock second;
    EXPECT_EQ(first.Acquire(runtime.Path()), irFirst);
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(second.Acquire(runtime.Path()), irSecond);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.Acquire(runtime.Path()), irFirst);

    TInstanceLock other;
    // Both an empty folder name and a missing folder give irUnguarded rather than irFirst or
    // irSecond.
    EXPECT_EQ(other.Acquire(""), irUnguarded);
    EXPECT_EQ(other.Acquire(runtime.File("missing")), irUnguarded);
}

// The socket path stays recorded from a first-instance result until ReleaseSingleInstance clears
// it.
TEST(SingleInstanceGuard, FirstInstanceOffersItsSocketUntilReleased)
{
    TTempDir runtime;
    TSingleInstanceConfig config;
    config.RuntimeDir = runtime.Path();
    EXPECT_EQ(CheckSingleInstance(config), irFirst);
    EXPECT_EQ(SingleInstanceSocketPath(), InstanceSocketFileName(runtime.Path()));
    ReleaseSingleInstance();
    EXPECT_EQ(SingleInstanceSocketPath(), "");

    config.RuntimeDir = "";
    EXPECT_EQ(CheckSingleInstance(config), irUnguarded);
    // A socket name that no address can hold would swallow every later start: run unguarded.
    config.RuntimeDir = runtime.Path() + "/" + std::string(100, 'd');
    // The folder must exist, so that the unguarded result comes from the socket name's length and
    // not from a missing folder.
    ASSERT_EQ(::mkdir(config.RuntimeDir.c_str(), 0700), 0);
    EXPECT_EQ(CheckSingleInstance(config), irUnguarded);
    EXPECT_EQ(SingleInstanceSocketPath(), "");
}

TEST(HandOverPeer, OnlyTheSameUserIsAllowed)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Both ends belong to this process, so the peer's credentials carry this process's uid.
    EXPECT_TRUE(HandOverPeerAllowed(pair[0], ::getuid()));
    EXPECT_FALSE(HandOverPeerAllowed(pair[0], ::getuid() + 1));
    ::close(pair[0]);
    ::close(pair[1]);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(HandOverPeerAllowed(pipeFds[0], ::getuid()));  // no credentials to read
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

}  // namespace
