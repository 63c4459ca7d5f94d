// External applications' argument vectors and the lossless rotation through jpegtran. jpegtran
// writes to its standard output; the file is replaced only by the atomic writer, after the
// orientation value has been set to 1, so a failed run never leaves a half-written picture.
#include "ExternalPrograms.h"

#include <QProcess>
#include <exception>
#include <utility>

#include "Classes.h"
#include "Files.h"
#include "Graphics.h"
#include "Processes.h"
#include "pixtaExifLayout.h"
#include "pixtaJPegExif.h"
#include "pixtaJPegPreviews.h"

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
// height swap from a transpose on, and trimming drops less than one block (8 pixels times a sampling
// factor of at most 4) per side.
bool TurnedSizeFits(TFrameSize Source, TFrameSize Turned, int Orientation)
{
    if (Orientation >= oriTranspose)
        std::swap(Source.Width, Source.Height);
    constexpr int LargestBlock = 32;
    auto fits = [](int Was, int Is) { return Is > 0 && Is <= Was && Was - Is < LargestBlock; };
    return fits(Source.Width, Turned.Width) && fits(Source.Height, Turned.Height);
}

bool EndsWithEoi(const std::vector<uint8_t>& Data)
{
    return Data.size() >= 2 && Data[Data.size() - 2] == 0xFF && Data[Data.size() - 1] == 0xD9;
}

// Whether Output is the JPEG Input turned for Orientation: whole (it ends with EOI), scannable,
// with the pixels, and of the turned size.
bool IsTurnedJpeg(const std::vector<uint8_t>& Output, const tJPegStructure& Input, int Orientation,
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
    if (!TurnedSizeFits(FrameSizeOf(Input), FrameSizeOf(Turned), Orientation)) {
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

// Turns the embedded thumbnail of one EXIF segment like the picture, so that it keeps showing the
// picture, and puts it back as every thumbnail replacement does (no other offset moves); false when
// there is none or it could not be turned.
bool TurnEmbeddedThumbnail(tmarker& Segment, TExifByteOrder Order, int Orientation, const std::string& Tool)
{
    const std::vector<uint8_t>& p = Segment.Data;
    TThumbnailPlace place;
    if (!FindThumbnail(p, Order, place))
        return false;
    const auto from = p.begin() + static_cast<std::ptrdiff_t>(place.Start);
    const std::vector<uint8_t> old(from, from + static_cast<std::ptrdiff_t>(place.Length));
    tJPegStructure oldStructure, turned;
    try {
        if (!ScanJpegBytes(old.data(), old.size(), false, oldStructure))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    std::vector<std::string> args{"-copy", "all", "-trim"};
    for (const std::string& t : JpegtranTransform(Orientation))
        args.push_back(t);
    constexpr size_t MaxThumbnail = 0xFFFF;
    const TProgramResult run = RunProgram(Tool, args, JpegtranTimeoutMs, MaxThumbnail, old);
    std::string detail;
    if (!run.Started || !run.Finished || run.ExitCode != 0 ||
        !IsTurnedJpeg(run.Output, oldStructure, Orientation, turned, detail))
        return false;
    return ReplaceExifThumbnail(Segment, run.Output);
}

// Every EXIF segment's thumbnail turns with the picture: one still in the old orientation would
// show the picture turned wrong, and is dropped.
void TurnEmbeddedThumbnails(tJPegStructure& Structure, int Orientation, const std::string& Tool)
{
    for (tmarker& m : Structure.Markers) {
        TExifByteOrder order = eoMotorola;
        if (exif::IsExifSegment(m) && exif::GoodHeader(m.Data, order) &&
            !TurnEmbeddedThumbnail(m, order, Orientation, Tool))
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
    std::vector<std::string> args{"-copy", "all", "-trim"};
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
    try {
        if (CheckJpegFile(Path) <= 0 || !ReadJpegFile(Path, 0, nullptr, source)) {
            r.Detail = "not a JPEG file";
            return r;
        }
    } catch (const std::exception& e) {
        r.Detail = e.what();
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
    if (!IsTurnedJpeg(run.Output, source, r.Orientation, turned, r.Detail))
        return r;
    // The pixels stand upright now: a reader must not turn them again. An answer without the
    // orientation value lost the EXIF data.
    if (!SetIfd0Value(oriNormal, tagOrientation, turned)) {
        r.Detail = "the EXIF data did not come back";
        return r;
    }
    TurnEmbeddedThumbnails(turned, r.Orientation, Tool);
    // The stored size follows the picture too: a quarter turn swaps it, and the trim may shorten it.
    int width = 0, height = 0;
    if (JpegFrameSize(turned, width, height))
        SetExifPictureSize(turned, width, height);
    // The other pictures the segments carry (maker-note previews, Photoshop and XMP thumbnails)
    // still stand as the pixels stood before the turn.
    RemoveEmbeddedPreviews(turned, true);
    const std::vector<uint8_t> file = AssembleJpegKeepSegments(run.Output, turned);
    if (file.empty()) {
        r.Detail = "no JPEG data came back";
        return r;
    }
    try {
        WriteFileAtomically(Path, file);
    } catch (const std::exception& e) {
        r.Outcome = loWriteFailed;
        r.Detail = e.what();
        return r;
    }
    r.Outcome = loRotated;
    return r;
}
