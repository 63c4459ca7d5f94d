// JPEG marker segments: the scanner, decoding a scanned file at a chosen scale, writing a new
// encoding with the old application and comment segments kept, the comment, and "thm" registration.
#include <algorithm>
#include <cstring>
#include <memory>

#include "Files.h"
#include "pixtaJPegExif.h"
#include "pixtaJPegPreviews.h"
#include "pixtaJPegTrailer.h"
#include "pixtaPictureStreams.h"

namespace {

// JPEGs are held in memory whole; sizes are 32-bit signed in the callers.
constexpr int64_t MaxJpegStreamSize = INT64_C(1) << 31;
// The scanner needs more than this many bytes before it looks for segments.
constexpr size_t MinJpegStreamSize = 16;

bool HasNoLength(uint8_t Code) { return Code == 0x01 || (Code >= 0xD0 && Code <= 0xD7); }
bool IsAppOrCom(uint8_t Code) { return (Code >= 0xE0 && Code <= 0xEF) || Code == 0xFE; }

// Where the scan data of a scanned buffer lies, so that a writer can take it without a copy.
struct TScanData {
    size_t Start = 0;
    size_t Length = 0;
    bool Present = false;
};

// The bytes the scanner reads: a whole stream in memory, or the head of a file that is read only
// as far as the scanner gets (its segments, not the scan data behind them).
class TScanBytes {
public:
    TScanBytes(const uint8_t* Data, size_t Size) : FData(Data), FHave(Size), FSize(Size) {}
    virtual ~TScanBytes() = default;
    // The stream's size, also when only its head is at hand.
    size_t Size() const { return FSize; }
    // Bytes 0 to End - 1 (End at most Size()); the pointer stays valid until the next call.
    const uint8_t* Need(size_t End)
    {
        if (End > FHave)
            More(End);
        return FData;
    }
    bool Whole() const { return FHave == FSize; }

protected:
    // Makes at least End bytes available and sets FData and FHave.
    virtual void More(size_t) { throw EReadError("Stream read error"); }
    const uint8_t* FData;
    size_t FHave;
    size_t FSize;
};

// The scanner proper. Fills Out (a fresh structure) and answers as ScanJpegSegments does. The scan
// data is looked at only when the whole stream is at hand.
bool ScanBytes(TScanBytes& Bytes, bool WithData, bool CopyData, tJPegStructure& Out, TScanData& Scan)
{
    const size_t Size = Bytes.Size();
    if (Size <= MinJpegStreamSize)
        return false;
    const uint8_t* Data = Bytes.Need(2);
    if (Data == nullptr || Data[0] != 0xFF || Data[1] != 0xD8)
        return false;

    tJPegStructure s;
    s.SOI = {Data[0], Data[1]};
    s.SOIValid = true;
    size_t pos = 2;
    bool sosSeen = false;
    for (;;) {
        Data = Bytes.Need(pos + 1);
        const uint8_t b = Data[pos++];
        if (b == 0xFF) {
            // pos <= Size - 2 here: the loop only goes on while pos < Size - 2.
            tmarker m;
            m.Prefix = b;
            Data = Bytes.Need(pos + 1);
            m.Code = Data[pos++];
            // Any number of FF fill bytes may stand before a marker's code.
            while (m.Code == 0xFF && pos < Size) {
                Data = Bytes.Need(pos + 1);
                m.Code = Data[pos++];
            }
            if (!HasNoLength(m.Code)) {
                if (Size - pos < 2)
                    throw EReadError("Stream read error");
                Data = Bytes.Need(pos + 2);
                m.LengthHi = Data[pos];
                m.LengthLo = Data[pos + 1];
                pos += 2;
                const size_t length = static_cast<size_t>(m.LengthHi) << 8 | m.LengthLo;
                if (length < 2)
                    throw ERangeError("Range check error");
                if (length - 2 > Size - pos)
                    throw EReadError("Stream read error");
                Data = Bytes.Need(pos + (length - 2));
                m.Data.assign(Data + pos, Data + pos + (length - 2));
                pos += length - 2;
            }
            m.Kind = JpegMarkerKind(m.Code);
            m.Valid = true;
            sosSeen = m.Code == 0xDA;
            s.Markers.push_back(std::move(m));
            if (sosSeen || s.Markers.size() >= MaxJpegMarkers)
                break;
        }
        if (pos >= Size - 2)
            break;
    }

    s.EOI = {0xFF, 0xD9};
    if (WithData && sosSeen && Bytes.Whole()) {
        Data = Bytes.Need(Size);
        const int64_t length = static_cast<int64_t>(Size) - static_cast<int64_t>(pos) - 2;
        if (length > 1) {
            Scan = {pos, static_cast<size_t>(length), true};
            if (CopyData)
                s.ImageData.Data.assign(Data + pos, Data + pos + length);
            s.ImageData.Valid = true;
            s.EOI = {Data[Size - 2], Data[Size - 1]};
        } else if (Size - pos >= 2) {
            s.EOI = {Data[pos], Data[pos + 1]};
        }
    }
    s.EOIValid = true;
    RenumberJpegMarkers(s);
    s.Valid = true;
    Out = std::move(s);
    return true;
}

bool ScanBuffer(const uint8_t* Data, size_t Size, bool WithData, bool CopyData, tJPegStructure& Out,
                TScanData& Scan)
{
    if (Data == nullptr)
        return false;
    TScanBytes bytes(Data, Size);
    return ScanBytes(bytes, WithData, CopyData, Out, Scan);
}

// The head of a file, read as the scanner asks for it: a first few kilobytes, then each segment
// that reaches past what was read, with a few kilobytes more for the small segments that follow.
// A camera file's scan of 8 MB and more is never read for its segments, nor fetched by read-ahead.
class TFileHead : public TScanBytes {
public:
    static constexpr size_t Step = 4096;
    TFileHead(const TRandomReadFile& File, size_t Size) : TScanBytes(nullptr, 0), FFile(File) { FSize = Size; }

protected:
    void More(size_t End) override
    {
        const size_t want = std::min(FSize, std::max(End + Step, FBuf.size() + Step));
        const size_t had = FBuf.size();
        FBuf.resize(want);
        const size_t got = had + FFile.ReadAt(static_cast<int64_t>(had), FBuf.data() + had, want - had);
        FBuf.resize(got);
        FData = FBuf.data();
        FHave = got;
        // The file became shorter while it was read.
        if (got < End)
            throw EReadError("Stream read error");
    }

public:
    // The hash of the whole file: of the bytes read for the scan, then of the rest, read here only
    // for it; false when the file does not end where it did.
    bool HashWithRest(uint64_t& Hash) const
    {
        TBytesHash hash;
        hash.Add(FBuf.data(), FBuf.size());
        std::vector<uint8_t> piece(BytesCheck() ? RestPiece : 0);
        int64_t at = static_cast<int64_t>(FBuf.size());
        for (size_t n = 1; BytesCheck() && n > 0; at += static_cast<int64_t>(n)) {
            n = FFile.ReadAt(at, piece.data(), piece.size());
            hash.Add(piece.data(), n);
        }
        Hash = hash.Value();
        return !BytesCheck() || at == static_cast<int64_t>(FSize);
    }

private:
    static constexpr size_t RestPiece = size_t(1) << 18;
    const TRandomReadFile& FFile;
    std::vector<uint8_t> FBuf;
};

// A stream's bytes from position 0; false for streams too large to hold.
bool ReadWholeStream(TStream& Stream, std::vector<uint8_t>& Bytes)
{
    const int64_t size = Stream.Size();
    if (size < 0 || size >= MaxJpegStreamSize)
        return false;
    Bytes.resize(static_cast<size_t>(size));
    Stream.SetPosition(0);
    Stream.ReadBuffer(Bytes.data(), size);
    Stream.SetPosition(0);
    return true;
}

// The bytes of a stream without a copy when it is a memory stream.
class TStreamBytes {
public:
    explicit TStreamBytes(TStream& Stream)
    {
        if (auto* mem = dynamic_cast<TMemoryStream*>(&Stream)) {
            FView = &mem->Bytes();
            FUsable = static_cast<int64_t>(FView->size()) < MaxJpegStreamSize;
            Stream.SetPosition(0);
        } else {
            FUsable = ReadWholeStream(Stream, FOwn);
            FView = &FOwn;
        }
    }
    bool Usable() const { return FUsable; }
    const std::vector<uint8_t>& Bytes() const { return *FView; }
    // The bytes for a new owner: taken over when they are ours, copied otherwise.
    std::vector<uint8_t> Take() { return FView == &FOwn ? std::move(FOwn) : *FView; }

private:
    std::vector<uint8_t> FOwn;
    const std::vector<uint8_t>* FView = nullptr;
    bool FUsable = false;
};

// Decodes Data into Target; any failure of the graphic is caught here. The graphic borrows the
// bytes and gives them back, so that the file is held once while it decodes.
bool DecodeInto(std::vector<uint8_t>& Data, const tJPegStructure& Scanned, int TargetSize, TPersistent& Target,
                TJpegDecodeDetails* Details)
{
    TJPEGImage graphic;
    struct TGiveBack {
        TJPEGImage& Graphic;
        std::vector<uint8_t>& Data;
        ~TGiveBack()
        {
            if (Data.empty())
                Data = Graphic.TakeData();
        }
    } giveBack{graphic, Data};
    if (Details)
        graphic.Stop = Details->Stop;
    try {
        // The graphic refuses data whose header does not read: the target is then left alone.
        graphic.TakeOverData(Data);
        if (TargetSize <= 0) {
            graphic.SetPerformance(jpBestQuality);
            graphic.SetScale(jsFullSize);
        } else {
            graphic.SetPerformance(jpBestSpeed);
            ChooseJpegScale(graphic, TargetSize);
        }
        if (graphic.Empty())
            return false;
        if (auto* picture = dynamic_cast<TPicture*>(&Target)) {
            auto copy = std::make_unique<TJPEGImage>();
            copy->Assign(&graphic);
            copy->DIBNeeded();
            picture->SetGraphic(std::move(copy));
        } else if (auto* bitmap = dynamic_cast<TBitmap*>(&Target)) {
            // The decoded rows are taken over: assigning the graphic would size the target first
            // and then draw through further full-size copies (3.6 GB at the pixel cap), and would
            // leave the target resized when the decoder fails.
            graphic.DIBNeeded();
            bitmap->SetImage(graphic.Bitmap().Image());
        } else {
            const int turn = Details && Details->TurnFor ? Details->TurnFor(Scanned) & 3 : 0;
            TTurnedJpeg turned(graphic, turn);
            TGraphic& source = turn != 0 ? static_cast<TGraphic&>(turned) : graphic;
            // A decoder that cannot start fails here, before the target is told anything.
            source.PrepareToDraw();
            if (Details && Details->BeforeTargetChanges)
                Details->BeforeTargetChanges();
            if (Details)
                Details->Turned = turn;
            Target.Assign(&source);
        }
    } catch (const std::exception&) {
        if (Details) {
            Details->PixelsStarted = graphic.LastDecode().PixelsStarted;
            Details->Damaged = Details->PixelsStarted;
            Details->Problem = graphic.LastDecode().Problem;
        }
        return false;
    }
    if (Details) {
        Details->PixelsStarted = graphic.LastDecode().PixelsStarted;
        Details->Damaged = graphic.LastDecode().Damaged;
        Details->DataEnded = graphic.LastDecode().DataEnded;
        Details->Problem = graphic.LastDecode().Problem;
    }
    return true;
}

// Where the Adobe segment keeps its colour transform: 0 none (RGB/CMYK), 1 YCbCr, 2 YCCK.
constexpr size_t AdobeTransformOffset = 11;

// The component count of the first frame header among the markers, 0 when there is none.
int FrameComponents(const tJPegStructure& S)
{
    for (const tmarker& m : S.Markers) {
        const bool sof = m.Code >= 0xC0 && m.Code <= 0xCF && m.Code != 0xC4 && m.Code != 0xC8 && m.Code != 0xCC;
        if (m.Valid && sof && m.Data.size() >= 6)
            return m.Data[5];
    }
    return 0;
}

// The colour transform of new data: what its own Adobe segment names (a lossless turn of an RGB
// picture keeps it untransformed), else YCbCr for three components, as libjpeg's encoder writes
// them; -1 when neither says.
int ColourTransformOf(const tJPegStructure& Fresh)
{
    for (const tmarker& m : Fresh.Markers)
        if (m.Valid && m.Code == 0xEE && m.Data.size() > AdobeTransformOffset && std::memcmp(m.Data.data(), "Adobe", 5) == 0)
            return m.Data[AdobeTransformOffset];
    return FrameComponents(Fresh) == 3 ? 1 : -1;
}

void AppendSegment(std::vector<uint8_t>& Out, const tmarker& M, int AdobeTransform)
{
    // A payload that no length field can describe cannot be written as a segment.
    if (M.Data.size() > 0xFFFF - 2)
        return;
    Out.push_back(0xFF);
    Out.push_back(M.Code);
    if (HasNoLength(M.Code))
        return;
    // The length follows the payload, which the patchers may have changed.
    const size_t length = M.Data.size() + 2;
    Out.push_back(static_cast<uint8_t>(length >> 8));
    Out.push_back(static_cast<uint8_t>(length));
    const size_t at = Out.size();
    Out.insert(Out.end(), M.Data.begin(), M.Data.end());
    // A kept Adobe segment that names another colour transform than the new data's would make
    // decoders read YCbCr samples as RGB.
    if (M.Code == 0xEE && AdobeTransform >= 0 && M.Data.size() > AdobeTransformOffset &&
        std::memcmp(M.Data.data(), "Adobe", 5) == 0)
        Out[at + AdobeTransformOffset] = static_cast<uint8_t>(AdobeTransform);
}

// A new file split in the part that is built here, the scan data that stays in the encoding, and
// what follows the new end.
struct TAssembly {
    std::vector<uint8_t> Head;
    const uint8_t* Scan = nullptr;
    size_t ScanLength = 0;
    std::array<uint8_t, 2> EOI{};
    std::vector<uint8_t> After;
};

bool Assemble(const std::vector<uint8_t>& NewData, const tJPegStructure& Old, TAssembly& A)
{
    tJPegStructure fresh;
    TScanData scan;
    try {
        if (!ScanBuffer(NewData.data(), NewData.size(), true, false, fresh, scan) || !scan.Present)
            return false;
    } catch (const Exception&) {
        return false;
    }
    const int adobeTransform = ColourTransformOf(fresh);
    size_t headSize = 2;
    if (Old.Valid)
        for (const tmarker& m : Old.Markers)
            headSize += 4 + m.Data.size();
    for (const tmarker& m : fresh.Markers)
        headSize += 4 + m.Data.size();
    A.Head.reserve(headSize);
    A.Head.push_back(fresh.SOI[0]);
    A.Head.push_back(fresh.SOI[1]);
    // Nothing after the new end-of-image marker is written: an index of the pictures that lay
    // there would describe pictures the file no longer holds.
    if (Old.Valid)
        for (const tmarker& m : Old.Markers)
            if (m.Valid && IsAppOrCom(m.Code) && !IsMultiPictureIndex(m))
                AppendSegment(A.Head, m, adobeTransform);
    for (const tmarker& m : fresh.Markers)
        if (m.Valid && !(Old.Valid && IsAppOrCom(m.Code)))
            AppendSegment(A.Head, m, -1);
    A.Scan = NewData.data() + scan.Start;
    A.ScanLength = scan.Length;
    A.EOI = {NewData[NewData.size() - 2], NewData[NewData.size() - 1]};
    // What followed the old picture's end and holds no picture (a motion photo's video, a phone's
    // trailer) follows the new one byte for byte, so that what counts from the file's end finds it.
    // A picture there, of the old pixels, is never written.
    A.After = BytesAfterEnd(Old);
    if (previews::HoldsPictureStream(A.After, 0))
        A.After.clear();
    return true;
}

}  // namespace

