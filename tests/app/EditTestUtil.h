// The main window with photos of its own in the listed folder: JPEG files with an orientation value,
// an IPTC and a comment segment, small PNG files, and loading them through the window's own road.
#pragma once

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <gtest/gtest.h>

#include "../formats/JpegFixtures.h"
#include "AppTestUtil.h"
#include "Raster32.h"
#include "Raster32Image.h"
#include "pixtaJPegExif.h"

// A picture that a JPEG stream inside a file decodes to, and where the stream begins.
struct TEmbeddedPicture {
    size_t At = 0;
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
};

// Where a JPEG stream that begins at At inside a file may run to: the end of the segment it begins
// in, or of the file for one after the main picture's segments. A decoder handed the rest of the
// file would skip stray bytes until it met the main picture's own headers.
inline size_t JpegStreamLimit(const fx::Bytes& File, size_t At)
{
    size_t pos = 2;
    while (pos + 4 <= File.size() && File[pos] == 0xFF) {
        const size_t end = pos + 2 + (size_t(File[pos + 2]) << 8 | File[pos + 3]);
        if (At < end)
            return end;
        if (File[pos + 1] == 0xDA)
            break;
        pos = end;
    }
    return File.size();
}

// Every JPEG stream in the bytes that decodes to a picture, the file's own first. With InSegments
// the bytes are a file, and a stream in a segment is decoded from that segment's bytes alone.
inline std::vector<TEmbeddedPicture> PicturesIn(const fx::Bytes& B, bool InSegments = true)
{
    std::vector<TEmbeddedPicture> out;
    for (size_t i = 0; i + 1 < B.size(); ++i) {
        if (B[i] != 0xFF || B[i + 1] != 0xD8)
            continue;
        TMemoryStream stream;
        stream.WriteBuffer(&B[i], (i > 0 && InSegments ? JpegStreamLimit(B, i) : B.size()) - i);
        TBitmap32 picture;
        tJPegStructure scanned;
        try {
            ReadJpegStream(&stream, 0, &picture, scanned);
        } catch (const std::exception&) {
        }
        if (!picture.Empty())
            out.push_back({i, picture.Width(), picture.Height(),
                           std::vector<uint32_t>(picture.Bits(), picture.Bits() + size_t(picture.Width()) * picture.Height())});
    }
    return out;
}

// A photo that another program is still writing, or puts anew in place, while a command of the
// program works on it; or one simply cut off. The other program goes on at the moment between the
// command's read and its write: when the first atomic write of the command reaches its commit (or,
// should the command write nothing, when the test calls Finish); a paused copy only when the test
// calls Finish; a copier that no lease sees only when the program waits for the file to stand still
// (its next piece comes sooner than the settling moment). Expected() is what the file must hold
// afterwards: the cut file, or the file as that program finished it. The settling moment is measured
// by the test's clock (TSettlingClock) while the photo lives.
class TPhotoBeside {
public:
    enum TKind {
        CutOff,        // truncated after two fifths, and so it stays
        StillCopied,   // a copy into the folder (cp, a file manager) two fifths through
        Paused,        // the same copy, pausing between its blocks for longer than the command takes
        StillWritten,  // its picture is whole, and the writer still adds what follows it (a second
                       // picture, as a camera's MPF file holds after its end)
        Replaced,      // whole; a new version is then renamed over it, as editors save
        ByPieces,      // whole, and the second picture still arriving from a copier that opens the
                       // file by name for each piece and closes it in between
        LeaseRefused,  // the copy two fifths through, held open, where the system refuses the read
                       // lease (another user's file in a shared folder, a network file system)
        RewrittenInPlace,  // whole; a tool then corrects a byte of its metadata in place and sets
                           // the file's times back (same size, same last write)
    };
    static constexpr TKind Kinds[] = {CutOff, StillCopied, Paused, StillWritten, Replaced, ByPieces, LeaseRefused, RewrittenInPlace};
    static const char* Name(TKind Kind)
    {
        static const char* const names[] = {"cut off",  "still copied",  "paused",           "still written",
                                            "replaced", "piece by piece", "lease refused", "rewritten in place"};
        return names[Kind];
    }
    // Whether the picture a command reads of it is cut off (it decodes only in part).
    static bool Cut(TKind Kind) { return Kind == CutOff || Kind == StillCopied || Kind == Paused || Kind == LeaseRefused; }
    // Whether the other program goes on only while the program waits for the file to stand still.
    static bool GoesOnWhileWaitedFor(TKind Kind) { return Kind == ByPieces || Kind == LeaseRefused; }

