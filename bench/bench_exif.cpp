// Benchmarks of the JPEG metadata paths: reading every EXIF value of a camera file as an image open
// does, scanning and re-saving a 24-megapixel photo with its segments kept, the embedded thumbnail
// removed or made anew from the saved pixels (printed as a ratio to the save that removes it), and
// one command (load, a quarter turn or "Remove Embedded Thumbnail", save) on a small photo whose
// extended XMP holds 4 MB of base64 text, a picture as a phone keeps its original, against the same
// command on the photo without it (printed as their ratio).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchRatios.h"
#include "BenchSupport.h"
#include "Files.h"
#include "ImageCommands.h"
#include "Raster32.h"
#include "pixtaJPegExif.h"
#include "pixtaJPegPreviews.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& B, uint32_t V) { B.insert(B.end(), {uint8_t(V), uint8_t(V >> 8)}); }
void Put32(Bytes& B, uint32_t V) { B.insert(B.end(), {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)}); }

Bytes Segment(uint8_t Code, const Bytes& Payload)
{
    const size_t length = Payload.size() + 2;
    Bytes out{0xFF, Code, uint8_t(length >> 8), uint8_t(length)};
    out.insert(out.end(), Payload.begin(), Payload.end());
    return out;
}

// An "II" EXIF payload shaped like a camera's: IFD0 with 12 tags, an EXIF sub-IFD with 40 (texts,
// rationals, a maker note), IFD1 with a thumbnail (6 KB of filler unless one is given).
Bytes CameraExif(const Bytes& Thumbnail = Bytes(6000, 0x22))
{
    struct TEntry {
        uint16_t Tag, Type;
        uint32_t Count;
        Bytes Data;  // inline when 4 bytes or less
    };
    auto shortE = [](uint16_t t, uint16_t v) { return TEntry{t, 3, 1, {uint8_t(v), uint8_t(v >> 8), 0, 0}}; };
    auto ratE = [](uint16_t t, uint32_t n, uint32_t d) {
        Bytes b;
        Put32(b, n);
        Put32(b, d);
        return TEntry{t, 5, 1, b};
    };
    auto textE = [](uint16_t t, const std::string& s) { Bytes b(s.begin(), s.end()); b.push_back(0); return TEntry{t, 2, uint32_t(b.size()), b}; };

    std::vector<TEntry> ifd0 = {textE(tagMake, "Canon"), textE(tagModel, "Canon EOS 5D Mark IV"),
                                shortE(tagOrientation, 6), ratE(tagXResolution, 72, 1), ratE(tagYResolution, 72, 1),
                                shortE(tagResolutionUnit, 2), textE(tagSoftware, "Firmware 1.4.2"),
                                textE(tagDateTime, "2021:08:21 12:00:00"), textE(tagArtist, "Someone"),
                                textE(tagCopyright, "(c) Someone"), shortE(531, 2), TEntry{tagExifOffset, 4, 1, {}}};
    std::vector<TEntry> sub = {ratE(tagExposureTime, 1, 250), ratE(tagFNumber, 28, 10), shortE(tagExposureProgram, 3),
                               shortE(tagISOSpeedRatings, 400), TEntry{tagExifVersion, 7, 4, {'0', '2', '3', '1'}},
                               textE(tagDateTimeOriginal, "2021:08:21 12:00:00"),
                               textE(tagDateTimeDigitized, "2021:08:21 12:00:00"), ratE(37377, 8, 1), ratE(37378, 3, 1),
                               ratE(tagExposureBiasValue, 0, 3), ratE(tagMaxApertureValue, 3, 1),
                               shortE(tagMeteringMode, 5), shortE(tagFlash, 16), ratE(tagFocalLength, 50, 1),
                               TEntry{tagMakerNote, 7, 2000, Bytes(2000, 0x11)},
                               TEntry{tagUserComment, 7, 40, Bytes(40, ' ')}, shortE(40961, 1),
                               shortE(tagExposureMode, 0), shortE(tagWhiteBalance, 0), shortE(41990, 0)};
    for (uint16_t t = 0; t < 20; ++t)
        sub.push_back(shortE(uint16_t(42000 + t), t));
    const Bytes& thumbnail = Thumbnail;
    std::vector<TEntry> ifd1 = {shortE(tagCompression, 6), TEntry{tagThumbnailOffset, 4, 1, {}},
                                TEntry{tagThumbnailLength, 4, 1, {}}};

    // Layout: header, IFD0 and its values, sub-IFD and its values, IFD1, thumbnail.
    auto ifdSize = [](const std::vector<TEntry>& e) {
        size_t n = 2 + 12 * e.size() + 4;
        for (const TEntry& x : e)
            if (x.Data.size() > 4)
                n += x.Data.size();
        return n;
    };
    const uint32_t at0 = 8, atSub = uint32_t(at0 + ifdSize(ifd0)), at1 = uint32_t(atSub + ifdSize(sub));
    const uint32_t atThumb = uint32_t(at1 + ifdSize(ifd1));
    ifd0.back().Data = {uint8_t(atSub), uint8_t(atSub >> 8), 0, 0};
    ifd1[1].Data = {uint8_t(atThumb), uint8_t(atThumb >> 8), 0, 0};
    ifd1[2].Data = {uint8_t(thumbnail.size()), uint8_t(thumbnail.size() >> 8), 0, 0};

    Bytes t{'I', 'I', 42, 0};
    Put32(t, at0);
    auto writeIfd = [&](std::vector<TEntry>& e, uint32_t next) {
        size_t data = t.size() + 2 + 12 * e.size() + 4;
        Bytes values;
        Put16(t, uint32_t(e.size()));
        for (TEntry& x : e) {
            Put16(t, x.Tag);
            Put16(t, x.Type);
            Put32(t, x.Count);
            if (x.Data.size() > 4) {
                Put32(t, uint32_t(data + values.size()));
                values.insert(values.end(), x.Data.begin(), x.Data.end());
            } else {
                Bytes field = x.Data;
                field.resize(4);
                t.insert(t.end(), field.begin(), field.end());
            }
        }
        Put32(t, next);
        t.insert(t.end(), values.begin(), values.end());
    };
    writeIfd(ifd0, at1);
    writeIfd(sub, 0);
    writeIfd(ifd1, 0);
    t.insert(t.end(), thumbnail.begin(), thumbnail.end());
    Bytes payload{'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), t.begin(), t.end());
    return payload;
}

// A photo as a camera writes it: SOI, EXIF, an ICC-sized APP2, then the encoded picture without JFIF.
Bytes CameraFile(const Bytes& Encoded, const Bytes& Thumbnail = Bytes(6000, 0x22))
{
    Bytes out{0xFF, 0xD8};
    const Bytes app1 = Segment(0xE1, CameraExif(Thumbnail));
    const Bytes app2 = Segment(0xE2, Bytes(3144, 0x33));
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), app2.begin(), app2.end());
    size_t rest = 2;
    if (Encoded.size() > 6 && Encoded[2] == 0xFF && Encoded[3] == 0xE0)
        rest = 4 + (size_t{Encoded[4]} << 8 | Encoded[5]);
    out.insert(out.end(), Encoded.begin() + static_cast<ptrdiff_t>(rest), Encoded.end());
    return out;
}

