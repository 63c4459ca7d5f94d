// The JPEG graphic over libjpeg (IJG API 62): the compressed data, a header read without decoding,
// decoding at 1/1, 1/2, 1/4 and 1/8 straight into 32-bit rows, and encoding 24-bit RGB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"

// libjpeg's errors: "JPEG error #%d" with the library's message code.
class EJpegError : public EInvalidGraphic { using EInvalidGraphic::EInvalidGraphic; };

// jpBestQuality: floating-point DCT, fancy (triangle) chroma upsampling, block smoothing.
// jpBestSpeed: fast integer DCT, chroma replicated, no block smoothing (djpeg -dct fast -nosmooth).
enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
enum TJPEGPixelFormat { jf24Bit, jf8Bit };

struct TJpegDecodeState;

// How the last decode of a graphic went.
struct TJpegDecodeOutcome {
    // Rows of the target were written (a failure before that left the target alone).
    bool PixelsStarted = false;
    // Data was missing or broken: the rows it should have filled are made up (mid grey where no
    // data was left at all).
    bool Damaged = false;
    // The data ended before the picture did.
    bool DataEnded = false;
    // libjpeg's text of the error or of the first damage warning.
    std::string Problem;
};

class TJPEGImage : public TGraphic {
public:
    // Images of more pixels than this (at full size) are refused before anything is allocated.
    static constexpr int64_t MaxPixels = MaxPlatformBitmapPixels;
    // A progressive file with more scans than this is refused: each scan is a pass over a whole
    // component, so a small crafted file of many empty scans would otherwise keep the decoder busy
    // for minutes (about 20 ms a scan at the pixel cap). Real encoders write about ten.
    static constexpr int MaxScans = 500;
    // libjpeg's own memory for one decode, at most what the largest picture accepted takes as 32-bit
    // pixels. A progressive or multi-scan file keeps the coefficients of the whole picture (two bytes
    // a sample, also for a reduced-scale decode) and asks for them before it reads a scan: without
    // the bound a file of a few hundred bytes could claim 2 GiB. A 4:2:0 file at the cap needs 768 MiB.
    static constexpr long MaxWorkingMemory = MaxPixels * 4;
    // Compressed files larger than this are refused when loaded.
    static constexpr int64_t MaxDataSize = INT64_C(1) << 30;

    TJPEGImage();
    ~TJPEGImage() override;
    std::string ClassName() const override { return "TJPEGImage"; }

    // From another TJPEGImage: its compressed data and settings. From a TBitmap: the pixels to
    // compress on the next save or JPEGNeeded. nullptr empties the graphic.
    void Assign(TPersistent* Source) override;

    // Width and height at the chosen Scale, read from the header without decoding.
    int Width() const override;
    int Height() const override;
    bool Empty() const override;

    int CompressionQuality = 90;  // 1..100; values outside are clamped when compressing
    bool ProgressiveEncoding = false;
    // Decodes to grey (the encoder always writes colour).
    bool Grayscale = false;
    // Kept for the interface: the decoder always delivers true colour, there is no palette mode.
    TJPEGPixelFormat PixelFormat = jf24Bit;
    TJPEGPerformance Performance() const { return FPerformance; }
    void SetPerformance(TJPEGPerformance Value);
    TJPEGScale Scale() const { return FScale; }
    void SetScale(TJPEGScale Value);
    // Asked before each group of rows a decode reads (and between those a progressive file reads
    // before its first row): once it answers true, the decode stops there and raises EAbort,
    // leaving the target as far as it came. Not copied by Assign.
    TDecodeStop Stop;

    // The compressed bytes (empty until loaded or compressed).
    const std::vector<uint8_t>& Data() const { return FData; }
    // Takes compressed bytes; raises EJpegError (and leaves the graphic empty) when their header
    // cannot be read or describes a picture larger than MaxPixels.
    void SetData(std::vector<uint8_t> Data);
    // The same without a copy: the bytes are taken from Data when their header reads; when it does
    // not, EJpegError is raised and Data keeps them.
    void TakeOverData(std::vector<uint8_t>& Data);
    // Hands the compressed bytes back and leaves the graphic empty.
    std::vector<uint8_t> TakeData();

