// External applications' argument vectors and the lossless rotation through jpegtran. jpegtran
// writes to its standard output; the file is replaced only by the atomic writer, after the
// orientation value has been set to 1, so a failed run never leaves a half-written picture.
#include "ExternalPrograms.h"

#include <QProcess>
#include <algorithm>
#include <exception>
#include <utility>

#include "Classes.h"
#include "Files.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "Processes.h"
#include "Raster32.h"
#include "pixtaExifLayout.h"
#include "pixtaJPegExif.h"
#include "pixtaJPegPreviews.h"
#include "pixtaJPegTrailer.h"

namespace {

constexpr int JpegtranTimeoutMs = 120000;

int OrientationOf(const tJPegStructure& Structure)
{
    tExifTags tags;
    if (!ReadExifTags(Structure, tags))
        return 0;
    for (const tExifTag& t : tags.Tags)
        if (t.Tag == tagOrientation && t.Group == "IFD0EXIF" && std::holds_alternative<int64_t>(t.Value)) {
            const int64_t v = std::get<int64_t>(t.Value);
            return v >= 0 && v <= 0xFFFF ? static_cast<int>(v) : 0;
        }
    return 0;
}

struct TFrameSize {
    int Width = 0;
    int Height = 0;
};

// The picture size of the first frame header; zero when there is none.
TFrameSize FrameSizeOf(const tJPegStructure& Structure)
{
    TFrameSize s;
    if (!JpegFrameSize(Structure, s.Width, s.Height))
        return {};
    return s;
}

// Whether Turned has the size Source turned by the transform for Orientation takes: width and
// height swap from a transpose on; with Trimmed, trimming may drop less than one block (8 pixels
// times a sampling factor of at most 4) per side, otherwise nothing.
bool TurnedSizeFits(TFrameSize Source, TFrameSize Turned, int Orientation, bool Trimmed)
{
    if (Orientation >= oriTranspose)
        std::swap(Source.Width, Source.Height);
    const int largestLoss = Trimmed ? 32 : 1;
    auto fits = [&](int Was, int Is) { return Is > 0 && Is <= Was && Was - Is < largestLoss; };
    return fits(Source.Width, Turned.Width) && fits(Source.Height, Turned.Height);
}

bool EndsWithEoi(const std::vector<uint8_t>& Data)
{
    return Data.size() >= 2 && Data[Data.size() - 2] == 0xFF && Data[Data.size() - 1] == 0xD9;
}

// Whether Output is the JPEG Input turned for Orientation: whole (it ends with EOI), scannable,
// with the pixels, and of the turned size (less what Trimmed allows to go).
bool IsTurnedJpeg(const std::vector<uint8_t>& Output, const tJPegStructure& Input, int Orientation, bool Trimmed,
                  tJPegStructure& Turned, std::string& Detail)
{
    try {
        // jpegtran always ends its output with EOI: anything shorter was cut off.
        if (!EndsWithEoi(Output) || !ScanJpegBytes(Output.data(), Output.size(), true, Turned) ||
            !Turned.ImageData.Valid) {
            Detail = "no JPEG data came back";
            return false;
        }
    } catch (const std::exception& e) {
        Detail = std::string("no JPEG data came back: ") + e.what();
        return false;
    }
    if (!TurnedSizeFits(FrameSizeOf(Input), FrameSizeOf(Turned), Orientation, Trimmed)) {
        Detail = "the picture came back with the wrong size";
        return false;
    }
    return true;
}

// Where the embedded thumbnail of an EXIF payload lies.
struct TThumbnailPlace {
    uint64_t Start = 0;
    uint64_t Length = 0;
};

bool FindThumbnail(const std::vector<uint8_t>& P, TExifByteOrder Order, TThumbnailPlace& Place)
{
    const uint64_t ifd0 = exif::Base + uint64_t{GetExifLong(&P[10], Order)};
    if (!exif::Inside(P, ifd0, 2))
        return false;
    const uint64_t nextField = ifd0 + 2 + uint64_t{exif::EntrySize} * GetExifWord(&P[ifd0], Order);
    if (!exif::Inside(P, nextField, 4) || GetExifLong(&P[nextField], Order) == 0)
        return false;
    const uint64_t ifd1 = exif::Base + uint64_t{GetExifLong(&P[nextField], Order)};
    if (!exif::Inside(P, ifd1, 2))
        return false;
    constexpr uint16_t LongType = 4;
    uint32_t offset = 0, length = 0;
    const uint32_t count = GetExifWord(&P[ifd1], Order);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = ifd1 + 2 + uint64_t{exif::EntrySize} * i;
        if (!exif::Inside(P, e, exif::EntrySize))
            break;
        const uint16_t tag = GetExifWord(&P[e], Order);
        if (GetExifWord(&P[e + 2], Order) != LongType)
            continue;
        if (tag == tagThumbnailOffset)
            offset = GetExifLong(&P[e + 8], Order);
        else if (tag == tagThumbnailLength)
            length = GetExifLong(&P[e + 8], Order);
    }
    Place.Start = exif::Base + uint64_t{offset};
    Place.Length = length;
    return offset != 0 && length != 0 && exif::Inside(P, Place.Start, Place.Length);
}

