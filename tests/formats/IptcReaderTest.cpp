// Tests of the IPTC reader: datasets after the "Photoshop 3.0" header, names and slots, the ends of
// a segment, and a file written by exiv2.
#include <gtest/gtest.h>

#include "JpegFixtures.h"

using namespace fx;

namespace {

// The explicit length of 14 keeps the terminating zero byte, which a string built from the literal
// alone would drop.
const Bytes Header = Str(std::string("Photoshop 3.0\0", 14));

// Lays out one dataset as 1C, record, number, a two-byte big-endian length and the data. For
// example, "summer" in record 2, dataset 25 gives 1C 02 19 00 06 and then its six bytes.
Bytes Dataset(uint8_t Record, uint8_t Number, const Bytes& Data)
{
    Bytes out{0x1C, Record, Number, static_cast<uint8_t>(Data.size() >> 8), static_cast<uint8_t>(Data.size())};
    out.insert(out.end(), Data.begin(), Data.end());
    return out;
}

// An image-resource block as editors write it, with the datasets inside.
Bytes Resource(const Bytes& Datasets)
{
    // Resource number 04 04, then a zero name length and a zero pad byte for the empty name. No
    // pad byte follows odd-sized data.
    Bytes out = Cat({Str("8BIM"), {0x04, 0x04, 0, 0}});
    // Shifts of 24, 16, 8 and 0 write the four-byte size big-endian.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(Datasets.size() >> shift));
    return Cat({out, Datasets});
}

// Puts one APP13 segment per payload after an SOI, in the order given, and appends the rest of a
// minimal stream so the scan finds segments and a scan.
tiptcField Read(std::initializer_list<Bytes> Payloads, bool* Answer = nullptr)
{
    std::vector<Bytes> segs;
    Bytes b{0xFF, 0xD8};
    for (const Bytes& p : Payloads) {
        const Bytes s = Seg(0xED, p);
        b.insert(b.end(), s.begin(), s.end());
    }
    const Bytes tail = JpegOf({});
    // Skips the tail's own SOI, since one was already written above.
    b.insert(b.end(), tail.begin() + 2, tail.end());
    tiptcField f;
    // A value no test expects, so every check of Count shows that the reader set it. Failures must
    // bring it down to 0.
    f.Count = 99;
    const bool answer = ReadIptcData(Scan(b), f);
    if (Answer)
        *Answer = answer;
    return f;
}

struct TEntryWant {
    uint8_t Record, Dataset;
    std::string Value, Name;
    bool Known;
};

void ExpectEntries(const tiptcField& F, const std::vector<TEntryWant>& Want, const char* What)
{
    // The assertion ends the helper before indexing when the sizes differ. Count must also agree
    // with the number of entries.
    ASSERT_EQ(F.Entries.size(), Want.size()) << What;
    EXPECT_EQ(F.Count, Want.size()) << What;
    for (size_t i = 0; i < Want.size(); ++i) {
        const tiptcentry& e = F.Entries[i];
        EXPECT_EQ(e.Record, Want[i].Record) << What << " #" << i;
        EXPECT_EQ(e.Dataset, Want[i].Dataset) << What << " #" << i;
        EXPECT_EQ(e.Value, Want[i].Value) << What << " #" << i;
        EXPECT_EQ(e.Length, Want[i].Value.size()) << What << " #" << i;
        EXPECT_EQ(e.Name, Want[i].Name) << What << " #" << i;
        EXPECT_EQ(e.Known, Want[i].Known) << What << " #" << i;
    }
}

TEST(Iptc, Datasets)
{
    const Bytes version = Dataset(2, 0, {0, 4});
    const Bytes summer = Dataset(2, 25, Str("summer"));
    const Bytes caption = Dataset(2, 120, Str("A caption!"));
    struct {
        const char* What;
        Bytes Payload;
        std::vector<TEntryWant> Want;
    } cases[] = {
        {"no dataset", Cat({Header, Str("8BIM plain resource")}), {}},
        {"version, keyword, caption", Cat({Header, Resource(Cat({version, summer, caption})), {0}}),
         {{2, 0, std::string("\0\4", 2), "", false}, {2, 25, "summer", "Keywords", true},
          {2, 120, "A caption!", "Image caption", true}}},
        {"record 8 and record 1", Cat({Header, Dataset(1, 90, {0x1B, 0x25, 0x47}), Dataset(8, 10, Str("sub")), {0}}),
         {{8, 10, "sub", "Subfile", true}}},
        {"two keywords", Cat({Header, summer, Dataset(2, 25, Str("sea")), {0}}),
         {{2, 25, "summer", "Keywords", true}, {2, 25, "sea", "Keywords", true}}},
        {"zero bytes in a value", Cat({Header, Dataset(2, 116, Bytes{'a', 0, 'b'}), {0}}),
         {{2, 116, std::string("a\0b", 3), "Copyright Notice", true}}},
        {"unknown dataset", Cat({Header, Dataset(2, 200, Str("x")), {0}}), {{2, 200, "x", "", false}}},
        {"1C inside other data", Cat({Header, {0x1C, 0x30, 0x1C, 0x00, 0x00}, summer, {0}}),
         {{2, 25, "summer", "Keywords", true}}},
        // The last dataset ends exactly at the end of the payload.
        {"dataset ending at the payload end", Cat({Header, summer, caption}),
         {{2, 25, "summer", "Keywords", true}, {2, 120, "A caption!", "Image caption", true}}},
        {"empty dataset at the payload end", Cat({Header, summer, Dataset(2, 5, {})}),
         {{2, 25, "summer", "Keywords", true}, {2, 5, "", "Object name", true}}},
        {"length past the end", Cat({Header, summer, {0x1C, 2, 120, 0x10, 0}, Str("short")}),
         {{2, 25, "summer", "Keywords", true}}},
        {"header cut short at the end", Cat({Header, summer, {0x1C, 2, 120}}), {{2, 25, "summer", "Keywords", true}}},
    };
    // Every case answers true and marks both structures valid, even the one without datasets. The
    // cases without a trailing zero byte have their last dataset, or a cut header, at the very end
    // of the payload. The case whose dataset claims 0x1000 bytes with only 5 present, and the case
    // with three of a five-byte header, keep only the earlier entry. Record 1 datasets and the
    // stray 1C bytes give no entry.
    for (const auto& c : cases) {
        bool answer = false;
        const tiptcField f = Read({c.Payload}, &answer);
        EXPECT_TRUE(answer) << c.What;
        EXPECT_TRUE(f.Valid) << c.What;
        EXPECT_TRUE(f.IPTC.Valid) << c.What;
        ExpectEntries(f, c.Want, c.What);
    }
}

TEST(Iptc, SegmentsThatAreNotRead)
{
    // The header with nothing after it, another version string and another identifier are each
    // refused. The reader answers false and brings Count from 99 down to 0.
    for (const Bytes& p : {Header, Str("Photoshop 2.5\0 more data here"), Cat({Str("Adobe_CM"), Dataset(2, 25, Str("x"))})}) {
        bool answer = true;
        const tiptcField f = Read({p}, &answer);
        EXPECT_FALSE(answer);
        EXPECT_FALSE(f.Valid);
        EXPECT_EQ(f.Count, 0u);
        EXPECT_TRUE(f.Entries.empty());
    }
    tiptcField f;
    EXPECT_FALSE(ReadIptcData(tJPegStructure(), f));
}

TEST(Iptc, Slots)
{
    // The datasets come in two segments, and entries from both are collected. The repeated object
    // name leaves the later value in its slot. Count 7 includes the repeat, the record 8 dataset
    // and the second segment's city.
    const tiptcField f = Read({Cat({Header, Dataset(2, 5, Str("first")), Dataset(2, 5, Str("second")),
                                    Dataset(8, 10, Str("sub")), Dataset(2, 10, Str("5")), Dataset(2, 120, Str("cap")),
                                    Dataset(2, 130, Str("21")), {0}}),
                               Cat({Header, Dataset(2, 90, Str("Oslo")), {0}})});
    EXPECT_EQ(f.IPTC.ObjectName, "second");
    EXPECT_EQ(f.IPTC.Urgency, "5");
    EXPECT_EQ(f.IPTC.ImageCaption, "cap");
    EXPECT_EQ(f.IPTC.ImageType, "21");
    EXPECT_EQ(f.IPTC.City, "Oslo");
    EXPECT_EQ(f.IPTC.Category, "");
    EXPECT_EQ(f.Count, 7u);
    EXPECT_EQ(f.Entries.back().Value, "Oslo");
}

TEST(Iptc, Names)
{
    // Dataset 0 of record 2 has no name, matching the unknown version entry expected in the
    // Datasets test.
    EXPECT_EQ(IptcDatasetName(2, 0), "");
    EXPECT_EQ(IptcDatasetName(2, 5), "Object name");
    EXPECT_EQ(IptcDatasetName(2, 135), "Language ID");
    EXPECT_EQ(IptcDatasetName(8, 10), "Subfile");
    EXPECT_EQ(IptcDatasetName(8, 25), "");
    EXPECT_EQ(IptcDatasetName(1, 90), "");
}

// exiv2 ends the block exactly at the payload end whenever its length is even.
TEST(Iptc, AgreesWithExiv2)
{
    // The comparison needs exiv2 to write the file, so the test is skipped without it.
    if (!HaveProgram("exiv2"))
        GTEST_SKIP() << "exiv2 not installed";
    const Bytes picture = EncodedPicture(16, 16);
    ASSERT_FALSE(picture.empty());
    TTempDir dir;
    const std::string path = dir.File("iptc.jpg");
    WriteBytes(path, picture);
    int code = -1;
    RunProgram("exiv2", {"-M", "set Iptc.Application2.Keywords summer", "-M", "set Iptc.Application2.Caption A caption!",
                         QString::fromStdString(path)},
               &code);
    ASSERT_EQ(code, 0);
    tJPegStructure s;
    ASSERT_TRUE(ReadJpegFile(path, 0, nullptr, s));
    tiptcField f;
    ASSERT_TRUE(ReadIptcData(s, f));
    std::vector<std::string> ours;
    // Dataset 0 entries are left out, so only the two datasets set through exiv2 are compared, in
    // file order.
    for (const tiptcentry& e : f.Entries)
        if (e.Dataset != 0)
            ours.push_back(e.Name + "=" + e.Value);
    EXPECT_EQ(ours, (std::vector<std::string>{"Keywords=summer", "Image caption=A caption!"}));
    // The listing confirms that exiv2 itself reads back the caption it wrote.
    const std::string listing = RunProgram("exiv2", {"-pi", QString::fromStdString(path)});
    EXPECT_NE(listing.find("Iptc.Application2.Caption"), std::string::npos) << listing;
    EXPECT_NE(listing.find("A caption!"), std::string::npos) << listing;
}

}  // namespace