    // Decodes (at the chosen scale and performance) into the platform bitmap, a pf24bit one. The
    // result is kept until the data or a decoding setting changes.
    void DIBNeeded();
    TBitmap& Bitmap();
    // Compresses the held bitmap when there is no compressed data.
    void JPEGNeeded();
    // Compresses the held bitmap (replacing any compressed data); an empty bitmap gives empty data.
    void Compress();

    void Draw(TCanvas& ACanvas, const TRect& Rect) override;
    // Reads the header and starts the decoder (a progressive file is read whole here), raising
    // EJpegError for data that cannot start; the next DrawToPixels goes on from there.
    void PrepareToDraw() override;
    // Decodes straight into $AARRGGBB rows (alpha 255) when Width x Height is this graphic's size.
    // Data that ends early or is corrupt gives a damaged picture (see LastDecode), not an error.
    bool DrawToPixels(uint32_t* Bits, int Width, int Height) override;
    bool FillsOpaque() const override { return true; }
    // The same turned by Turn quarter turns clockwise on the way (1: clockwise, 2: half, 3: counter-
    // clockwise), into a block of the turned size (Height x Width for 1 and 3): a picture turned by
    // its EXIF orientation never needs a second block. False when there is no compressed data.
    bool DrawTurnedToPixels(uint32_t* Bits, int Turn);
    const TJpegDecodeOutcome& LastDecode() const { return FLastDecode; }
    // Takes the rest of the stream as compressed data; raises EJpegError when it is no readable JPEG.
    void LoadFromStream(TStream& Stream) override;
    // Writes the compressed data, compressing the bitmap first when needed.
    void SaveToStream(TStream& Stream) override;

    // Encodes Width x Height pixels of $AARRGGBB rows (alpha ignored): baseline, floating-point DCT,
    // JFIF 1.01 header, 4:2:0. An empty picture gives an empty result.
    static std::vector<uint8_t> EncodePixels(const uint32_t* Bits, int Width, int Height, int Quality,
                                             bool Progressive = false);

private:
    // Output sizes at the four scales, read once per data.
    struct THeader {
        bool Valid = false;
        int Width[4] = {};
        int Height[4] = {};
    };
    const THeader& ReadHeader() const;
    // Decodes the data at the current settings into Height rows of Stride bytes starting at Rows,
    // 4 bytes per pixel (B, G, R, 255) or 3 (B, G, R), going on from a started decode.
    void DecodeRows(uint8_t* Rows, size_t Stride, int BytesPerPixel);
    void StartDecode(int BytesPerPixel);
    bool DecodeStarted(int BytesPerPixel) const;
    void DropDecodedBitmap();
    bool DecodedBitmapCurrent() const;

    std::vector<uint8_t> FData;
    // Without data: the pixels to compress. With data: the decoded picture when FBitmapDecoded.
    std::unique_ptr<TBitmap> FBitmap;
    TJPEGPerformance FPerformance = jpBestQuality;
    TJPEGScale FScale = jsFullSize;
    mutable THeader FHeader;
    bool FBitmapDecoded = false;
    TJPEGScale FDecodedScale = jsFullSize;
    TJPEGPerformance FDecodedPerformance = jpBestQuality;
    bool FDecodedGrayscale = false;
    std::unique_ptr<TJpegDecodeState> FPending;
    TJpegDecodeOutcome FLastDecode;
};

// A JPEG graphic seen turned by quarter turns clockwise: what a bitmap assigned from it receives is
// the turned picture, decoded straight into place.
class TTurnedJpeg : public TGraphic {
public:
    TTurnedJpeg(TJPEGImage& Jpeg, int Turn) : FJpeg(Jpeg), FTurn(Turn & 3) {}
    std::string ClassName() const override { return "TTurnedJpeg"; }
    int Width() const override { return FTurn % 2 ? FJpeg.Height() : FJpeg.Width(); }
    int Height() const override { return FTurn % 2 ? FJpeg.Width() : FJpeg.Height(); }
    bool Empty() const override { return FJpeg.Empty(); }
    void Draw(TCanvas&, const TRect&) override {}
    void PrepareToDraw() override { FJpeg.PrepareToDraw(); }
    bool DrawToPixels(uint32_t* Bits, int W, int H) override
    {
        return W == Width() && H == Height() && FJpeg.DrawTurnedToPixels(Bits, FTurn);
    }
    bool FillsOpaque() const override { return true; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}

private:
    TJPEGImage& FJpeg;
    int FTurn;
};