std::vector<uint32_t> PhotoPixels(int Width, int Height)
{
    std::vector<uint32_t> px(static_cast<size_t>(Width) * Height);
    uint32_t seed = 1;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t n = (seed >> 28) & 7;
            px[size_t(y) * Width + x] = 0xFF000000u | uint32_t(((x >> 4) + n) & 255) << 16 |
                                        uint32_t(((y >> 4) + n) & 255) << 8 | uint32_t((x + y) >> 5 & 255);
        }
    return px;
}

void BM_ReadAllExifValues(benchmark::State& State)
{
    const Bytes file = CameraFile(TJPEGImage::EncodePixels(PhotoPixels(64, 48).data(), 64, 48, 90));
    for (auto _ : State) {
        tJPegStructure s;
        ScanJpegBytes(file.data(), file.size(), false, s);
        tExifTags tags;
        ReadExifTags(s, tags);
        tExifResultData result;
        FillExifResult(tags, result);
        benchmark::DoNotOptimize(result.Orientation);
    }
}
BENCHMARK(BM_ReadAllExifValues);

constexpr int PhotoWidth = 6000, PhotoHeight = 4000;

struct TPhoto {
    std::vector<uint32_t> Pixels = PhotoPixels(PhotoWidth, PhotoHeight);
    // A camera's 160 x 120 thumbnail of the same picture, so that both saves below find one.
    Bytes File = CameraFile(TJPEGImage::EncodePixels(Pixels.data(), PhotoWidth, PhotoHeight, 90),
                            TJPEGImage::EncodePixels(PhotoPixels(160, 120).data(), 160, 120, 90));
};

const TPhoto& Photo()
{
    static const TPhoto photo;
    return photo;
}