bool JpegFrameSize(const tJPegStructure& Structure, int& Width, int& Height)
{
    for (const tmarker& m : Structure.Markers) {
        const bool sof = m.Code >= 0xC0 && m.Code <= 0xCF && m.Code != 0xC4 && m.Code != 0xC8 && m.Code != 0xCC;
        if (m.Valid && sof && m.Data.size() >= 5) {
            Height = m.Data[1] << 8 | m.Data[2];
            Width = m.Data[3] << 8 | m.Data[4];
            return true;
        }
    }
    return false;
}

uint8_t JpegMarkerKind(uint8_t Code)
{
    switch (Code) {
    case 0xD8: return mkSOI;
    case 0xFE: return mkCOM;
    case 0xE0: return mkAPP0;
    case 0xE1: return mkAPP1;
    case 0xE2: return mkAPP2;
    case 0xED: return mkAPP13;
    case 0xEE: return mkAPP14;
    case 0xDB: return mkDQT;
    case 0xC0: return mkSOF0;
    case 0xC4: return mkDHT;
    case 0xDA: return mkSOS;
    case 0xD9: return mkEOI;
    case 0x01: return mkTEM;
    default: break;
    }
    if ((Code >= 0xE3 && Code <= 0xEC) || Code == 0xEF)
        return mkAPPn;
    if (Code >= 0xD0 && Code <= 0xD7)
        return mkRST;
    return mkOther;
}