    TPhotoBeside(TKind Kind, const std::string& Path, const fx::Bytes& Photo, const fx::Bytes& NewVersion)
        : FKind(Kind), FPath(Path)
    {
        const size_t part = Photo.size() * 2 / 5;
        switch (Kind) {
        case CutOff:
            FExpected.assign(Photo.begin(), Photo.begin() + static_cast<ptrdiff_t>(part));
            WriteFileAtomically(Path, FExpected);
            break;
        case StillCopied:
        case Paused:
        case LeaseRefused:
            FExpected = Photo;
            FWriter = std::make_unique<TGrowingFile>(Path, Photo, part);
            break;
        case StillWritten:
        case ByPieces:
            FExpected = fx::Cat({Photo, NewVersion});
            FWriter = std::make_unique<TGrowingFile>(Path, FExpected, Photo.size(), Kind == ByPieces);
            break;
        case Replaced:
            FExpected = NewVersion;
            WriteFileAtomically(Path, Photo);
            break;
        case RewrittenInPlace: {
            fx::WriteBytes(Path, Photo);
            // The last byte of the comment "a comment" becomes another: the size stays.
            FExpected = Photo;
            const std::string comment = "a comment";
            const auto at = std::search(FExpected.begin(), FExpected.end(), comment.begin(), comment.end());
            if (at != FExpected.end())
                at[comment.size() - 1] = 'S';
            break;
        }
        }
        if (Kind == LeaseRefused)
            SetLeaseAnswer([](int) { return EACCES; });
        SetCommitGate([this](const std::string&) {
            if (FKind != Paused && !GoesOnWhileWaitedFor(FKind))
                Finish();
        });
        FClock.OnWait = [this] {
            if (GoesOnWhileWaitedFor(FKind))
                Finish();
        };
    }
    ~TPhotoBeside()
    {
        SetCommitGate(nullptr);
        SetLeaseAnswer(nullptr);
    }
    TPhotoBeside(const TPhotoBeside&) = delete;
    TPhotoBeside& operator=(const TPhotoBeside&) = delete;

    // The other program goes on and finishes (once).
    void Finish()
    {
        if (FDone)
            return;
        FDone = true;
        if (FWriter)
            FWriter->Finish();
        if (FKind == Replaced) {
            const std::string other = FPath + ".new-version";
            fx::WriteBytes(other, FExpected);
            ::rename(other.c_str(), FPath.c_str());
        }
        if (FKind == RewrittenInPlace) {
            struct stat st {};
            ::stat(FPath.c_str(), &st);
            const int fd = ::open(FPath.c_str(), O_WRONLY | O_CLOEXEC);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            // Written until the change time shows it, as it does once the system's clock has ticked.
            struct stat now {};
            do {
                ASSERT_EQ(::pwrite(fd, FExpected.data(), FExpected.size(), 0), static_cast<ssize_t>(FExpected.size()));
                ASSERT_EQ(::futimens(fd, times), 0);
                ASSERT_EQ(::fstat(fd, &now), 0);
            } while (now.st_ctim.tv_sec == st.st_ctim.tv_sec && now.st_ctim.tv_nsec == st.st_ctim.tv_nsec);
            ::close(fd);
        }
    }
    // Whether the other program went on while the command ran (its write reached the commit).
    bool WentOn() const { return FDone; }
    const fx::Bytes& Expected() const { return FExpected; }

private:
    TKind FKind;
    std::string FPath;
    fx::Bytes FExpected;
    std::unique_ptr<TGrowingFile> FWriter;
    TSettlingClock FClock;
    bool FDone = false;
};

class TEditFixture : public ::testing::Test {
public:
    // A photo as a camera writes it, of W x H noisy pixels (the scan data is most of the file, so a
    // cut falls in it): EXIF with the orientation and an embedded thumbnail, IPTC and a comment.
    static fx::Bytes CameraPhoto(int Orientation, int W = 96, int H = 64)
    {
        const fx::Bytes thumb = fx::EncodedPicture(16, 12);
        const fx::Bytes exif = fx::Seg(0xE1, fx::TExifWriter(false).Payload(
                                                 {fx::TIfd{{fx::Ascii(tagMake, "Maker"), fx::Short(tagOrientation, Orientation)}, 1},
                                                  fx::TIfd{{fx::Short(tagCompression, 6), fx::Blob(tagThumbnailOffset, thumb),
                                                            fx::Long(tagThumbnailLength, static_cast<int64_t>(thumb.size()))}}}));
        return fx::Graft(fx::NoisyPicture(W, H), {exif, IptcSegment(), CommentSegment()});
    }

protected:
    void SetUp() override
    {
        F = &Fx.Start();
        Folder = F->ListedFolder();
        ASSERT_EQ(Folder, Fx.Pictures);
        F->Item(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1).SetChecked(false);
    }