// A thumbnail decoded, turned for Orientation and encoded anew: for one whose sides are not
// whole blocks of its own grid, which jpegtran can only trim (the thumbnail would lose rows the
// picture keeps and show it at another shape) or leave with edge blocks unturned. Empty when it
// does not decode whole or states a size no embedded thumbnail has.
std::vector<uint8_t> TurnedAnew(const std::vector<uint8_t>& Old, TFrameSize Size, int Orientation)
{
    if (Size.Width > MaxExifThumbnailSide || Size.Height > MaxExifThumbnailSide)
        return {};
    TBitmap32 pixels;
    try {
        TJPEGImage jpeg;
        jpeg.SetData(Old);
        if (jpeg.Width() != Size.Width || jpeg.Height() != Size.Height)
            return {};
        pixels.SetSize(Size.Width, Size.Height);
        if (pixels.Width() != Size.Width || !jpeg.DrawToPixels(pixels.Bits(), Size.Width, Size.Height) ||
            jpeg.LastDecode().Damaged)
            return {};
    } catch (const std::exception&) {
        return {};
    }
    switch (Orientation) {
    case oriFlipHorizontal: pixels.FlipHorz(); break;
    case oriRotate180: pixels.Rotate180(); break;
    case oriFlipVertical: pixels.FlipVert(); break;
    case oriTranspose:
        pixels.Rotate90();
        pixels.FlipHorz();
        break;
    case oriRotate90: pixels.Rotate90(); break;
    case oriTransverse:
        pixels.Rotate90();
        pixels.FlipVert();
        break;
    case oriRotate270: pixels.Rotate270(); break;
    default: return {};
    }
    return TJPEGImage::EncodePixels(pixels.Bits(), pixels.Width(), pixels.Height(), ExifThumbnailQuality);
}

// A thumbnail turned whole for Orientation, every row and column kept: losslessly by jpegtran
// where its sides are whole blocks for this turn (-perfect makes the tool refuse otherwise), else
// decoded and encoded anew. Empty when it cannot be turned.
std::vector<uint8_t> TurnThumbnail(const std::vector<uint8_t>& Old, int Orientation, const std::string& Tool)
{
    tJPegStructure old, turned;
    try {
        if (!ScanJpegBytes(Old.data(), Old.size(), false, old))
            return {};
    } catch (const std::exception&) {
        return {};
    }
    const TFrameSize size = FrameSizeOf(old);
    if (size.Width <= 0 || size.Height <= 0)
        return {};
    std::vector<std::string> args{"-copy", "all", "-perfect"};
    for (const std::string& t : JpegtranTransform(Orientation))
        args.push_back(t);
    constexpr size_t MaxThumbnail = 0xFFFF;
    const TProgramResult run = RunProgram(Tool, args, JpegtranTimeoutMs, MaxThumbnail, Old);
    std::string detail;
    if (run.Started && run.Finished && run.ExitCode == 0 &&
        IsTurnedJpeg(run.Output, old, Orientation, false, turned, detail))
        return run.Output;
    return TurnedAnew(Old, size, Orientation);
}