void ClearJpegStructure(tJPegStructure& Structure) { Structure = tJPegStructure(); }

void RenumberJpegMarkers(tJPegStructure& Structure)
{
    tJPegStructure& S = Structure;
    S.HasAPP0 = S.HasAPP1 = S.HasAPP2 = S.HasAPP13 = S.HasAPP14 = S.HasCOM = false;
    for (size_t i = 0; i < S.Markers.size(); ++i) {
        tmarker& m = S.Markers[i];
        m.Index = static_cast<uint16_t>(i);
        switch (m.Kind) {
        case mkAPP0: S.HasAPP0 = true; break;
        case mkAPP1: S.HasAPP1 = true; break;
        case mkAPP2: S.HasAPP2 = true; break;
        case mkAPP13: S.HasAPP13 = true; break;
        case mkAPP14: S.HasAPP14 = true; break;
        case mkCOM: S.HasCOM = true; break;
        default: break;
        }
    }
    S.MarkerCount = static_cast<uint16_t>(S.Markers.size());
}

bool ScanJpegBytes(const uint8_t* Data, size_t Size, bool WithData, tJPegStructure& Structure)
{
    TScanData scan;
    return ScanBuffer(Data, Size, WithData, true, Structure, scan);
}

bool ScanJpegSegments(TStream* Stream, bool WithData, tJPegStructure& Structure)
{
    if (Stream == nullptr)
        return false;
    TStreamBytes bytes(*Stream);
    if (!bytes.Usable())
        return false;
    return ScanJpegBytes(bytes.Bytes().data(), bytes.Bytes().size(), WithData, Structure);
}