void BM_Scan24MegapixelFile(benchmark::State& State)
{
    const Bytes& file = Photo().File;
    for (auto _ : State) {
        tJPegStructure s;
        ScanJpegBytes(file.data(), file.size(), true, s);
        benchmark::DoNotOptimize(s.ImageData.Data.data());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_Scan24MegapixelFile)->Unit(benchmark::kMillisecond);

// Scans the photo, lets Patch change its EXIF data, and saves its pixels with the segments kept,
// orientation 1 written, as often as the state asks; into a file of its own (Name) in the temporary
// folder, removed at the end.
void ResavePhoto(benchmark::State& State, const std::string& Name, void (*Patch)(tJPegStructure&, const TPhoto&))
{
    const TPhoto& photo = Photo();
    const std::string target =
        (std::filesystem::temp_directory_path() / (Name + std::to_string(::getpid()) + ".jpg")).string();
    for (auto _ : State) {
        tJPegStructure s;
        ScanJpegBytes(photo.File.data(), photo.File.size(), true, s);
        Patch(s, photo);
        SetIfd0Value(1, tagOrientation, s);
        benchmark::DoNotOptimize(SaveJpegPixelsKeepSegments(target, 90, photo.Pixels.data(), PhotoWidth, PhotoHeight, s));
    }
    std::remove(target.c_str());
}

void BM_Resave24MegapixelWithSegments(benchmark::State& State)
{
    ResavePhoto(State, "pixta-bench-exif-", [](tJPegStructure& S, const TPhoto&) { RemoveExifThumbnail(S); });
}
BENCHMARK(BM_Resave24MegapixelWithSegments)->Unit(benchmark::kMillisecond);

// The save of an edited photo: the same scan and save, the stored size written and the thumbnail
// made anew from the saved pixels instead of removed.
void BM_Resave24MegapixelRenewingThumbnail(benchmark::State& State)
{
    ResavePhoto(State, "pixta-bench-exif-r", [](tJPegStructure& S, const TPhoto& Photo) {
        SetExifPictureSize(S, PhotoWidth, PhotoHeight);
        RenewExifThumbnails(S, Photo.Pixels.data(), PhotoWidth, PhotoHeight);
    });
}
BENCHMARK(BM_Resave24MegapixelRenewingThumbnail)->Unit(benchmark::kMillisecond);

// ---- One command on a photo that carries a picture in base64 in its XMP ----

constexpr int SmallWidth = 320, SmallHeight = 240;
// The base64 text in the XMP: a picture of about 3 MB.
constexpr size_t XmpPictureText = 4 << 20;

std::string Base64Of(const Bytes& B)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(B.size() / 3 * 4 + 4);
    size_t i = 0;
    for (; i + 3 <= B.size(); i += 3) {
        const uint32_t v = uint32_t(B[i]) << 16 | uint32_t(B[i + 1]) << 8 | B[i + 2];
        for (int k = 3; k >= 0; --k)
            out += digits[(v >> (6 * k)) & 63];
    }
    if (i < B.size()) {
        const uint32_t v = uint32_t(B[i]) << 16 | (i + 1 < B.size() ? uint32_t(B[i + 1]) << 8 : 0);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < B.size() ? digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// A picture of grain that encodes to about Bytes bytes, as a phone's original would.
Bytes GrainPicture(size_t Bytes)
{
    // Grain of this kind takes about 1.18 bytes a pixel at quality 95.
    const int width = 2048, height = std::max(16, int(double(Bytes) / 1.18 / width));
    std::vector<uint32_t> px(size_t(width) * size_t(height));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = 0xFF000000u | (Hash(uint32_t(i)) & 0x00FFFFFFu);
    return TJPEGImage::EncodePixels(px.data(), width, height, 95);
}

// The main XMP packet and the extended XMP exiftool writes for "-XMP-GImage:ImageData<=photo.jpg":
// the main packet names the extension by its digest, the extension holds the picture's text in one
// attribute, in pieces of at most 65000 bytes.
Bytes XmpWithPicture(const Bytes& Picture)
{
    const std::string guid(32, 'D');
    const std::string extension = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                                  "<rdf:Description rdf:about='' xmlns:GImage='http://ns.google.com/photos/1.0/image/' GImage:Data='" +
                                  Base64Of(Picture) + "'/></rdf:RDF></x:xmpmeta>";
    const std::string main = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                             "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about=''"
                             " xmlns:xmpNote='http://ns.adobe.com/xmp/note/' xmlns:GImage='http://ns.google.com/photos/1.0/image/'"
                             " xmpNote:HasExtendedXMP='" + guid + "' GImage:Mime='image/jpeg'/></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
    const std::string xmpId("http://ns.adobe.com/xap/1.0/\0", 29), extensionId("http://ns.adobe.com/xmp/extension/\0", 35);
    Bytes out = Segment(0xE1, [&] {
        Bytes p(xmpId.begin(), xmpId.end());
        p.insert(p.end(), main.begin(), main.end());
        return p;
    }());
    constexpr size_t Piece = 65000;
    for (size_t at = 0; at < extension.size(); at += Piece) {
        Bytes p(extensionId.begin(), extensionId.end());
        p.insert(p.end(), guid.begin(), guid.end());
        for (const uint32_t v : {uint32_t(extension.size()), uint32_t(at)})
            p.insert(p.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        const std::string piece = extension.substr(at, Piece);
        p.insert(p.end(), piece.begin(), piece.end());
        const Bytes segment = Segment(0xE1, p);
        out.insert(out.end(), segment.begin(), segment.end());
    }
    return out;
}

// The 320 x 240 photo with a camera's EXIF segment (and its thumbnail), and the same photo with the
// XMP of a 4 MB picture's base64 text behind its EXIF segment, in files of their own in the
// temporary folder, removed at the end.
struct TSmallPhotos {
    std::string Plain, WithXmp, Saved;
    size_t XmpBytes = 0;

    TSmallPhotos()
    {
        const std::string stem = (std::filesystem::temp_directory_path() / ("pixta-bench-xmp-" + std::to_string(::getpid()))).string();
        Plain = stem + "-plain.jpg";
        WithXmp = stem + "-xmp.jpg";
        Saved = stem + "-saved.jpg";
        const Bytes plain = CameraFile(TJPEGImage::EncodePixels(PhotoPixels(SmallWidth, SmallHeight).data(), SmallWidth, SmallHeight, 90),
                                       TJPEGImage::EncodePixels(PhotoPixels(160, 120).data(), 160, 120, 90));
        const Bytes xmp = XmpWithPicture(GrainPicture(XmpPictureText / 4 * 3));
        XmpBytes = xmp.size();
        // Behind the start of image and the EXIF segment.
        const size_t exifEnd = 2 + 2 + (size_t{plain[4]} << 8 | plain[5]);
        Bytes withXmp(plain.begin(), plain.begin() + ptrdiff_t(exifEnd));
        withXmp.insert(withXmp.end(), xmp.begin(), xmp.end());
        withXmp.insert(withXmp.end(), plain.begin() + ptrdiff_t(exifEnd), plain.end());
        WriteFileAtomically(Plain, plain);
        WriteFileAtomically(WithXmp, withXmp);
    }
    ~TSmallPhotos()
    {
        for (const std::string& f : {Plain, WithXmp, Saved})
            std::remove(f.c_str());
    }
};

const TSmallPhotos& SmallPhotos()
{
    static const TSmallPhotos photos;
    return photos;
}

// One command as the window runs it: the photo loaded into the view's bitmap with its EXIF and IPTC
// values read, then turned a quarter (its orientation written) or its embedded pictures removed, then
// saved with its segments kept over a file in the same folder.
void RunCommand(benchmark::State& State, const std::string& Photo, bool Turn)
{
    const std::string& target = SmallPhotos().Saved;
    for (auto _ : State) {
        TBitmap32 view;
        tJPegStructure loaded;
        TJpegDecodeResult decode = jdNotAsked;
        if (!ReadJpegFile(Photo, 0, &view, loaded, &decode) || decode != jdDecoded)
            State.SkipWithError("the photo did not load");
        tExifTags tags;
        tExifResultData exif;
        if (ReadExifTags(loaded, tags))
            FillExifResult(tags, exif);
        tiptcField iptc;
        ReadIptcData(loaded, iptc);
        if (Turn) {
            view.Rotate90();
            SetIfd0Value(oriNormal, tagOrientation, loaded);
        } else {
            RemoveExifThumbnails(loaded);
            RemoveEmbeddedPreviews(loaded, false);
        }
        tJPegStructure segments;
        segments.Valid = loaded.Valid;
        segments.Markers = loaded.Markers;
        DescribeSavedPixels(segments, view, Turn ? stRenew : stKeep);
        if (!SaveJpegPixelsKeepSegments(target, 90, view.Bits(), view.Width(), view.Height(), segments))
            State.SkipWithError("the photo was not saved");
    }
}

void BM_CommandPlain(benchmark::State& State) { RunCommand(State, SmallPhotos().Plain, State.range(0) != 0); }
void BM_CommandXmpPicture(benchmark::State& State)
{
    RunCommand(State, SmallPhotos().WithXmp, State.range(0) != 0);
    State.counters["xmp_bytes"] = double(SmallPhotos().XmpBytes);
}
// Argument 1: a quarter turn; 0: "Remove Embedded Thumbnail".
BENCHMARK(BM_CommandPlain)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandXmpPicture)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int Argc, char** Argv)
{
    return RunBenchmarksWithRatios(Argc, Argv,
                                   {{"BM_Resave24MegapixelRenewingThumbnail", "BM_Resave24MegapixelWithSegments"},
                                    {"BM_CommandXmpPicture", "BM_CommandPlain"}});
}