// The turned thumbnails of one file. Each distinct thumbnail is turned once however many EXIF
// segments carry it, and no more than MaxThumbnails distinct ones are: each costs a run of the
// tool, and a crafted file's thousands of segments could otherwise ask for one each (camera files
// have one or two, alike).
class TThumbnailTurns {
public:
    static constexpr size_t MaxThumbnails = 4;

    TThumbnailTurns(int Orientation, const std::string& Tool) : FOrientation(Orientation), FTool(Tool)
    {
        // Never moved once made: callers hold on to what Turned answers.
        FTurns.reserve(MaxThumbnails);
    }

    // The thumbnail of Size bytes at Data turned; empty when it cannot be, or when MaxThumbnails
    // other ones came first.
    const std::vector<uint8_t>& Turned(const uint8_t* Data, size_t Size)
    {
        for (const TTurn& t : FTurns)
            if (t.Old.size() == Size && std::equal(t.Old.begin(), t.Old.end(), Data))
                return t.Turned;
        if (FTurns.size() >= MaxThumbnails)
            return FNone;
        std::vector<uint8_t> old(Data, Data + Size);
        std::vector<uint8_t> turned = TurnThumbnail(old, FOrientation, FTool);
        FTurns.push_back({std::move(old), std::move(turned)});
        return FTurns.back().Turned;
    }

private:
    struct TTurn {
        std::vector<uint8_t> Old;
        std::vector<uint8_t> Turned;
    };
    int FOrientation;
    const std::string& FTool;
    std::vector<TTurn> FTurns;
    const std::vector<uint8_t> FNone;
};

// Every EXIF segment's thumbnail turns with the picture and is put back as every thumbnail
// replacement does (no other offset moves): one still in the old orientation would show the
// picture turned wrong, and is dropped, as is one that cannot be turned.
void TurnEmbeddedThumbnails(tJPegStructure& Structure, int Orientation, const std::string& Tool)
{
    TThumbnailTurns turns(Orientation, Tool);
    for (tmarker& m : Structure.Markers) {
        TExifByteOrder order = eoMotorola;
        if (!exif::IsExifSegment(m) || !exif::GoodHeader(m.Data, order))
            continue;
        TThumbnailPlace place;
        const std::vector<uint8_t>* turned = nullptr;
        if (FindThumbnail(m.Data, order, place))
            turned = &turns.Turned(m.Data.data() + place.Start, place.Length);
        if (turned == nullptr || turned->empty() || !ReplaceExifThumbnail(m, *turned))
            RemoveExifThumbnail(m);
    }
}

}  // namespace

std::vector<std::string> ExternalApplicationArguments(const std::string& Template, const std::string& Path)
{
    std::vector<std::string> args;
    if (Path.empty())
        return args;
    bool replaced = false;
    for (const QString& word : QProcess::splitCommand(ToQString(Template))) {
        std::string w = FromQString(word);
        if (!replaced) {
            const size_t at = w.find("%1");
            if (at != std::string::npos) {
                w.replace(at, 2, Path);
                replaced = true;
            }
        }
        args.push_back(w);
    }
    return args;
}

std::vector<std::string> JpegtranTransform(int Orientation)
{
    switch (Orientation) {
    case oriFlipHorizontal: return {"-flip", "horizontal"};
    case oriRotate180: return {"-rotate", "180"};
    case oriFlipVertical: return {"-flip", "vertical"};
    case oriTranspose: return {"-transpose"};
    case oriRotate90: return {"-rotate", "90"};
    case oriTransverse: return {"-transverse"};
    case oriRotate270: return {"-rotate", "270"};
    default: return {};
    }
}

