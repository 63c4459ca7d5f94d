// Persistent objects, components and streams.
#include <gtest/gtest.h>

#include <fstream>

#include "Classes.h"
#include "TestUtil.h"

namespace {
class TWatcher : public TComponent {
public:
    using TComponent::TComponent;
    std::vector<TComponent*> Removed;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        if (Operation == opRemove)
            Removed.push_back(AComponent);
    }
};
}  // namespace

TEST(Components, OwnerFreesAndFreedComponentsNotify)
{
    TWatcher watcher;
    auto* owner = new TComponent;
    auto* child = new TComponent(owner);
    child->SetName("Panel1");
    child->Tag = 5;
    EXPECT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(owner->FindComponent("PANEL1"), child);
    child->FreeNotification(&watcher);
    delete owner;  // frees the child, which tells the watcher
    ASSERT_EQ(watcher.Removed.size(), 1u);
    EXPECT_EQ(watcher.Removed[0], child);
}

TEST(Persistent, AssignWithoutSupportRaisesConversionError)
{
    TComponent a, b;
    try {
        a.Assign(&b);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TComponent to a TComponent");
    }
}

TEST(Streams, MemoryStreamReadWriteSeek)
{
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Size(), 6);
    s.SetPosition(2);
    char buf[3] = {};
    s.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "cde");
    EXPECT_THROW(s.ReadBuffer(buf, 2), EReadError);
    try {
        s.ReadBuffer(buf, 2);
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
    EXPECT_EQ(s.Seek(-1, soEnd), 5);
    TMemoryStream copy;
    copy.CopyFrom(s, 0);
    EXPECT_EQ(copy.Bytes(), s.Bytes());
}

namespace {

// The read calls this thread has made so far, or -1 where the system does not count them.
int64_t ReadCallsOfThisThread()
{
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "syscr:")
            return value;
    return -1;
}

std::string FileOfBytes(const TTempDir& Dir, const std::vector<uint8_t>& Bytes)
{
    const std::string name = Dir.File("stream.bin");
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    return name;
}

}  // namespace

// A file stream answers every read and seek as a memory stream of the same bytes does, across its
// buffer's edges, past the end and with reads larger than the buffer.
TEST(Streams, FileStreamReadsAndSeeksAsTheBytesAre)
{
    TTempDir dir;
    std::vector<uint8_t> bytes(3 * TFileStream::BufferSize + 1234);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 % 251);
    TFileStream file(FileOfBytes(dir, bytes));
    TMemoryStream memory;
    memory.Bytes() = bytes;
    EXPECT_EQ(file.Size(), memory.Size());

    const int64_t reads[] = {1, 3, 4, 8, 100, 4096, int64_t(TFileStream::BufferSize) - 1,
                             int64_t(TFileStream::BufferSize) + 7, 3 * int64_t(TFileStream::BufferSize)};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t Below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % Below;
    };
    std::vector<uint8_t> a(bytes.size()), b(bytes.size());
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        if (next(4) == 0) {
            const TSeekOrigin origin = static_cast<TSeekOrigin>(next(3));
            const int64_t offset = int64_t(next(2 * TFileStream::BufferSize)) - int64_t(TFileStream::BufferSize / 2);
            const int64_t target = (origin == soBeginning ? 0 : origin == soCurrent ? memory.Position() : memory.Size()) + offset;
            if (target < 0)
                continue;  // the memory stream clamps where a file refuses
            ASSERT_EQ(file.Seek(offset, origin), memory.Seek(offset, origin));
        } else {
            const int64_t n = reads[next(sizeof(reads) / sizeof(reads[0]))];
            const int64_t got = file.Read(a.data(), n);
            ASSERT_EQ(got, memory.Read(b.data(), n));
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + got, b.begin()));
        }
        ASSERT_EQ(file.Position(), memory.Position());
    }
    EXPECT_EQ(file.Seek(-1, soBeginning), -1) << "before the start";
}

// A seek to exactly one byte past what the buffer holds cannot be served from the buffer: what is read
// there is the file's bytes (none past its end), not what lies behind the buffer.
TEST(Streams, FileStreamSeekJustPastItsBufferReadsTheFile)
{
    constexpr int64_t B = TFileStream::BufferSize;
    const struct Case {
        const char* What;
        size_t FileSize;
        int64_t FirstRead;  // fills the buffer with the file's first bytes
        int64_t Offset;
        TSeekOrigin Origin;
    } cases[] = {
        {"a buffer read, from the position", 2 * B, 1, B, soCurrent},
        {"a buffer read, from the start", 2 * B, 5, B + 1, soBeginning},
        {"a small file buffered whole", 100, 10, 91, soCurrent},
        {"a fresh stream, nothing buffered", 2 * B, 0, 1, soCurrent},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<uint8_t> bytes(c.FileSize);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 % 251 + 1);
        TFileStream file(FileOfBytes(dir, bytes));
        TMemoryStream memory;
        memory.Bytes() = bytes;
        std::vector<uint8_t> a(16), b(16);
        ASSERT_EQ(file.Read(a.data(), c.FirstRead), memory.Read(b.data(), c.FirstRead));
        ASSERT_EQ(file.Seek(c.Offset, c.Origin), memory.Seek(c.Offset, c.Origin));
        const int64_t got = file.Read(a.data(), 16);
        ASSERT_EQ(got, memory.Read(b.data(), 16));
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + got, b.begin()));
        EXPECT_EQ(file.Position(), memory.Position());
    }
}

// A reader that takes a file a few bytes at a time makes one call to the system per buffer: a PNG of
// 200,000 small chunks read four bytes at a time took two seconds in calls alone.
TEST(Streams, FileStreamSmallReadsShareOneCallPerBuffer)
{
    if (ReadCallsOfThisThread() < 0)
        GTEST_SKIP() << "the system does not count read calls (/proc/thread-self/io)";
    TTempDir dir;
    const std::vector<uint8_t> bytes(4 * TFileStream::BufferSize, 0x5A);
    TFileStream file(FileOfBytes(dir, bytes));
    const int64_t before = ReadCallsOfThisThread();
    uint8_t field[4];
    int64_t total = 0;
    while (file.Read(field, 4) == 4) {
        total += 4;
        // A position asked for between the fields costs no call either.
        ASSERT_EQ(file.Position(), total);
    }
    const int64_t calls = ReadCallsOfThisThread() - before;
    EXPECT_EQ(total, int64_t(bytes.size()));
    // Four buffers, the end of the file, and reading the count itself.
    EXPECT_LT(calls, 20) << "one call per " << bytes.size() / std::max<int64_t>(calls, 1) << " bytes";
}
