// The platform's drawing vocabulary over Qt: fonts, pens, brushes, the canvas that draws with
// QPainter straight onto a block of 32-bit pixels, the abstract graphic, the platform bitmap and
// the picture container with its format registry.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Types.h"

// Text of the program is 8-bit; shown as UTF-8 when it is valid UTF-8, otherwise as Latin-1.
QString ToQString(const std::string& Text);
std::string FromQString(const QString& Text);

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = int;

class TFont : public TPersistent {
public:
    TFont();
    std::string ClassName() const override { return "TFont"; }
    void Assign(TPersistent* Source) override;

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    // Points at 96 pixels per inch; Height is the negative pixel height of the characters.
    int Size() const;
    void SetSize(int Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    // Escapement in tenths of a degree, counter-clockwise.
    int Orientation() const { return FOrientation; }
    void SetOrientation(int Value);

    // The Qt font for this description; families the machine lacks fall back to its own fonts.
    QFont ToQFont() const;
    TNotifyEvent OnChange;

private:
    void Changed();
    std::string FName = "MS Sans Serif";
    int FHeight = -11;
    TFontStyles FStyle = 0;
    TColor FColor = clWindowText;
    int FOrientation = 0;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmXor };

class TPen : public TPersistent {
public:
    std::string ClassName() const override { return "TPen"; }
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
};

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

class TBrush : public TPersistent {
public:
    std::string ClassName() const override { return "TBrush"; }
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

class TGraphic;

// Asked by a decoder that reads its picture by rows, before each row, whether to stop: once it
// answers true the decode ends there, raising EAbort, and what it decoded into is left as it stands
// (a picture nobody wants any more). It runs on the decoding thread and must not raise.
using TDecodeStop = std::function<bool()>;

// Draws on a QImage that it does not own (a bitmap's own pixels). Without a target it draws
// nothing but still measures text with its font.
class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;
    std::string ClassName() const override { return "TCanvas"; }

    void SetTarget(QImage* Target) { FTarget = Target; }
    QImage* Target() const { return FTarget; }
    bool HandleAllocated() const { return FTarget != nullptr; }

    TFont& Font() { return *FFont; }
    TPen& Pen() { return *FPen; }
    TBrush& Brush() { return *FBrush; }
    TPoint PenPos;

    void MoveTo(int X, int Y) { PenPos = {X, Y}; }
    void LineTo(int X, int Y);
    void Rectangle(int X1, int Y1, int X2, int Y2);
    void Ellipse(int X1, int Y1, int X2, int Y2);
    void FillRect(const TRect& Rect);
    void FrameRect(const TRect& Rect);
    // Text with its top-left corner at (X, Y), as the platform places it.
    void TextOut(int X, int Y, const std::string& Text);
    void TextRect(const TRect& Rect, int X, int Y, const std::string& Text);
    int TextWidth(const std::string& Text) const;
    int TextHeight(const std::string& Text) const;
    TPoint TextExtent(const std::string& Text) const;
    void Draw(int X, int Y, TGraphic* Graphic);
    void StretchDraw(const TRect& Rect, TGraphic* Graphic);
    // Copies Source's Src rectangle onto Dest, scaled, replacing the pixels.
    void CopyRect(const TRect& Dest, TCanvas& Source, const TRect& Src);
    uint32_t PixelRGB(int X, int Y) const;  // $00BBGGRR, as the platform answers
    void SetPixelRGB(int X, int Y, TColor Color);

    // Fired after every drawing call.
    TNotifyEvent OnChange;
    void Changed();

private:
    QImage* FTarget = nullptr;
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<TPen> FPen;
    std::unique_ptr<TBrush> FBrush;
};

// The abstract graphic of the platform's picture family.
class TGraphic : public TPersistent {
public:
    std::string ClassName() const override { return "TGraphic"; }
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const { return Width() == 0 || Height() == 0; }
    virtual void SetWidth(int) {}
    virtual void SetHeight(int) {}
    // Draws the picture scaled into Rect of the canvas.
    virtual void Draw(TCanvas& ACanvas, const TRect& Rect) = 0;
    // The fast road into a block of 32-bit pixels ($AARRGGBB, rows of Width pixels, Width x Height
    // big): a graphic that can fill it directly, at exactly that size, does so and answers True;
    // the caller otherwise draws through a canvas.
    virtual bool DrawToPixels(uint32_t* Bits, int Width, int Height) { return false; }
    // Work that may fail before any target pixel changes (a decoder's start), so that a caller can
    // keep its old picture when it does.
    virtual void PrepareToDraw() {}
    // DrawToPixels writes every pixel, opaque: the target needs neither clearing nor an alpha pass.
    virtual bool FillsOpaque() const { return false; }

    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
    virtual void LoadFromFile(const std::string& FileName);
    // Saved through the atomic writer.
    virtual void SaveToFile(const std::string& FileName);