std::vector<std::string> JpegtranArguments(int Orientation, const std::string& Path)
{
    std::vector<std::string> args{"-copy", "none", "-trim"};
    for (const std::string& t : JpegtranTransform(Orientation))
        args.push_back(t);
    args.push_back(Path);
    return args;
}

int JpegFileOrientation(const std::string& Path)
{
    try {
        tJPegStructure s;
        if (CheckJpegFile(Path) <= 0 || !ReadJpegFile(Path, 0, nullptr, s))
            return 0;
        return OrientationOf(s);
    } catch (const std::exception&) {
        return 0;
    }
}

TLosslessResult RotateJpegLosslessly(const std::string& Path, const std::string& Tool)
{
    TLosslessResult r;
    tJPegStructure source;
    // The file as its segments were read: the turned picture replaces only that file, so a copy
    // still being written into the folder, or a new version put in its place, stays as it is.
    TJpegDecodeDetails read;
    try {
        if (CheckJpegFile(Path) <= 0 || !ReadJpegFile(Path, 0, nullptr, source, nullptr, &read)) {
            r.Detail = "not a JPEG file";
            return r;
        }
    } catch (const std::exception& e) {
        r.Detail = e.what();
        return r;
    }
    if (!read.File.Steady) {
        r.Outcome = loWriteFailed;
        r.Detail = std::string(FileChangedReason) + "; left as it is";
        return r;
    }
    r.Orientation = OrientationOf(source);
    if (JpegtranTransform(r.Orientation).empty()) {
        r.Outcome = loUpright;
        return r;
    }
    if (Path.empty() || Path.front() != '/') {
        r.Outcome = loToolFailed;
        r.Detail = "not an absolute path";
        return r;
    }
    r.Arguments = JpegtranArguments(r.Orientation, Path);
    const TProgramResult run = RunProgram(Tool, r.Arguments, JpegtranTimeoutMs);
    r.ExitCode = run.ExitCode;
    r.Outcome = loToolFailed;
    if (!run.Started || !run.Finished || run.ExitCode != 0) {
        r.Detail = run.Error.empty() ? "exit code " + std::to_string(run.ExitCode) : run.Error;
        return r;
    }
    // The answer replaces the only copy of the picture: it has to be this picture turned.
    tJPegStructure turned;
    if (!IsTurnedJpeg(run.Output, source, r.Orientation, true, turned, r.Detail))
        return r;
    // The file keeps its own segments, each byte as it was but what the turn changes, whatever the
    // tool would copy of them (jpegtran rewrites sizes in the EXIF data it copies; another tool may
    // leave segments out).
    tJPegStructure& segments = source;
    // The pixels stand upright now: a reader must not turn them again, so a value that cannot be
    // written leaves the file as it is.
    if (!SetIfd0Value(oriNormal, tagOrientation, segments)) {
        r.Detail = "the orientation value could not be written";
        return r;
    }
    TurnEmbeddedThumbnails(segments, r.Orientation, Tool);
    // The stored size follows the picture too: a quarter turn swaps it, and the trim may shorten it.
    int width = 0, height = 0;
    if (JpegFrameSize(turned, width, height))
        SetExifPictureSize(segments, width, height);
    // The other pictures the segments carry (maker-note previews, Photoshop and XMP thumbnails)
    // still stand as the pixels stood before the turn; nothing follows the new end, and nothing
    // names what followed the old one.
    RemoveEmbeddedPreviews(segments, true);
    RemoveAllAfterEnd(segments);
    const std::vector<uint8_t> file = AssembleJpegKeepSegments(run.Output, segments);
    if (file.empty()) {
        r.Detail = "no JPEG data came back";
        return r;
    }
    try {
        WriteFileAtomically(Path, file, &read.File);
    } catch (const EFileChanged& e) {
        r.Outcome = loWriteFailed;
        r.Detail = e.Reason() + "; left as it is";
        return r;
    } catch (const std::exception& e) {
        r.Outcome = loWriteFailed;
        r.Detail = e.what();
        return r;
    }
    r.Outcome = loRotated;
    return r;
}
