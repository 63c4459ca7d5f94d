// Fonts, the canvas, the platform bitmap and icons.
#include "Graphics.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QBuffer>
#include <QPainter>
#include <QStringDecoder>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "Files.h"

QString ToQString(const std::string& Text)
{
    // Stateless decoding of the whole string first, so that the common case of valid UTF-8 costs
    // one pass.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(QByteArrayView(Text.data(), static_cast<qsizetype>(Text.size())));
    if (!utf8.hasError())
        return s;
    // Mixed text (a name in an old encoding inside the system's own UTF-8 words): every valid
    // UTF-8 sequence stays one character, every other byte is read as Latin-1.
    s.clear();
    s.reserve(static_cast<qsizetype>(Text.size()));
    const auto* b = reinterpret_cast<const unsigned char*>(Text.data());
    const size_t n = Text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        size_t len = 0;
        // The lead byte gives the sequence length. Bytes 0x80 to 0xC1 and 0xF5 to 0xFF leave len
        // at zero and are never valid leads.
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4;
        // A sequence cut off by the end of the text is invalid. For example, the Latin-1 "é"
        // (0xE9) alone at the end gives len 3 but no continuation bytes, so it becomes U+00E9.
        bool valid = len > 0 && i + len <= n;
        for (size_t k = 1; valid && k < len; ++k)
            valid = (b[i + k] & 0xC0) == 0x80;
        if (valid && len >= 3) {
            const unsigned char c1 = b[i + 1];
            // Overlong forms, surrogates and code points above U+10FFFF are not characters.
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
                (c == 0xF4 && c1 >= 0x90))
                valid = false;
        }
        if (valid) {
            s += QString::fromUtf8(Text.data() + i, static_cast<qsizetype>(len));
            i += len;
        } else {
            // Latin-1 maps each byte straight to the code point of the same value.
            s += QChar(static_cast<char16_t>(c));
            ++i;
        }
    }
    return s;
}