    bool Transparent = false;
    TNotifyEvent OnChange;

protected:
    void Changed()
    {
        if (OnChange)
            OnChange(this);
    }
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TBitmapHandleType { bmDIB, bmDDB };

// The platform bitmap: a QImage with the Windows pixel formats. Rows of pf24bit are blue, green,
// red; of pf32bit blue, green, red, alpha; pf8bit, pf4bit and pf1bit hold palette indices (pf4bit
// keeps one index per byte, since Qt has no 4-bit format).
// A bitmap of more pixels than this is refused instead of trying to allocate it (1 GiB of 32-bit
// pixels). The decoders and the 32-bit bitmap keep to the same cap, so a picture that one of them
// accepts can always be shown.
constexpr int64_t MaxPlatformBitmapPixels = INT64_C(1) << 28;

class TBitmap : public TGraphic {
public:
    TBitmap();
    ~TBitmap() override;
    std::string ClassName() const override { return "TBitmap"; }
    void Assign(TPersistent* Source) override;

    int Width() const override { return FImage.width(); }
    int Height() const override { return FImage.height(); }
    void SetWidth(int Value) override { SetSize(Value, Height()); }
    void SetHeight(int Value) override { SetSize(Width(), Value); }
    void SetSize(int NewWidth, int NewHeight);
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    void SetPixelFormat(TPixelFormat Value);
    TBitmapHandleType HandleType = bmDIB;

    // The palette of indexed formats as $00RRGGBB entries.
    std::vector<uint32_t> Palette() const;
    void SetPalette(const std::vector<uint32_t>& Entries);
    uint8_t* ScanLine(int Row);

    // The canvas draws on 24- and 32-bit bitmaps; indexed bitmaps are first widened to pf24bit.
    TCanvas& Canvas();
    TColor TransparentColor = clDefault;

    void Draw(TCanvas& ACanvas, const TRect& Rect) override;
    bool DrawToPixels(uint32_t* Bits, int Width, int Height) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;

    // The pixels as a QImage in a drawable format ($AARRGGBB; alpha 255 unless pf32bit).
    QImage ToARGB() const;
    const QImage& Image() const { return FImage; }
    // Takes over a QImage of any format; the pixel format follows it.
    void SetImage(const QImage& Image);

private:
    QImage FImage;
    TPixelFormat FPixelFormat = pfDevice;
    std::unique_ptr<TCanvas> FCanvas;
};

// Icons and other pictures that Qt reads; shown as they are, never written.
class TIcon : public TGraphic {
public:
    std::string ClassName() const override { return "TIcon"; }
    int Width() const override { return FImage.width(); }
    int Height() const override { return FImage.height(); }
    void Draw(TCanvas& ACanvas, const TRect& Rect) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;

private:
    QImage FImage;
};

// The picture container: loads a file through the picture-format registry, chosen by extension.
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;
    std::string ClassName() const override { return "TPicture"; }

    TGraphic* Graphic() const { return FGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> Value) { FGraphic = std::move(Value); }
    // The graphic as a platform bitmap; any other graphic is replaced by an empty one.
    TBitmap* Bitmap();
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // Raises EInvalidGraphic "Unknown picture file extension (.%s)" for an unregistered extension.
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);

    // The process-wide registry: extension (compared without regard to case) to class.
    static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                   TGraphicFactory Factory);
    static void UnregisterFileFormat(const std::string& Extension);
    static bool IsRegistered(const std::string& Extension);
    static std::string FormatDescription(const std::string& Extension);
    // A new graphic of the class registered for the extension (without its dot), or nullptr.
    static std::unique_ptr<TGraphic> CreateGraphicFor(const std::string& Extension);
    static std::vector<std::string> RegisteredExtensions();

private:
    std::unique_ptr<TGraphic> FGraphic;
};

// Registers the platform's own formats: "bmp", "ico", "jpg" and "jpeg".
void RegisterPlatformPictureFormats();

// BMP files: 32-bit files keep their fourth byte; other depths are read by Qt.
QImage ReadBmpImage(const std::vector<uint8_t>& Data, TPixelFormat& Format);
// The picture size a BMP file's header announces, read without its pixels; false when the file
// does not start with a BMP header of a size the reader takes. EFOpenError when it cannot be opened.
bool ReadBmpSize(const std::string& FileName, int& Width, int& Height);
std::vector<uint8_t> WriteBmpImage(const QImage& Image, TPixelFormat Format);