    // The segments a camera file carries besides EXIF.
    static fx::Bytes IptcSegment() { return fx::Seg(0xED, fx::Str(std::string("Photoshop 3.0\0" "8BIM\4\4\0\0\0\0\0\0", 26))); }
    static fx::Bytes CommentSegment() { return fx::Seg(0xFE, fx::Str("a comment")); }
    static fx::Bytes ExifSegment(int Orientation)
    {
        return fx::Seg(0xE1, fx::TExifWriter(false).Payload(
                                 fx::One({fx::Ascii(tagMake, "Maker"), fx::Short(tagOrientation, Orientation)})));
    }
    // W x H, the left half red and the right half blue, so that every turn shows.
    static fx::Bytes TwoHalves(int W, int H)
    {
        std::vector<uint32_t> px(static_cast<size_t>(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                px[static_cast<size_t>(y) * W + x] = x < W / 2 ? 0xFFFF0000u : 0xFF0000FFu;
        return TJPEGImage::EncodePixels(px.data(), W, H, 95);
    }
    // A JPEG of 16 x 8 pixels; Orientation < 0 writes no EXIF segment.
    std::string WriteJpeg(const std::string& Name, int Orientation, int W = 16, int H = 8)
    {
        fx::Bytes file = Orientation < 0 ? fx::Graft(TwoHalves(W, H), {IptcSegment(), CommentSegment()})
                                         : fx::Graft(TwoHalves(W, H), {ExifSegment(Orientation), IptcSegment(), CommentSegment()});
        WriteFileAtomically(Folder + Name, file);
        return Folder + Name;
    }
    std::string WritePng(const std::string& Name, const std::vector<QRgb>& Pixels, int W, int H)
    {
        QImage img(W, H, QImage::Format_RGB32);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                img.setPixel(x, y, Pixels[static_cast<size_t>(y) * W + x]);
        EXPECT_TRUE(img.save(QString::fromStdString(Folder + Name), "PNG"));
        return Folder + Name;
    }
    void Load(const std::string& Name) { F->TForm1::LoadImage(Folder, Name, -1); }
    TBitmap32& View() const { return *F->Image321->Bitmap(); }
    static std::vector<uint32_t> PixelsOf(const TBitmap32& B)
    {
        return B.Empty() ? std::vector<uint32_t>{} : std::vector<uint32_t>(B.Bits(), B.Bits() + static_cast<size_t>(B.Width()) * B.Height());
    }
    // Crops the view's picture to Frame as the user does: the crop frame shown, placed, the crop
    // command, the frame hidden again.
    void CropThroughTheFrame(const TFloatRect& Frame)
    {
        if (!F->Marked(mi::LAYER_Toggle_CropLayer))
            F->Click(mi::LAYER_Toggle_CropLayer);
        ASSERT_NE(F->CropFrame.SelectionLayer(), nullptr);
        F->CropFrame.SelectionLayer()->SetLocation(Frame);
        F->Click(mi::LAYER_CropImageByLayer);
        if (F->Marked(mi::LAYER_Toggle_CropLayer))
            F->Click(mi::LAYER_Toggle_CropLayer);
    }
    // Counts the clicks of an item while it keeps doing its work.
    int& CountClicks(TMenuId Item)
    {
        int& n = FCounts[Item];
        TMenuItem& item = F->Item(Item);
        TNotifyEvent work = item.OnClick;
        item.OnClick = [&n, work](TObject* Sender) {
            ++n;
            if (work)
                work(Sender);
        };
        return n;
    }
    // The orientation entry of a JPEG file, -1 when it has none.
    static int OrientationInFile(const std::string& Path)
    {
        tJPegStructure s;
        const fx::Bytes b = ReadFileBytes(Path);
        if (!ScanJpegBytes(b.data(), b.size(), true, s))
            return -1;
        const tExifTags tags = fx::TagsOf(s);
        const tExifTag* t = fx::FindTag(tags, tagOrientation, "IFD0EXIF");
        return t && std::holds_alternative<int64_t>(t->Value) ? static_cast<int>(std::get<int64_t>(t->Value)) : -1;
    }
    // The payload of the first segment with that code, or nullptr.
    static const tmarker* SegmentOf(const tJPegStructure& S, uint8_t Code)
    {
        for (const tmarker& m : S.Markers)
            if (m.Code == Code)
                return &m;
        return nullptr;
    }

    TFormFixture Fx;
    TTestForm* F = nullptr;
    std::string Folder;

private:
    std::map<TMenuId, int> FCounts;
};