int JpegScaledSide(int Side, TJPEGScale Scale)
{
    const int divisor = 1 << static_cast<int>(Scale);
    return Side <= 0 ? 0 : static_cast<int>((int64_t(Side) + divisor - 1) / divisor);
}

TJPEGScale JpegScaleFor(int Width, int TargetSize)
{
    const int64_t limit = INT64_C(2) * TargetSize;
    TJPEGScale chosen = jsEighth;
    for (TJPEGScale s : {jsQuarter, jsHalf, jsFullSize})
        if (JpegScaledSide(Width, s) < limit)
            chosen = s;
    return chosen;
}

TJPEGScale ChooseJpegScale(TJPEGImage& Graphic, int TargetSize)
{
    // The decoder's own sizes round up as JpegScaledSide does.
    Graphic.SetScale(jsFullSize);
    const TJPEGScale chosen = JpegScaleFor(Graphic.Width(), TargetSize);
    Graphic.SetScale(chosen);
    return chosen;
}

int64_t JpegCoefficientBytes(const tJPegStructure& Structure)
{
    const tmarker* frame = nullptr;
    const tmarker* scan = nullptr;
    for (const tmarker& m : Structure.Markers) {
        const bool sof = m.Code >= 0xC0 && m.Code <= 0xCF && m.Code != 0xC4 && m.Code != 0xC8 && m.Code != 0xCC;
        if (m.Valid && sof && !frame)
            frame = &m;
        if (m.Valid && m.Code == 0xDA && !scan)
            scan = &m;
    }
    // Frame header: precision, height, width, component count, then 3 bytes a component (id,
    // sampling factors, table).
    if (!frame || frame->Data.size() < 6)
        return 0;
    const std::vector<uint8_t>& f = frame->Data;
    const int64_t height = f[1] << 8 | f[2], width = f[3] << 8 | f[4];
    const size_t components = f[5];
    if (components == 0 || f.size() < 6 + 3 * components)
        return 0;
    // Progressive frames (SOF2, SOF6, SOF10, SOF14), and frames whose first scan leaves components
    // for later scans.
    const bool progressive = (frame->Code & 0x03) == 0x02;
    const bool split = scan && !scan->Data.empty() && scan->Data[0] < components;
    if (!progressive && !split)
        return 0;
    int hMax = 1, vMax = 1;
    for (size_t c = 0; c < components; ++c) {
        hMax = std::max(hMax, f[7 + 3 * c] >> 4);
        vMax = std::max(vMax, f[7 + 3 * c] & 0x0F);
    }
    int64_t bytes = 0;
    for (size_t c = 0; c < components; ++c) {
        const int h = std::max(1, f[7 + 3 * c] >> 4), v = std::max(1, f[7 + 3 * c] & 0x0F);
        // Blocks of 8 x 8 samples, rounded up to whole MCUs as the decoder allocates them.
        const int64_t across = (width * h + hMax * 8 - 1) / (hMax * 8);
        const int64_t down = (height * v + vMax * 8 - 1) / (vMax * 8);
        bytes += (across + h - 1) / h * h * ((down + v - 1) / v * v) * 64 * 2;
    }
    return bytes;
}

