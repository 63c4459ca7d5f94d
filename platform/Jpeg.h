// The JPEG graphic over libjpeg (IJG API 62): the compressed data, a header read without decoding,
// decoding at 1/1, 1/2, 1/4 and 1/8 straight into 32-bit rows, and encoding 24-bit RGB.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Graphics.h"

// libjpeg's errors: "JPEG error #%d" with the library's message code.
class EJpegError : public EInvalidGraphic { using EInvalidGraphic::EInvalidGraphic; };

enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
enum TJPEGPixelFormat { jf24Bit, jf8Bit };

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;
    std::string ClassName() const override { return "TJPEGImage"; }

    // From another TJPEGImage: its compressed data and settings. From a TBitmap: the pixels to
    // compress on the next save or JPEGNeeded.
    void Assign(TPersistent* Source) override;

    // Width and height at the chosen Scale, read from the header without decoding.
    int Width() const override;
    int Height() const override;
    bool Empty() const override;

    int CompressionQuality = 90;  // 1..100
    bool ProgressiveEncoding = false;
    bool Grayscale = false;
    TJPEGPixelFormat PixelFormat = jf24Bit;
    TJPEGPerformance Performance() const { return FPerformance; }
    void SetPerformance(TJPEGPerformance Value);
    TJPEGScale Scale() const { return FScale; }
    void SetScale(TJPEGScale Value);

    // The compressed bytes (empty until loaded or compressed).
    const std::vector<uint8_t>& Data() const { return FData; }
    void SetData(std::vector<uint8_t> Data);

    // Decodes (at the chosen scale and performance) into the platform bitmap.
    void DIBNeeded();
    TBitmap& Bitmap();
    // Compresses the held bitmap when there is no compressed data.
    void JPEGNeeded();
    void Compress();

    void Draw(TCanvas& ACanvas, const TRect& Rect) override;
    // Decodes straight into $AARRGGBB rows (alpha 255) when Width x Height is this graphic's size.
    bool DrawToPixels(uint32_t* Bits, int Width, int Height) override;
    void LoadFromStream(TStream& Stream) override;
    // Writes the compressed data, compressing the bitmap first when needed.
    void SaveToStream(TStream& Stream) override;

    // Encodes Width x Height pixels of $AARRGGBB rows (alpha ignored): baseline, floating-point DCT,
    // JFIF 1.01 header. An empty picture gives an empty result.
    static std::vector<uint8_t> EncodePixels(const uint32_t* Bits, int Width, int Height, int Quality,
                                             bool Progressive = false);

private:
    struct THeader;
    void ReadHeader() const;
    std::vector<uint8_t> FData;
    std::unique_ptr<TBitmap> FBitmap;
    TJPEGPerformance FPerformance = jpBestQuality;
    TJPEGScale FScale = jsFullSize;
    mutable bool FHeaderRead = false;
    mutable int FFullWidth = 0;
    mutable int FFullHeight = 0;
    mutable int FScaledWidth = 0;
    mutable int FScaledHeight = 0;
    bool FBitmapDecoded = false;
};
