// The JPEG graphic over libjpeg. Every libjpeg call runs inside a small C-style frame that owns the
// library object and catches the library's errors with setjmp; the C++ side turns them into EJpegError.
#include "Jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// ---- The libjpeg frames ----
//
// libjpeg reports a fatal error by calling error_exit, whose default ends the process. Ours longjmps
// back into the frame that started the call. Between setjmp and longjmp only C frames (libjpeg's and
// the callbacks below) are live, and no object with a destructor lives in a frame function, so
// nothing is skipped by the jump. All state sits in a call record that the C++ side owns; nothing
// is global, so separate objects decode on separate threads at the same time.

struct TJpegErrorMgr {
    jpeg_error_mgr Pub;  // first member: libjpeg only sees this part
    jmp_buf Jump;
    // The first warning that means lost or broken picture data (0: none), and whether the data
    // ended early; the decoder goes on after either.
    int Damage;
    bool DataEnded;
    char DamageText[JMSG_LENGTH_MAX];
    char ErrorText[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr Info)
{
    auto* e = reinterpret_cast<TJpegErrorMgr*>(Info->err);
    (*Info->err->format_message)(Info, e->ErrorText);
    longjmp(reinterpret_cast<TJpegErrorMgr*>(Info->err)->Jump, 1);
}

// Nothing is printed: warnings are recorded below and reported by the caller.
void JpegOutputMessage(j_common_ptr) {}

bool IsDataDamage(int Code)
{
    switch (Code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

// Warnings (data that ends early or is corrupt) let the decoder go on and fill what is missing;
// the ones that cost picture data are remembered so that the picture can be called damaged.
void JpegEmitMessage(j_common_ptr Info, int Level)
{
    if (Level >= 0)
        return;  // trace messages
    auto* e = reinterpret_cast<TJpegErrorMgr*>(Info->err);
    ++e->Pub.num_warnings;
    const int code = e->Pub.msg_code;
    if (IsDataDamage(code) && e->Damage == 0) {
        e->Damage = code;
        (*Info->err->format_message)(Info, e->DamageText);
    }
    if (code == JWRN_JPEG_EOF)
        e->DataEnded = true;
}

void InitErrorMgr(TJpegErrorMgr* Error)
{
    jpeg_std_error(&Error->Pub);
    Error->Pub.error_exit = JpegErrorExit;
    Error->Pub.output_message = JpegOutputMessage;
    Error->Pub.emit_message = JpegEmitMessage;
    Error->Damage = 0;
    Error->DataEnded = false;
    Error->DamageText[0] = 0;
    Error->ErrorText[0] = 0;
}

struct TDecodeCall;
bool StopAsked(TDecodeCall* c);

// Called by the decoder before every scan and between row groups of a multi-scan file, and at the
// start of every call for rows. libjpeg has no message of its own for too many scans; the nearest
// is its invalid-progression error. A decode asked to stop ends here through the error path too,
// marked as abandoned (the C++ side raises EAbort for it).
void JpegProgress(j_common_ptr Info)
{
    if (!Info->is_decompressor)
        return;
    if (StopAsked(static_cast<TDecodeCall*>(Info->client_data)))
        ERREXIT(Info, JERR_NOTIMPL);
    if (reinterpret_cast<j_decompress_ptr>(Info)->input_scan_number > TJPEGImage::MaxScans)
        ERREXIT(Info, JERR_BAD_PROGRESSION);
}

// Rows a decode reads at a time.
constexpr unsigned DecodeBatch = 16;

struct TDecodeCall {
    jpeg_decompress_struct Info;
    TJpegErrorMgr Error;
    jpeg_progress_mgr Progress;
    // In.
    const unsigned char* Data;
    unsigned long Size;
    // Only the header is read and the output sizes at 1/1, 1/2, 1/4 and 1/8 are filled in.
    bool HeaderOnly;
    unsigned char* Rows;  // set before ReadRows
    // With a sink, Rows is a strip of Batch rows that the sink takes after every batch.
    void (*Sink)(void* Context, const unsigned char* Rows, size_t Stride, unsigned First, unsigned Count);
    void* SinkContext;
    size_t Stride;
    int BytesPerPixel;  // 4: B, G, R, 255; 3: B, G, R
    unsigned ScaleDenom;
    bool Fast;
    bool Grey;
    unsigned ExpectWidth, ExpectHeight;
    // Asked before each row group (and between the row groups a multi-scan file reads first).
    const TDecodeStop* Stop;
    // Out.
    bool Abandoned;  // the decode ended because Stop asked it to
    unsigned Width[4], Height[4];
    // State between the two halves of a decode.
    bool Created;  // the libjpeg object exists
    bool Cmyk, Inverted;
    unsigned RowsDone;  // rows of the target written so far
};

// CMYK samples to B, G, R(, 255). Adobe's files (Photoshop's, and every YCCK file) store the inks
// inverted, 255 meaning no ink; the others store plain ink amounts.
void CmykToBgr(const unsigned char* Src, unsigned char* Dst, unsigned Count, int BytesPerPixel, bool Inverted,
               bool Grey)
{
    for (unsigned i = 0; i < Count; ++i, Src += 4, Dst += BytesPerPixel) {
        unsigned c = Src[0], m = Src[1], y = Src[2], k = Src[3];
        if (!Inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        unsigned r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
        if (Grey)
            r = g = b = (r * 19595 + g * 38470 + b * 7471 + 32768) >> 16;
        Dst[0] = static_cast<unsigned char>(b);
        Dst[1] = static_cast<unsigned char>(g);
        Dst[2] = static_cast<unsigned char>(r);
        if (BytesPerPixel == 4)
            Dst[3] = 255;
    }
}

// Widens Count grey samples at the start of Row to grey pixels in place, from the right end.
void ExpandGrey(unsigned char* Row, unsigned Count, int BytesPerPixel)
{
    for (unsigned i = Count; i-- > 0;) {
        const unsigned char v = Row[i];
        unsigned char* p = Row + static_cast<size_t>(i) * BytesPerPixel;
        p[0] = p[1] = p[2] = v;
        if (BytesPerPixel == 4)
            p[3] = 255;
    }
}

int ErrorCode(TDecodeCall* c) { return c->Error.Pub.msg_code != 0 ? c->Error.Pub.msg_code : -1; }

// The stop is the caller's and must not raise: libjpeg's frames are live around this call.
bool StopAsked(TDecodeCall* c)
{
    if (!c || !c->Stop || !*c->Stop || !(*c->Stop)())
        return false;
    c->Abandoned = true;
    return true;
}

void DestroyDecompress(TDecodeCall* c)
{
    if (c->Created)
        jpeg_destroy_decompress(&c->Info);
    c->Created = false;
}

// The first half: reads the header and, with Rows, starts the decompressor, which for a progressive
// or multi-scan file reads and entropy-decodes all of the data. Nothing of the target is written
// yet. Returns 0, or the libjpeg message code of the error that ended the call (the object is then
// gone).
int StartDecompress(TDecodeCall* c)
{
    j_decompress_ptr info = &c->Info;
    InitErrorMgr(&c->Error);
    info->err = &c->Error.Pub;
    if (setjmp(c->Error.Jump)) {
        DestroyDecompress(c);
        return ErrorCode(c);
    }
    jpeg_create_decompress(info);
    c->Created = true;
    info->client_data = c;
    info->mem->max_memory_to_use = TJPEGImage::MaxWorkingMemory;
    c->Progress.progress_monitor = JpegProgress;
    info->progress = &c->Progress;
    jpeg_mem_src(info, c->Data, c->Size);
    jpeg_read_header(info, TRUE);
    if (static_cast<uint64_t>(info->image_width) * info->image_height > static_cast<uint64_t>(TJPEGImage::MaxPixels))
        ERREXIT1(info, JERR_IMAGE_TOO_BIG, 0);

    if (c->HeaderOnly) {
        for (unsigned s = 0; s < 4; ++s) {
            info->scale_num = 1;
            info->scale_denom = 1u << s;
            jpeg_calc_output_dimensions(info);
            c->Width[s] = info->output_width;
            c->Height[s] = info->output_height;
        }
        DestroyDecompress(c);
        return 0;
    }

    info->scale_num = 1;
    info->scale_denom = c->ScaleDenom;
    // Best speed: the fast integer DCT, and plain replication instead of the triangle filter for
    // the chroma planes (libjpeg's merged upsampler, which also folds in the colour conversion).
    // Block smoothing goes off with it: it only ever runs for progressive files that end before
    // their last scan, and then costs a pass over every block. This is what djpeg -dct fast
    // -nosmooth does (djpeg has no switch for block smoothing and keeps it on, which differs only
    // for such cut-off progressive files).
    info->dct_method = c->Fast ? JDCT_IFAST : JDCT_FLOAT;
    info->do_fancy_upsampling = c->Fast ? FALSE : TRUE;
    info->do_block_smoothing = c->Fast ? FALSE : TRUE;
    // libjpeg converts YCbCr, RGB and grey to BGR(A) itself but refuses CMYK and YCCK to anything
    // but CMYK: those come out as CMYK and are converted below.
    c->Cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    c->Inverted = info->saw_Adobe_marker != FALSE;
    if (c->Cmyk)
        info->out_color_space = JCS_CMYK;
    else if (c->Grey)
        info->out_color_space = JCS_GRAYSCALE;
    else
        info->out_color_space = c->BytesPerPixel == 4 ? JCS_EXT_BGRA : JCS_EXT_BGR;

    jpeg_start_decompress(info);
    // The rows were sized from the header read earlier; never write past them.
    if (info->output_width != c->ExpectWidth || info->output_height != c->ExpectHeight)
        ERREXIT(info, JERR_NOTIMPL);
    return 0;
}

// The second half: every row into the target. Returns 0, or the code of the error that ended it
// (RowsDone says how far it came). The object is gone afterwards in both cases.
int ReadRows(TDecodeCall* c)
{
    j_decompress_ptr info = &c->Info;
    if (setjmp(c->Error.Jump)) {
        DestroyDecompress(c);
        return ErrorCode(c);
    }
    const unsigned width = info->output_width;
    // CMYK needs 4 bytes a pixel: in place in 32-bit rows, through a scratch row for 24-bit ones.
    JSAMPARRAY scratch = nullptr;
    if (c->Cmyk && c->BytesPerPixel != 4)
        scratch = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, width * 4, 1);
    JSAMPROW rows[DecodeBatch];
    while (info->output_scanline < info->output_height) {
        const unsigned first = info->output_scanline;
        unsigned want = std::min<unsigned>(DecodeBatch, info->output_height - first);
        if (scratch) {
            want = 1;
            rows[0] = scratch[0];
        } else {
            for (unsigned i = 0; i < want; ++i)
                rows[i] = c->Rows + (c->Sink ? i : first + i) * c->Stride;
        }
        const unsigned got = jpeg_read_scanlines(info, rows, want);
        if (got == 0)
            break;  // a memory source never suspends; stop rather than spin
        for (unsigned i = 0; i < got; ++i) {
            unsigned char* row = c->Rows + (c->Sink ? i : first + i) * c->Stride;
            if (c->Cmyk)
                CmykToBgr(scratch ? scratch[0] : row, row, width, c->BytesPerPixel, c->Inverted, c->Grey);
            else if (c->Grey)
                ExpandGrey(row, width, c->BytesPerPixel);
        }
        if (c->Sink)
            c->Sink(c->SinkContext, c->Rows, c->Stride, first, got);
        c->RowsDone = first + got;
    }
    // No jpeg_finish_decompress: every row is here, and whatever follows the last scan (junk,
    // a missing end marker) would only raise an error for a picture that decoded.
    DestroyDecompress(c);
    return 0;
}

// A growing malloc'd buffer whose pointer lives in the call record, so the caller can free it
// whatever point the compressor reached.
struct TMemoryDest {
    jpeg_destination_mgr Pub;  // first member
    unsigned char* Buffer;
    size_t Capacity;
    size_t Used;
};

void DestInit(j_compress_ptr Info)
{
    auto* d = reinterpret_cast<TMemoryDest*>(Info->dest);
    d->Capacity = 65536;
    d->Buffer = static_cast<unsigned char*>(std::malloc(d->Capacity));
    if (!d->Buffer)
        ERREXIT1(Info, JERR_OUT_OF_MEMORY, 0);
    d->Pub.next_output_byte = d->Buffer;
    d->Pub.free_in_buffer = d->Capacity;
}

boolean DestEmpty(j_compress_ptr Info)
{
    auto* d = reinterpret_cast<TMemoryDest*>(Info->dest);
    const size_t grown = d->Capacity * 2;
    auto* p = static_cast<unsigned char*>(std::realloc(d->Buffer, grown));
    if (!p)
        ERREXIT1(Info, JERR_OUT_OF_MEMORY, 0);
    d->Buffer = p;
    d->Pub.next_output_byte = p + d->Capacity;
    d->Pub.free_in_buffer = grown - d->Capacity;
    d->Capacity = grown;
    return TRUE;
}

void DestTerm(j_compress_ptr Info)
{
    auto* d = reinterpret_cast<TMemoryDest*>(Info->dest);
    d->Used = d->Capacity - d->Pub.free_in_buffer;
}

struct TEncodeCall {
    jpeg_compress_struct Info;
    TJpegErrorMgr Error;
    TMemoryDest Dest;
    const unsigned char* Rows;
    size_t Stride;
    unsigned Width, Height;
    J_COLOR_SPACE InSpace;
    int Components;
    int Quality;
    bool Progressive;
};

int RunCompress(TEncodeCall* c)
{
    j_compress_ptr info = &c->Info;
    InitErrorMgr(&c->Error);
    info->err = &c->Error.Pub;
    if (setjmp(c->Error.Jump)) {
        jpeg_destroy_compress(info);
        return c->Error.Pub.msg_code != 0 ? c->Error.Pub.msg_code : -1;
    }
    jpeg_create_compress(info);
    c->Dest.Pub.init_destination = DestInit;
    c->Dest.Pub.empty_output_buffer = DestEmpty;
    c->Dest.Pub.term_destination = DestTerm;
    info->dest = &c->Dest.Pub;
    info->image_width = c->Width;
    info->image_height = c->Height;
    info->input_components = c->Components;
    info->in_color_space = c->InSpace;
    jpeg_set_defaults(info);  // YCbCr, JFIF header, Huffman tables not optimised
    info->write_JFIF_header = TRUE;
    info->JFIF_major_version = 1;
    info->JFIF_minor_version = 1;
    info->dct_method = JDCT_FLOAT;
    info->optimize_coding = FALSE;
    jpeg_set_quality(info, c->Quality, TRUE);  // baseline tables (every entry at most 255)
    info->comp_info[0].h_samp_factor = 2;       // 4:2:0
    info->comp_info[0].v_samp_factor = 2;
    for (int i = 1; i < 3; ++i) {
        info->comp_info[i].h_samp_factor = 1;
        info->comp_info[i].v_samp_factor = 1;
    }
    if (c->Progressive)
        jpeg_simple_progression(info);
    jpeg_start_compress(info, TRUE);
    enum { Batch = 16 };
    JSAMPROW rows[Batch];
    while (info->next_scanline < info->image_height) {
        const unsigned first = info->next_scanline;
        const unsigned n = std::min<unsigned>(Batch, info->image_height - first);
        for (unsigned i = 0; i < n; ++i)
            rows[i] = const_cast<JSAMPROW>(c->Rows + (first + i) * c->Stride);  // read only
        jpeg_write_scanlines(info, rows, n);
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return 0;
}

// ---- The C++ side ----

[[noreturn]] void RaiseJpegError(int Code)
{
    throw EJpegError(Format("JPEG error #%d", Code));
}

std::vector<uint8_t> EncodeRows(const uint8_t* Rows, size_t Stride, int Width, int Height, J_COLOR_SPACE InSpace,
                                int Components, int Quality, bool Progressive)
{
    if (!Rows || Width <= 0 || Height <= 0)
        return {};
    TEncodeCall c{};
    c.Rows = Rows;
    c.Stride = Stride;
    c.Width = static_cast<unsigned>(Width);
    c.Height = static_cast<unsigned>(Height);
    c.InSpace = InSpace;
    c.Components = Components;
    c.Quality = std::clamp(Quality, 1, 100);
    c.Progressive = Progressive;
    const int code = RunCompress(&c);
    if (code != 0) {
        std::free(c.Dest.Buffer);
        RaiseJpegError(code);
    }
    std::vector<uint8_t> out(c.Dest.Buffer, c.Dest.Buffer + c.Dest.Used);
    std::free(c.Dest.Buffer);
    return out;
}

std::vector<uint8_t> EncodeBitmap(const TBitmap& Bitmap, int Quality, bool Progressive)
{
    const QImage& img = Bitmap.Image();
    if (img.isNull() || img.width() <= 0 || img.height() <= 0)
        return {};
    switch (img.format()) {
    case QImage::Format_BGR888:
        return EncodeRows(img.constBits(), static_cast<size_t>(img.bytesPerLine()), img.width(), img.height(),
                          JCS_EXT_BGR, 3, Quality, Progressive);
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return EncodeRows(img.constBits(), static_cast<size_t>(img.bytesPerLine()), img.width(), img.height(),
                          JCS_EXT_BGRX, 4, Quality, Progressive);
    default: {
        const QImage argb = Bitmap.ToARGB();
        return EncodeRows(argb.constBits(), static_cast<size_t>(argb.bytesPerLine()), argb.width(), argb.height(),
                          JCS_EXT_BGRX, 4, Quality, Progressive);
    }
    }
}

void ReadSizes(const std::vector<uint8_t>& Data, int (&Width)[4], int (&Height)[4])
{
    TDecodeCall c{};
    c.Data = Data.data();
    c.Size = static_cast<unsigned long>(Data.size());
    c.HeaderOnly = true;
    const int code = StartDecompress(&c);
    if (code != 0)
        RaiseJpegError(code);
    for (int s = 0; s < 4; ++s) {
        Width[s] = static_cast<int>(c.Width[s]);
        Height[s] = static_cast<int>(c.Height[s]);
    }
}

// How a decode whose rows were read (ending with Code) went.
TJpegDecodeOutcome OutcomeOf(const TDecodeCall& C, int Code)
{
    TJpegDecodeOutcome o;
    o.PixelsStarted = true;
    o.DataEnded = C.Error.DataEnded;
    o.Damaged = Code != 0 || C.Error.Damage != 0;
    o.Problem = Code != 0 ? C.Error.ErrorText : C.Error.DamageText;
    return o;
}

}  // namespace

// A decode that has started (header read, decompressor started) and not yet written its rows.
struct TJpegDecodeState {
    TDecodeCall Call{};
    TJPEGScale Scale = jsFullSize;
    TJPEGPerformance Performance = jpBestQuality;
    bool Grey = false;
    int BytesPerPixel = 4;
    ~TJpegDecodeState() { DestroyDecompress(&Call); }
};

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::Assign(TPersistent* Source)
{
    if (Source == this)
        return;
    FPending.reset();  // it reads the data about to change
    if (Source == nullptr) {
        FData.clear();
        FHeader = {};
        if (FBitmap)
            FBitmap->SetSize(0, 0);
        FBitmapDecoded = false;
        Changed();
        return;
    }
    if (auto* j = dynamic_cast<TJPEGImage*>(Source)) {
        FData = j->FData;
        FHeader = j->FHeader;
        CompressionQuality = j->CompressionQuality;
        ProgressiveEncoding = j->ProgressiveEncoding;
        Grayscale = j->Grayscale;
        PixelFormat = j->PixelFormat;
        FPerformance = j->FPerformance;
        FScale = j->FScale;
        FBitmapDecoded = false;
        if (FData.empty() && j->FBitmap) {
            // Not compressed yet: its pixels are all there is.
            if (!FBitmap)
                FBitmap = std::make_unique<TBitmap>();
            FBitmap->Assign(j->FBitmap.get());
        } else if (FBitmap) {
            FBitmap->SetSize(0, 0);
        }
        Changed();
        return;
    }
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        if (!FBitmap)
            FBitmap = std::make_unique<TBitmap>();
        FBitmap->Assign(b);
        FData.clear();
        FHeader = {};
        FBitmapDecoded = false;
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

const TJPEGImage::THeader& TJPEGImage::ReadHeader() const
{
    if (!FHeader.Valid && !FData.empty()) {
        THeader h;
        ReadSizes(FData, h.Width, h.Height);
        h.Valid = true;
        FHeader = h;
    }
    return FHeader;
}

int TJPEGImage::Width() const
{
    if (!FData.empty())
        return ReadHeader().Width[FScale];
    return FBitmap ? FBitmap->Width() : 0;
}

int TJPEGImage::Height() const
{
    if (!FData.empty())
        return ReadHeader().Height[FScale];
    return FBitmap ? FBitmap->Height() : 0;
}

bool TJPEGImage::Empty() const
{
    // Data is only ever kept with a readable header, and libjpeg refuses zero sizes.
    if (!FData.empty())
        return false;
    return !FBitmap || FBitmap->Empty();
}

void TJPEGImage::SetPerformance(TJPEGPerformance Value)
{
    if (Value == FPerformance)
        return;
    FPerformance = Value;
    DropDecodedBitmap();
    Changed();
}

void TJPEGImage::SetScale(TJPEGScale Value)
{
    if (Value == FScale)
        return;
    FScale = Value;
    DropDecodedBitmap();
    Changed();
}

void TJPEGImage::SetData(std::vector<uint8_t> Data) { TakeOverData(Data); }

std::vector<uint8_t> TJPEGImage::TakeData()
{
    std::vector<uint8_t> data = std::move(FData);
    FData.clear();
    Assign(nullptr);
    return data;
}

void TJPEGImage::TakeOverData(std::vector<uint8_t>& Data)
{
    THeader h;
    if (!Data.empty()) {
        try {
            ReadSizes(Data, h.Width, h.Height);
        } catch (...) {
            // A picture that does not read is not kept, nor is the one before it.
            Assign(nullptr);
            throw;
        }
        h.Valid = true;
    }
    FPending.reset();
    FData = std::move(Data);
    FHeader = h;
    // New data replaces both an old decode and pixels waiting to be compressed.
    if (FBitmap)
        FBitmap->SetSize(0, 0);
    FBitmapDecoded = false;
    Changed();
}

void TJPEGImage::DropDecodedBitmap()
{
    FPending.reset();
    if (FBitmapDecoded && FBitmap)
        FBitmap->SetSize(0, 0);
    FBitmapDecoded = false;
}

bool TJPEGImage::DecodedBitmapCurrent() const
{
    return FBitmap && FBitmapDecoded && FDecodedScale == FScale && FDecodedPerformance == FPerformance &&
           FDecodedGrayscale == Grayscale;
}

bool TJPEGImage::DecodeStarted(int BytesPerPixel) const
{
    return FPending && FPending->Scale == FScale && FPending->Performance == FPerformance &&
           FPending->Grey == Grayscale && FPending->BytesPerPixel == BytesPerPixel;
}

void TJPEGImage::StartDecode(int BytesPerPixel)
{
    FPending.reset();
    FLastDecode = {};
    const THeader& h = ReadHeader();
    auto state = std::make_unique<TJpegDecodeState>();
    TDecodeCall& c = state->Call;
    c.Data = FData.data();
    c.Size = static_cast<unsigned long>(FData.size());
    c.BytesPerPixel = BytesPerPixel;
    c.ScaleDenom = 1u << FScale;
    c.Fast = FPerformance == jpBestSpeed;
    c.Grey = Grayscale;
    c.ExpectWidth = static_cast<unsigned>(h.Width[FScale]);
    c.ExpectHeight = static_cast<unsigned>(h.Height[FScale]);
    c.Stop = &Stop;
    const int code = StartDecompress(&c);
    if (c.Abandoned)
        throw EAbort();
    if (code != 0) {
        FLastDecode.Problem = c.Error.ErrorText;
        RaiseJpegError(code);
    }
    state->Scale = FScale;
    state->Performance = FPerformance;
    state->Grey = Grayscale;
    state->BytesPerPixel = BytesPerPixel;
    FPending = std::move(state);
}

void TJPEGImage::DecodeRows(uint8_t* Rows, size_t Stride, int BytesPerPixel)
{
    if (!DecodeStarted(BytesPerPixel))
        StartDecode(BytesPerPixel);
    std::unique_ptr<TJpegDecodeState> state = std::move(FPending);
    TDecodeCall& c = state->Call;
    c.Rows = Rows;
    c.Stride = Stride;
    const int code = ReadRows(&c);
    FLastDecode = OutcomeOf(c, code);
    // Nobody wants the rest of a picture given up.
    if (c.Abandoned)
        throw EAbort();
    // Rows the data never reached are mid grey, as libjpeg makes up blocks without data.
    for (unsigned y = c.RowsDone; y < c.ExpectHeight; ++y) {
        uint8_t* row = Rows + y * Stride;
        if (BytesPerPixel == 4)
            std::fill_n(reinterpret_cast<uint32_t*>(row), c.ExpectWidth, 0xFF808080u);
        else
            std::memset(row, 0x80, static_cast<size_t>(c.ExpectWidth) * BytesPerPixel);
    }
    if (code != 0)
        RaiseJpegError(code);
}

namespace {

// Where decoded rows of a W x H picture land in a picture turned by quarter turns clockwise.
struct TTurnSink {
    uint32_t* Bits;
    int W, H;
    int Turn;  // 1, 2 or 3
};

// A strip of rows goes into the turned picture a whole cache line at a time: the strip's column x
// becomes a run of up to DecodeBatch neighbouring pixels of one target row.
void TurnRows(void* Context, const unsigned char* Rows, size_t Stride, unsigned First, unsigned Count)
{
    const auto& t = *static_cast<const TTurnSink*>(Context);
    const size_t w = static_cast<size_t>(t.W), h = static_cast<size_t>(t.H);
    const auto row = [&](unsigned i) { return reinterpret_cast<const uint32_t*>(Rows + i * Stride); };
    if (t.Turn == 2) {  // half: (x, y) -> (W - 1 - x, H - 1 - y)
        for (unsigned i = 0; i < Count; ++i)
            std::reverse_copy(row(i), row(i) + w, t.Bits + (h - 1 - (First + i)) * w);
        return;
    }
    for (size_t x = 0; x < w; ++x) {
        if (t.Turn == 1) {  // clockwise: (x, y) -> (H - 1 - y, x) in a picture H wide
            uint32_t* dst = t.Bits + x * h + (h - 1 - First);
            for (unsigned i = 0; i < Count; ++i)
                dst[-static_cast<ptrdiff_t>(i)] = row(i)[x];
        } else {  // counter-clockwise: (x, y) -> (y, W - 1 - x)
            uint32_t* dst = t.Bits + (w - 1 - x) * h + First;
            for (unsigned i = 0; i < Count; ++i)
                dst[i] = row(i)[x];
        }
    }
}

}  // namespace

bool TJPEGImage::DrawTurnedToPixels(uint32_t* Bits, int Turn)
{
    Turn &= 3;
    if (Turn == 0)
        return DrawToPixels(Bits, Width(), Height());
    if (FData.empty() || !Bits || DecodedBitmapCurrent())
        return false;
    if (!DecodeStarted(4))
        StartDecode(4);
    std::unique_ptr<TJpegDecodeState> state = std::move(FPending);
    TDecodeCall& c = state->Call;
    TTurnSink sink{Bits, static_cast<int>(c.ExpectWidth), static_cast<int>(c.ExpectHeight), Turn};
    std::vector<uint8_t> strip(static_cast<size_t>(c.ExpectWidth) * 4 * DecodeBatch);
    c.Rows = strip.data();
    c.Stride = static_cast<size_t>(c.ExpectWidth) * 4;
    c.Sink = TurnRows;
    c.SinkContext = &sink;
    const int code = ReadRows(&c);
    FLastDecode = OutcomeOf(c, code);
    if (c.Abandoned)
        throw EAbort();
    if (c.RowsDone < c.ExpectHeight) {
        std::fill_n(reinterpret_cast<uint32_t*>(strip.data()), strip.size() / 4, 0xFF808080u);
        for (unsigned y = c.RowsDone; y < c.ExpectHeight; y += DecodeBatch)
            TurnRows(&sink, strip.data(), c.Stride, y, std::min(DecodeBatch, c.ExpectHeight - y));
    }
    if (code != 0)
        RaiseJpegError(code);
    return true;
}

void TJPEGImage::PrepareToDraw()
{
    if (FData.empty() || DecodedBitmapCurrent() || DecodeStarted(4))
        return;
    StartDecode(4);
}

void TJPEGImage::DIBNeeded()
{
    if (!FBitmap)
        FBitmap = std::make_unique<TBitmap>();
    if (FData.empty() || DecodedBitmapCurrent())
        return;
    const THeader& h = ReadHeader();
    FBitmapDecoded = false;
    FBitmap->SetSize(0, 0);
    FBitmap->SetPixelFormat(pf24bit);
    FBitmap->SetSize(h.Width[FScale], h.Height[FScale]);
    DecodeRows(FBitmap->ScanLine(0), static_cast<size_t>(FBitmap->Image().bytesPerLine()), 3);
    FBitmapDecoded = true;
    FDecodedScale = FScale;
    FDecodedPerformance = FPerformance;
    FDecodedGrayscale = Grayscale;
}

TBitmap& TJPEGImage::Bitmap()
{
    DIBNeeded();
    return *FBitmap;
}

void TJPEGImage::JPEGNeeded()
{
    if (FData.empty())
        Compress();
}

void TJPEGImage::Compress()
{
    if (!FBitmap && FData.empty())
        return;
    TBitmap& source = Bitmap();
    std::vector<uint8_t> data = EncodeBitmap(source, CompressionQuality, ProgressiveEncoding);
    FPending.reset();
    FData = std::move(data);
    FHeader = {};
    // The pixels just compressed stand for the new data's full-size colour decode.
    FBitmapDecoded = !FData.empty();
    FDecodedScale = jsFullSize;
    FDecodedPerformance = FPerformance;
    FDecodedGrayscale = false;
    if (FBitmapDecoded && !DecodedBitmapCurrent())
        DropDecodedBitmap();
    Changed();
}

void TJPEGImage::Draw(TCanvas& ACanvas, const TRect& Rect)
{
    if (Empty() || !ACanvas.Target())
        return;
    DIBNeeded();
    FBitmap->Draw(ACanvas, Rect);
}

bool TJPEGImage::DrawToPixels(uint32_t* Bits, int W, int H)
{
    if (FData.empty())
        return FBitmap && FBitmap->DrawToPixels(Bits, W, H);
    if (!Bits || W != Width() || H != Height())
        return false;
    if (DecodedBitmapCurrent())
        return FBitmap->DrawToPixels(Bits, W, H);
    DecodeRows(reinterpret_cast<uint8_t*>(Bits), static_cast<size_t>(W) * 4, 4);
    return true;
}

void TJPEGImage::LoadFromStream(TStream& Stream)
{
    const int64_t left = std::max<int64_t>(0, Stream.Size() - Stream.Position());
    if (left > MaxDataSize) {
        Assign(nullptr);
        RaiseJpegError(JERR_IMAGE_TOO_BIG);
    }
    std::vector<uint8_t> data(static_cast<size_t>(left));
    if (left > 0)
        Stream.ReadBuffer(data.data(), left);
    if (data.empty()) {
        // Nothing to read is a failed load, not an empty picture.
        Assign(nullptr);
        RaiseJpegError(JERR_INPUT_EMPTY);
    }
    SetData(std::move(data));
}

void TJPEGImage::SaveToStream(TStream& Stream)
{
    JPEGNeeded();
    if (!FData.empty())
        Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

std::vector<uint8_t> TJPEGImage::EncodePixels(const uint32_t* Bits, int Width, int Height, int Quality,
                                              bool Progressive)
{
    return EncodeRows(reinterpret_cast<const uint8_t*>(Bits), static_cast<size_t>(std::max(Width, 0)) * 4, Width,
                      Height, JCS_EXT_BGRX, 4, Quality, Progressive);
}