namespace {

// ReadJpegStream; Hash, when given, gets the hash of every byte of the stream as it was read.
bool ReadJpegStreamHashed(TStream* Stream, int TargetSize, TPersistent* Target, tJPegStructure& Structure,
                          TJpegDecodeResult* Decode, TJpegDecodeDetails* Details, uint64_t* Hash)
{
    if (Decode)
        *Decode = jdNotAsked;
    if (Stream == nullptr)
        return false;
    TStreamBytes bytes(*Stream);
    if (!bytes.Usable())
        return false;
    if (Hash)
        *Hash = HashOfBytes(bytes.Bytes().data(), bytes.Bytes().size());
    if (Target == nullptr)
        return ScanJpegBytes(bytes.Bytes().data(), bytes.Bytes().size(), false, Structure);
    // The scan data is copied into the structure only after the decode, from the same bytes: a
    // camera file is then held once while it decodes, beside its picture.
    tJPegStructure scanned;
    TScanData scan;
    if (!ScanBuffer(bytes.Bytes().data(), bytes.Bytes().size(), true, false, scanned, scan))
        return false;
    std::vector<uint8_t> data = bytes.Take();
    const bool decoded = DecodeInto(data, scanned, TargetSize, *Target, Details);
    if (scan.Present && scan.Start + scan.Length <= data.size()) {
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(scan.Start + scan.Length), data.end());
        data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(scan.Start));
        scanned.ImageData.Data = std::move(data);
    }
    Structure = std::move(scanned);
    if (Decode)
        *Decode = decoded ? jdDecoded : jdFailed;
    return true;
}

}  // namespace