std::string FromQString(const QString& Text)
{
    const QByteArray b = Text.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// ---- TFont ----

TFont::TFont() = default;

void TFont::Assign(TPersistent* Source)
{
    // Only a TFont copies field by field and fires a single change. Any other source goes to the
    // base class.
    if (auto* f = dynamic_cast<TFont*>(Source)) {
        FName = f->FName;
        FHeight = f->FHeight;
        FStyle = f->FStyle;
        FColor = f->FColor;
        FOrientation = f->FOrientation;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

void TFont::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TFont::SetName(const std::string& Value)
{
    // An empty name is ignored, so a font always keeps some family name.
    if (Value != FName && !Value.empty()) {
        FName = Value;
        Changed();
    }
}

int TFont::Size() const
{
    // Converts the pixel height at 96 dpi to points: the default FHeight of -11 gives
    // -Round(-8.25), which is 8 points.
    return static_cast<int>(-Round(FHeight * 72.0 / 96.0));
}

void TFont::SetSize(int Value)
{
    // The inverse of Size: 8 points gives -Round(10.67), which is -11, a negative height meaning
    // the character height without internal leading.
    SetHeight(static_cast<int>(-Round(Value * 96.0 / 72.0)));
}

void TFont::SetHeight(int Value)
{
    if (Value != FHeight) {
        FHeight = Value;
        Changed();
    }
}

void TFont::SetStyle(TFontStyles Value)
{
    if (Value != FStyle) {
        FStyle = Value;
        Changed();
    }
}

void TFont::SetColor(TColor Value)
{
    if (Value != FColor) {
        FColor = Value;
        Changed();
    }
}

void TFont::SetOrientation(int Value)
{
    if (Value != FOrientation) {
        FOrientation = Value;
        Changed();
    }
}

namespace {

// The font for a name, a height and a style, as ToQFont builds it.
QFont BuildQFont(const std::string& FName, int FHeight, TFontStyles FStyle)
{
    static const char* const proportional[] = {"MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "Arial",
                                               "Verdana", "System", "Default", "Segoe UI", "MS Shell Dlg"};
    static const char* const fixed[] = {"Courier", "Courier New", "Terminal", "Fixedsys", "Lucida Console"};
    QString family = ToQString(FName);
    // For a family the machine lacks, known fixed-pitch names map to the system's fixed font and
    // known proportional names to DejaVu Sans. Anything else, or a fallback that is also missing,
    // gets the general system font.
    if (!QFontDatabase::hasFamily(family)) {
        QString fallback;
        for (const char* f : fixed)
            if (SameText(FName, f))
                fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        if (fallback.isEmpty()) {
            for (const char* f : proportional)
                if (SameText(FName, f))
                    fallback = QStringLiteral("DejaVu Sans");
        }
        if (fallback.isEmpty() || !QFontDatabase::hasFamily(fallback))
            fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        family = fallback;
    }
    QFont font(family);
    // Qt takes only positive pixel sizes, so both signs use the magnitude and zero becomes 1. A
    // positive height is then refitted below.
    font.setPixelSize(std::max(1, std::abs(FHeight)));
    font.setBold(FStyle & fsBold);
    font.setItalic(FStyle & fsItalic);
    font.setUnderline(FStyle & fsUnderline);
    font.setStrikeOut(FStyle & fsStrikeOut);
    // Antialiasing is turned off so text pixels are hard-edged, as in the platform's own
    // rendering.
    font.setStyleStrategy(QFont::NoAntialias);
    // A positive height is the whole character cell, descenders included: the characters shrink
    // until ascent and descent fit, so text drawn into a cell of that height is never cut.
    if (FHeight > 1) {
        // Counts down from the requested cell height, capped at 4096, and stops at the first size
        // whose full line height fits. For example, FHeight 16 may settle at pixel size 13 if the
        // font's ascent plus descent at 14 exceeds 16.
        for (int size = std::min(FHeight, 4096); size > 1; --size) {
            font.setPixelSize(size);
            if (QFontMetrics(font).height() <= FHeight)
                break;
        }
    }
    return font;
}

}  // namespace

QFont TFont::ToQFont() const
{
    // Resolving a family asks fontconfig and a cell height measures the font at several sizes, and
    // the skinned menus measure every item again whenever the window is enabled or disabled: the
    // answers are kept (a handful of fonts in all; the cache starts over if it ever grows large).
    using TKey = std::tuple<std::string, int, TFontStyles>;
    // Never destroyed: fonts must not outlive the application object in static destruction.
    static std::mutex lock;
    static auto* built = new std::map<TKey, QFont>;
    // Colour and orientation are not part of the key because the QFont does not carry them:
    // callers set the pen colour themselves.
    TKey key{FName, FHeight, FStyle};
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto it = built->find(key);
        if (it != built->end())
            return it->second;
    }
    // Built outside the lock so that slow font lookups do not block other threads. Two threads may
    // build the same font, and emplace then keeps whichever entry arrived first.
    QFont font = BuildQFont(FName, FHeight, FStyle);
    std::lock_guard<std::mutex> hold(lock);
    // Clearing everything at 256 entries bounds memory without any eviction bookkeeping.
    if (built->size() >= 256)
        built->clear();
    built->emplace(std::move(key), font);
    return font;
}

// ---- TCanvas ----

namespace {

QColor ToQColor(TColor Color)
{
    const uint32_t v = ColorToRGB(Color);
    // ColorToRGB gives $00BBGGRR, with red in the low byte, so the bytes are taken in that order.
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// TRect is right and bottom exclusive, so width and height are the plain differences.
QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }

}  // namespace

TCanvas::TCanvas() : FFont(std::make_unique<TFont>()), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {}

TCanvas::~TCanvas() = default;

void TCanvas::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TCanvas::LineTo(int X, int Y)
{
    // With psClear, or with no target, nothing is drawn but the pen still moves and OnChange still
    // fires.
    if (FTarget && FPen->Style != psClear) {
        if (FPen->Width <= 1) {
            // A one-pixel pen draws as the platform does: Bresenham, the end point left out.
            int x0 = PenPos.X, y0 = PenPos.Y;
            const int dx = std::abs(X - x0), sx = x0 < X ? 1 : -1;
            const int dy = -std::abs(Y - y0), sy = y0 < Y ? 1 : -1;
            int err = dx + dy;
            const QRgb c = ToQColor(FPen->Color).rgb();
            // Error-term Bresenham: from (0,0) to (3,1), dx is 3, dy is -1 and err starts at 2. It
            // visits (0,0), (1,0) and (2,1), then stops on reaching (3,1) without plotting it.
            while (!(x0 == X && y0 == Y)) {
                if (FTarget->valid(x0, y0)) {
                    // pmNot inverts the RGB bits and pmXor flips them with the pen colour; both
                    // force alpha to opaque. pmNop leaves the pixel alone, and every other mode
                    // writes the pen colour.
                    if (FPen->Mode == pmNot || FPen->Mode == pmXor)
                        FTarget->setPixel(x0, y0, (FTarget->pixel(x0, y0) ^ (FPen->Mode == pmNot ? 0xFFFFFF : (c & 0xFFFFFF))) | 0xFF000000);
                    else if (FPen->Mode != pmNop)
                        FTarget->setPixel(x0, y0, c);
                }
                const int e2 = 2 * err;
                // The two tests are not exclusive, so a diagonal step moves both x and y.
                if (e2 >= dy) { err += dy; x0 += sx; }
                if (e2 <= dx) { err += dx; y0 += sy; }
            }
        } else {
            // Wider pens go through QPainter, ignoring Mode and Style other than psClear.
            QPainter p(FTarget);
            p.setPen(QPen(ToQColor(FPen->Color), FPen->Width));
            p.drawLine(PenPos.X, PenPos.Y, X, Y);
        }
    }
    PenPos = {X, Y};
    Changed();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2)
{
    if (FTarget) {
        QPainter p(FTarget);
        const QRect r(X1, Y1, X2 - X1, Y2 - Y1);
        if (FBrush->Style != bsClear)
            p.fillRect(r, ToQColor(FBrush->Color));
        if (FPen->Style != psClear && r.width() > 0 && r.height() > 0) {
            p.setPen(QPen(ToQColor(FPen->Color), 0));
            // A width-0 cosmetic pen outlines w+1 pixels, so the size is reduced by one to keep
            // the frame inside the exclusive X2 and Y2. Rectangle(0,0,4,3) frames columns 0 to 3
            // and rows 0 to 2.
            p.drawRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
        }
    }
    Changed();
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2)
{
    if (FTarget) {
        QPainter p(FTarget);
        p.setPen(FPen->Style == psClear ? QPen(Qt::NoPen) : QPen(ToQColor(FPen->Color), 0));
        p.setBrush(FBrush->Style == bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(FBrush->Color)));
        // The same one-pixel reduction keeps the ellipse within the exclusive right and bottom
        // edges.
        p.drawEllipse(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
    }
    Changed();
}

void TCanvas::FillRect(const TRect& Rect)
{
    if (FTarget && FBrush->Style != bsClear) {
        QPainter p(FTarget);
        p.fillRect(ToQRect(Rect), ToQColor(FBrush->Color));
    }
    Changed();
}

void TCanvas::FrameRect(const TRect& Rect)
{
    // The frame is drawn with the brush colour, not the pen, as four one-pixel strips along the
    // inside of Rect. An empty or inverted rectangle draws nothing.
    if (FTarget && Rect.Right > Rect.Left && Rect.Bottom > Rect.Top) {
        QPainter p(FTarget);
        const QColor c = ToQColor(FBrush->Color);
        p.fillRect(QRect(Rect.Left, Rect.Top, Rect.Width(), 1), c);
        p.fillRect(QRect(Rect.Left, Rect.Bottom - 1, Rect.Width(), 1), c);
        p.fillRect(QRect(Rect.Left, Rect.Top, 1, Rect.Height()), c);
        p.fillRect(QRect(Rect.Right - 1, Rect.Top, 1, Rect.Height()), c);
    }
    Changed();
}

void TCanvas::TextOut(int X, int Y, const std::string& Text)
{
    if (FTarget) {
        QPainter p(FTarget);
        const QFont font = FFont->ToQFont();
        p.setFont(font);
        const QString s = ToQString(Text);
        const QFontMetrics fm(font);
        // The background box is exactly the text's advance wide and one line high, filled only
        // when the brush is not clear.
        const QRect box(X, Y, fm.horizontalAdvance(s), fm.height());
        if (FBrush->Style != bsClear)
            p.fillRect(box, ToQColor(FBrush->Color));
        p.setPen(ToQColor(FFont->Color()));
        // The layout rectangle gets one widest character of slack beyond the advance, and at least
        // one pixel for empty text.
        p.drawText(QRect(X, Y, std::max(box.width(), 1) + fm.maxWidth(), box.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
    }
    // The pen ends just after the text even without a target, since TextWidth measures through the
    // font alone.
    PenPos = {X + TextWidth(Text), Y};
    Changed();
}

void TCanvas::TextRect(const TRect& Rect, int X, int Y, const std::string& Text)
{
    if (FTarget) {
        QPainter p(FTarget);
        // Both the background and the text are clipped to Rect, while the text itself starts at
        // (X, Y), which may lie outside it.
        p.setClipRect(ToQRect(Rect));
        const QFont font = FFont->ToQFont();
        p.setFont(font);
        if (FBrush->Style != bsClear)
            p.fillRect(ToQRect(Rect), ToQColor(FBrush->Color));
        p.setPen(ToQColor(FFont->Color()));
        const QFontMetrics fm(font);
        const QString s = ToQString(Text);
        p.drawText(QRect(X, Y, fm.horizontalAdvance(s) + fm.maxWidth(), fm.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
    }
    Changed();
}

int TCanvas::TextWidth(const std::string& Text) const { return TextExtent(Text).X; }

int TCanvas::TextHeight(const std::string& Text) const { return TextExtent(Text).Y; }

TPoint TCanvas::TextExtent(const std::string& Text) const
{
    const QFontMetrics fm(FFont->ToQFont());
    return {fm.horizontalAdvance(ToQString(Text)), fm.height()};
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic)
{
    // Draw uses the graphic's own size, while StretchDraw below scales to the given rectangle.
    // Empty graphics are skipped and fire no change.
    if (Graphic && !Graphic->Empty())
        Graphic->Draw(*this, TRect{X, Y, X + Graphic->Width(), Y + Graphic->Height()});
}

void TCanvas::StretchDraw(const TRect& Rect, TGraphic* Graphic)
{
    if (Graphic && !Graphic->Empty())
        Graphic->Draw(*this, Rect);
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas& Source, const TRect& Src)
{
    if (FTarget && Source.FTarget) {
        // Copy first: source and destination may be the same image.
        const QImage src = Source.FTarget->copy(ToQRect(Src));
        QPainter p(FTarget);
        // Source composition overwrites destination pixels, alpha included, instead of blending.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(ToQRect(Dest), src);
    }
    Changed();
}

uint32_t TCanvas::PixelRGB(int X, int Y) const
{
    if (!FTarget || !FTarget->valid(X, Y))
        return 0xFFFFFFFFu;
    const QRgb c = FTarget->pixel(X, Y);
    // Repacks Qt's $AARRGGBB into $00BBGGRR, dropping alpha.
    return static_cast<uint32_t>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16));
}

void TCanvas::SetPixelRGB(int X, int Y, TColor Color)
{
    if (FTarget && FTarget->valid(X, Y)) {
        FTarget->setPixel(X, Y, ToQColor(Color).rgb());
        Changed();
    }
}

// ---- TGraphic ----

void TGraphic::LoadFromFile(const std::string& FileName)
{
    // Loading reads straight from the file, while SaveToFile below first builds the whole image in
    // memory and then writes it out through the stream.
    TFileStream stream(FileName);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& FileName)
{
    TMemoryStream stream;
    SaveToStream(stream);
    stream.SaveToFile(FileName);
}

// ---- TBitmap ----

namespace {

QImage::Format QtFormatOf(TPixelFormat Format)
{
    switch (Format) {
    // Qt has no 4-bit format, so pf4bit shares Indexed8 and uses only 16 palette entries. pfDevice
    // and pfCustom fall to RGB32.
    case pf1bit: return QImage::Format_Mono;
    case pf4bit:
    case pf8bit: return QImage::Format_Indexed8;
    case pf15bit: return QImage::Format_RGB555;
    case pf16bit: return QImage::Format_RGB16;
    case pf24bit: return QImage::Format_BGR888;
    case pf32bit: return QImage::Format_ARGB32;
    default: return QImage::Format_RGB32;
    }
}

}  // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::Assign(TPersistent* Source)
{
    // A null source empties the bitmap.
    if (Source == nullptr) {
        SetImage(QImage());
        return;
    }
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        FPixelFormat = b->FPixelFormat;
        // copy() forces a deep copy, so drawing on one bitmap never shows through in the other.
        FImage = b->FImage.copy();
        TransparentColor = b->TransparentColor;
        Transparent = b->Transparent;
        // FImage was replaced, so an existing canvas must be pointed at the new pixels.
        if (FCanvas)
            FCanvas->SetTarget(&FImage);
        Changed();
        return;
    }
    if (auto* g = dynamic_cast<TGraphic*>(Source)) {
        // Any other graphic is rendered into a fresh 24-bit bitmap of its size.
        SetPixelFormat(pf24bit);
        SetSize(g->Width(), g->Height());
        if (!g->Empty()) {
            g->Draw(Canvas(), TRect{0, 0, g->Width(), g->Height()});
        }
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

void TBitmap::SetSize(int NewWidth, int NewHeight)
{
    // Negative sizes clamp to zero, and a zero dimension leaves a null image.
    NewWidth = std::max(0, NewWidth);
    NewHeight = std::max(0, NewHeight);
    if (NewWidth == Width() && NewHeight == Height() && !FImage.isNull())
        return;
    // The 64-bit product avoids int overflow, so for example 70000 by 70000 is refused instead of
    // wrapping.
    if (static_cast<int64_t>(NewWidth) * NewHeight > MaxPlatformBitmapPixels)
        throw EOutOfMemory("Out of system resources");
    const TPixelFormat fmt = FPixelFormat;
    QImage img;
    if (NewWidth > 0 && NewHeight > 0) {
        img = QImage(NewWidth, NewHeight, QtFormatOf(fmt));
        if (img.isNull())
            throw EOutOfMemory("Out of system resources");
        if (img.format() == QImage::Format_Indexed8 || img.format() == QImage::Format_Mono) {
            // Indexed bitmaps keep their old palette. Otherwise mono gets black and white, and
            // pf4bit gets 16 greys in steps of 17 (0, 17 ... 255); pf8bit gets 256.
            if (!FImage.colorTable().isEmpty())
                img.setColorTable(FImage.colorTable());
            else if (img.format() == QImage::Format_Mono)
                img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            else {
                QList<QRgb> grey;
                for (int i = 0; i < (fmt == pf4bit ? 16 : 256); ++i) {
                    const int v = fmt == pf4bit ? i * 17 : i;
                    grey.push_back(qRgb(v, v, v));
                }
                img.setColorTable(grey);
            }
        }
        // New areas start at zero: index 0 for palettes, and black (transparent for ARGB32) for
        // direct formats.
        img.fill(0);
        // Keep what fits of the old picture, as the platform does on a resize.
        if (!FImage.isNull() && FImage.format() == img.format()) {
            const int w = std::min(Width(), NewWidth), h = std::min(Height(), NewHeight);
            const int bytes = std::min(FImage.bytesPerLine(), img.bytesPerLine());
            for (int y = 0; y < h; ++y)
                std::memcpy(img.scanLine(y), FImage.constScanLine(y),
                            static_cast<size_t>(std::min<qsizetype>(bytes, (static_cast<qsizetype>(w) * img.depth() + 7) / 8)));
        }
    }
    FImage = img;
    FPixelFormat = fmt;
    if (FCanvas)
        FCanvas->SetTarget(FImage.isNull() ? nullptr : &FImage);
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value)
{
    if (Value == FPixelFormat)
        return;
    const TPixelFormat old = FPixelFormat;
    FPixelFormat = Value;
    // With no pixels yet, only the format is recorded, and the next SetSize uses it.
    if (FImage.isNull())
        return;
    // Threshold dithering keeps colour reduction deterministic instead of adding noise patterns.
    QImage converted = FImage.convertToFormat(QtFormatOf(Value), Qt::ThresholdDither | Qt::AvoidDither);
    if (Value == pf32bit && old != pf32bit) {
        // Widened pixels are opaque.
        for (int y = 0; y < converted.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(converted.scanLine(y));
            for (int x = 0; x < converted.width(); ++x)
                row[x] |= 0xFF000000u;
        }
    }
    FImage = converted;
    if (FCanvas)
        FCanvas->SetTarget(&FImage);
    Changed();
}

std::vector<uint32_t> TBitmap::Palette() const
{
    std::vector<uint32_t> out;
    for (QRgb c : FImage.colorTable())
        out.push_back(c & 0xFFFFFFu);
    return out;
}

void TBitmap::SetPalette(const std::vector<uint32_t>& Entries)
{
    QList<QRgb> table;
    for (uint32_t e : Entries)
        table.push_back(0xFF000000u | (e & 0xFFFFFFu));
    // Unlike the other setters, this does not fire OnChange.
    FImage.setColorTable(table);
}

uint8_t* TBitmap::ScanLine(int Row)
{
    // Indices outside 0 to Height-1 raise instead of handing out a pointer past the pixels.
    if (Row < 0 || Row >= Height())
        throw ERangeError(Format("Scan line index out of range"));
    return FImage.scanLine(Row);
}

TCanvas& TBitmap::Canvas()
{
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>();
        // Drawing on the canvas reports a change of the bitmap itself.
        FCanvas->OnChange = [this](TObject*) { Changed(); };
    }
    // QPainter cannot paint on indexed images, so asking for the canvas widens the bitmap to
    // pf24bit and drops the palette.
    if (FImage.format() == QImage::Format_Indexed8 || FImage.format() == QImage::Format_Mono)
        SetPixelFormat(pf24bit);
    FCanvas->SetTarget(FImage.isNull() ? nullptr : &FImage);
    return *FCanvas;
}

QImage TBitmap::ToARGB() const
{
    if (FImage.isNull())
        return QImage();
    if (FPixelFormat == pf32bit)
        return FImage.convertToFormat(QImage::Format_ARGB32);
    // Going through RGB32 first ignores whatever a non-32-bit format left in the fourth byte, so
    // alpha comes out as 255.
    QImage out = FImage.convertToFormat(QImage::Format_RGB32);
    return out.convertToFormat(QImage::Format_ARGB32);
}

void TBitmap::SetImage(const QImage& Image)
{
    FImage = Image;
    switch (Image.format()) {
    case QImage::Format_Invalid: break;
    case QImage::Format_Mono: FPixelFormat = pf1bit; break;
    // Qt's Indexed8 cannot tell 4 from 8 bits, so pf4bit survives only if it was already set and
    // at most 16 colours are used.
    case QImage::Format_Indexed8: FPixelFormat = Image.colorCount() <= 16 && FPixelFormat == pf4bit ? pf4bit : pf8bit; break;
    case QImage::Format_BGR888: FPixelFormat = pf24bit; break;
    case QImage::Format_ARGB32: FPixelFormat = pf32bit; break;
    case QImage::Format_RGB32: FPixelFormat = pfDevice; break;
    default:
        // Formats without a matching pixel format are converted to ARGB32.
        FImage = Image.convertToFormat(QImage::Format_ARGB32);
        FPixelFormat = pf32bit;
        break;
    }
    if (FCanvas)
        FCanvas->SetTarget(FImage.isNull() ? nullptr : &FImage);
    Changed();
}

void TBitmap::Draw(TCanvas& ACanvas, const TRect& Rect)
{
    QImage* target = ACanvas.Target();
    if (!target || FImage.isNull())
        return;
    QImage src = ToARGB();
    QPainter p(target);
    if (Transparent) {
        // The key colour (by default the bottom-left pixel) lets the target show through.
        const QRgb key = TransparentColor == clDefault
                             ? (src.pixel(0, src.height() - 1) & 0xFFFFFFu)
                             : [this] { const uint32_t v = ColorToRGB(TransparentColor);
                                        return static_cast<QRgb>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF)); }();
        for (int y = 0; y < src.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(src.scanLine(y));
            for (int x = 0; x < src.width(); ++x)
                row[x] = ((row[x] & 0xFFFFFFu) == key) ? 0u : (row[x] | 0xFF000000u);
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.setCompositionMode(QPainter::CompositionMode_Source);
    }
    p.drawImage(ToQRect(Rect), src);
    // Painting is finished before listeners of the target canvas are told about the change.
    p.end();
    ACanvas.Changed();
}

bool TBitmap::DrawToPixels(uint32_t* Bits, int W, int H)
{
    // Only an exact-size, non-transparent bitmap takes the direct path. Anything else answers
    // false, and the caller draws through a canvas.
    if (FImage.isNull() || W != Width() || H != Height() || Transparent)
        return false;
    const QImage src = ToARGB();
    for (int y = 0; y < H; ++y)
        std::memcpy(Bits + static_cast<size_t>(y) * static_cast<size_t>(W), src.constScanLine(y), static_cast<size_t>(W) * 4);
    return true;
}

void TBitmap::LoadFromStream(TStream& Stream)
{
    const int64_t left = Stream.Size() - Stream.Position();
    // Everything from the current position to the end is the bitmap, capped at 2 GiB before
    // allocating the buffer.
    if (left < 0 || left > (INT64_C(1) << 31))
        throw EInvalidGraphic("Bitmap image is not valid");
    std::vector<uint8_t> data(static_cast<size_t>(left));
    Stream.ReadBuffer(data.data(), left);
    TPixelFormat fmt = pfDevice;
    QImage img = ReadBmpImage(data, fmt);
    // Set before SetImage so that an Indexed8 image from a 4-bit file keeps pf4bit there. It is
    // set again afterwards because SetImage derives the format from the QImage alone.
    FPixelFormat = fmt;
    SetImage(img);
    FPixelFormat = fmt;
}

void TBitmap::SaveToStream(TStream& Stream)
{
    const std::vector<uint8_t> data = WriteBmpImage(FImage, FPixelFormat);
    Stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

// ---- TIcon ----

void TIcon::Draw(TCanvas& ACanvas, const TRect& Rect)
{
    if (!ACanvas.Target() || FImage.isNull())
        return;
    QPainter p(ACanvas.Target());
    p.drawImage(ToQRect(Rect), FImage);
    p.end();
    ACanvas.Changed();
}

void TIcon::LoadFromStream(TStream& Stream)
{
    const int64_t left = Stream.Size() - Stream.Position();
    // Icons must be non-empty and at most 256 MiB.
    if (left <= 0 || left > (INT64_C(1) << 28))
        throw EInvalidGraphic("Icon image is not valid");
    QByteArray bytes(static_cast<qsizetype>(left), '\0');
    Stream.ReadBuffer(bytes.data(), left);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "ico");
    // The reader is forced to the ico format instead of guessing from the bytes.
    reader.setDecideFormatFromContent(false);
    QImage img = reader.read();
    if (img.isNull())
        throw EInvalidGraphic("Icon image is not valid");
    FImage = img.convertToFormat(QImage::Format_ARGB32);
    Changed();
}

void TIcon::SaveToStream(TStream&)
{
    // Icons are never written: saving always raises EInvalidGraphic.
    throw EInvalidGraphic("Icon image is not valid");
}