bool ReadJpegStream(TStream* Stream, int TargetSize, TPersistent* Target, tJPegStructure& Structure,
                    TJpegDecodeResult* Decode, TJpegDecodeDetails* Details)
{
    return ReadJpegStreamHashed(Stream, TargetSize, Target, Structure, Decode, Details, nullptr);
}

bool ReadJpegFile(const std::string& FileName, int TargetSize, TPersistent* Target, tJPegStructure& Structure,
                  TJpegDecodeResult* Decode, TJpegDecodeDetails* Details)
{
    if (Decode)
        *Decode = jdNotAsked;
    if (!FileExists(FileName))
        return false;
    if (Target == nullptr) {
        // Only the segments are wanted: the scan data behind them is not read.
        const TRandomReadFile file(FileName);
        const TFileStamp before = file.Stamp();
        const int64_t size = file.Size();
        if (size < 0 || size >= MaxJpegStreamSize)
            return false;
        TFileHead head(file, static_cast<size_t>(size));
        TScanData scan;
        const bool scanned = ScanBytes(head, false, false, Structure, scan);
        if (Details) {
            // A stamp that tells the bytes needs them all: the scan data is read for its hash alone,
            // which a command that asks for the stamp reads anyway (the lossless rotation's tool).
            uint64_t bytes = 0;
            const bool whole = head.HashWithRest(bytes);
            Details->File = StampOfRead(before, bytes, file.Handle());
            Details->File.Steady = Details->File.Steady && whole;
        }
        return scanned;
    }
    TFileStream file(FileName);
    const TFileStamp before = file.Stamp();
    uint64_t bytes = 0;
    const bool scanned =
        ReadJpegStreamHashed(&file, TargetSize, Target, Structure, Decode, Details, Details ? &bytes : nullptr);
    if (Details)
        Details->File = StampOfRead(before, bytes, file.Handle());
    return scanned;
}

std::vector<uint8_t> AssembleJpegKeepSegments(const std::vector<uint8_t>& NewData, const tJPegStructure& OldStructure)
{
    TAssembly a;
    if (!Assemble(NewData, OldStructure, a))
        return {};
    std::vector<uint8_t> out = std::move(a.Head);
    out.insert(out.end(), a.Scan, a.Scan + a.ScanLength);
    out.insert(out.end(), a.EOI.begin(), a.EOI.end());
    out.insert(out.end(), a.After.begin(), a.After.end());
    return out;
}

bool SaveJpegPixelsKeepSegments(const std::string& FileName, uint8_t Quality, const uint32_t* Bits, int Width,
                                int Height, const tJPegStructure& OldStructure, TFileStamp* Replaced)
{
    if (Bits == nullptr || Width <= 0 || Height <= 0)
        return false;
    const int quality = std::clamp(static_cast<int>(Quality), 1, 100);
    const std::vector<uint8_t> encoded = TJPEGImage::EncodePixels(Bits, Width, Height, quality, false);
    TAssembly a;
    if (!Assemble(encoded, OldStructure, a))
        return false;
    TAtomicFileWriter writer(FileName);
    writer.Write(a.Head.data(), a.Head.size());
    writer.Write(a.Scan, a.ScanLength);
    writer.Write(a.EOI.data(), a.EOI.size());
    if (!a.After.empty())
        writer.Write(a.After.data(), a.After.size());
    writer.Commit(Replaced);
    return true;
}

bool SaveJpegKeepSegments(const std::string& FileName, uint8_t Quality, TBitmap* Bitmap,
                          const tJPegStructure& OldStructure, TFileStamp* Replaced)
{
    if (Bitmap == nullptr || Bitmap->Width() <= 0 || Bitmap->Height() <= 0)
        return false;
    // Rows of a 32-bit image are exactly Width pixels long, as the encoder wants them.
    const QImage pixels = Bitmap->ToARGB();
    return SaveJpegPixelsKeepSegments(FileName, Quality, reinterpret_cast<const uint32_t*>(pixels.constBits()),
                                      pixels.width(), pixels.height(), OldStructure, Replaced);
}

bool ReadJpegComment(const tJPegStructure& Structure, std::string& Text)
{
    Text.clear();
    if (!Structure.Valid)
        return false;
    for (const tmarker& m : Structure.Markers) {
        if (!m.Valid || m.Kind != mkCOM)
            continue;
        const auto end = std::find(m.Data.begin(), m.Data.end(), uint8_t{0});
        Text.append(m.Data.begin(), end);
    }
    return !Text.empty();
}

void RegisterJpegFormats()
{
    TPicture::RegisterFileFormat("thm", "Canon JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
}

void UnregisterJpegFormats() { TPicture::UnregisterFileFormat("thm"); }
