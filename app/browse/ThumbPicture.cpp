// File list pictures, their reduction and the placeholder (see ThumbPicture.h).
#include "ThumbPicture.h"

#include <QPainter>
#include <algorithm>
#include <vector>

#include "Raster32RowScale.h"

namespace {

// Which source pixels a destination pixel covers along one axis, and how much of each: the weights
// of one destination pixel add up to 65536.
struct TCoverage {
    std::vector<int> First;       // per destination pixel: first source pixel
    std::vector<int> Count;       // per destination pixel: number of source pixels
    std::vector<uint32_t> Weight;  // per destination pixel, Count weights in a row (offsets in Start)
    std::vector<int> Start;
};

TCoverage Cover(int Source, int Dest)
{
    TCoverage c;
    c.First.resize(static_cast<size_t>(Dest));
    c.Count.resize(static_cast<size_t>(Dest));
    c.Start.resize(static_cast<size_t>(Dest));
    // In units of 1/Dest of a source pixel: destination pixel d spans [d * Source, (d + 1) * Source).
    for (int d = 0; d < Dest; ++d) {
        const int64_t lo = static_cast<int64_t>(d) * Source, hi = lo + Source;
        const int first = static_cast<int>(lo / Dest);
        const int last = static_cast<int>((hi - 1) / Dest);
        c.First[static_cast<size_t>(d)] = first;
        c.Count[static_cast<size_t>(d)] = last - first + 1;
        c.Start[static_cast<size_t>(d)] = static_cast<int>(c.Weight.size());
        uint32_t given = 0;
        for (int s = first; s <= last; ++s) {
            const int64_t a = std::max<int64_t>(lo, static_cast<int64_t>(s) * Dest);
            const int64_t b = std::min<int64_t>(hi, static_cast<int64_t>(s + 1) * Dest);
            uint32_t w = static_cast<uint32_t>(((b - a) * 65536) / Source);
            if (s == last)
                w = 65536 - given;  // rounding goes to the last one: the weights add up exactly
            given += w;
            c.Weight.push_back(w);
        }
    }
    return c;
}

// The horizontal half of the averaging: one destination row from a source-wide row of vertical sums
// (four channels a pixel). Both weights are out of 65536: the product of the two is rounded back to a
// byte.
void ShrinkRowFromSums(const TCoverage& X, const uint32_t* Sums, uint32_t* Out, int DestWidth)
{
    for (int dx = 0; dx < DestWidth; ++dx) {
        const size_t xstart = static_cast<size_t>(X.Start[static_cast<size_t>(dx)]);
        const uint32_t* s = Sums + static_cast<size_t>(X.First[static_cast<size_t>(dx)]) * 4;
        uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        for (int k = 0; k < X.Count[static_cast<size_t>(dx)]; ++k, s += 4) {
            const uint64_t w = X.Weight[xstart + static_cast<size_t>(k)];
            c0 += s[0] * w;
            c1 += s[1] * w;
            c2 += s[2] * w;
            c3 += s[3] * w;
        }
        constexpr uint64_t half = uint64_t(1) << 31;
        Out[dx] = static_cast<uint32_t>((c0 + half) >> 32) | static_cast<uint32_t>((c1 + half) >> 32) << 8 |
                  static_cast<uint32_t>((c2 + half) >> 32) << 16 | static_cast<uint32_t>((c3 + half) >> 32) << 24;
    }
}

}  // namespace

bool ShrinkPixels(const uint32_t* Source, int Width, int Height, int Stride, uint32_t* Dest, int DestWidth,
                  int DestHeight)
{
    if (!Source || !Dest || Width <= 0 || Height <= 0 || Stride < Width || DestWidth <= 0 || DestHeight <= 0 ||
        DestWidth > Width || DestHeight > Height)
        return false;
    const TCoverage cx = Cover(Width, DestWidth), cy = Cover(Height, DestHeight);
    // One source-wide row of the vertical sums, four channels a pixel, each at most 255 x 65536.
    std::vector<uint32_t> sums(static_cast<size_t>(Width) * 4);
    for (int dy = 0; dy < DestHeight; ++dy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const size_t ystart = static_cast<size_t>(cy.Start[static_cast<size_t>(dy)]);
        for (int k = 0; k < cy.Count[static_cast<size_t>(dy)]; ++k) {
            const uint32_t w = cy.Weight[ystart + static_cast<size_t>(k)];
            const uint32_t* row = Source + static_cast<size_t>(cy.First[static_cast<size_t>(dy)] + k) * Stride;
            uint32_t* s = sums.data();
            for (int x = 0; x < Width; ++x, s += 4) {
                const uint32_t p = row[x];
                s[0] += (p & 0xFF) * w;
                s[1] += ((p >> 8) & 0xFF) * w;
                s[2] += ((p >> 16) & 0xFF) * w;
                s[3] += (p >> 24) * w;
            }
        }
        ShrinkRowFromSums(cx, sums.data(), Dest + static_cast<size_t>(dy) * DestWidth, DestWidth);
    }
    return true;
}

struct TShrinkFromRows::TState {
    uint32_t* Dest = nullptr;
    int DestWidth = 0;
    TCoverage X;
    std::unique_ptr<TRowSums> Sums;
};

TShrinkFromRows::TShrinkFromRows(uint32_t* Dest, int DestWidth, int DestHeight, int Width, int Height)
    : FState(std::make_unique<TState>())
{
    if (!Dest || Width <= 0 || Height <= 0 || DestWidth <= 0 || DestHeight <= 0 || DestWidth > Width ||
        DestHeight > Height)
        return;
    TState& st = *FState;
    st.Dest = Dest;
    st.DestWidth = DestWidth;
    st.X = Cover(Width, DestWidth);
    const TCoverage cy = Cover(Height, DestHeight);
    std::vector<int32_t> start, pos, weight, lo, hi;
    for (int d = 0; d < DestHeight; ++d) {
        const size_t i = static_cast<size_t>(d);
        start.push_back(static_cast<int32_t>(pos.size()));
        for (int k = 0; k < cy.Count[i]; ++k) {
            pos.push_back(cy.First[i] + k);
            weight.push_back(static_cast<int32_t>(cy.Weight[static_cast<size_t>(cy.Start[i] + k)]));
        }
        lo.push_back(cy.First[i]);
        hi.push_back(cy.First[i] + cy.Count[i] - 1);
    }
    start.push_back(static_cast<int32_t>(pos.size()));
    TState* state = &st;
    // The horizontal half of ShrinkPixels, on one destination row's vertical sums.
    st.Sums = std::make_unique<TRowSums>(
        Width, std::move(start), std::move(pos), std::move(weight), std::move(lo), std::move(hi),
        [state](int Row, const uint32_t* Sums) {
            ShrinkRowFromSums(state->X, Sums,
                              state->Dest + static_cast<size_t>(Row) * static_cast<size_t>(state->DestWidth),
                              state->DestWidth);
        });
}

TShrinkFromRows::~TShrinkFromRows() = default;

bool TShrinkFromRows::Valid() const { return FState->Sums != nullptr; }

void TShrinkFromRows::Row(int Y, const uint32_t* Line)
{
    if (FState->Sums)
        FState->Sums->Add(Y, Line);
}

void TShrinkFromRows::Part(int Y, const uint32_t* Line, int First, int Step, int Count)
{
    if (FState->Sums)
        FState->Sums->AddPart(Y, Line, First, Step, Count);
}

void TShrinkFromRows::Finish()
{
    if (FState->Sums)
        FState->Sums->FinishAll();
}

void FitSizeInto(int Width, int Height, int MaxSide, int& FitWidth, int& FitHeight)
{
    FitWidth = Width;
    FitHeight = Height;
    if (Width <= 0 || Height <= 0 || MaxSide <= 0 || (Width <= MaxSide && Height <= MaxSide))
        return;
    if (Width >= Height) {
        FitWidth = MaxSide;
        FitHeight = std::max(1, static_cast<int>(static_cast<int64_t>(Height) * MaxSide / Width));
    } else {
        FitHeight = MaxSide;
        FitWidth = std::max(1, static_cast<int>(static_cast<int64_t>(Width) * MaxSide / Height));
    }
}

QImage FitImageInto(const QImage& Image, int MaxSide)
{
    if (Image.isNull())
        return Image;
    int w = 0, h = 0;
    FitSizeInto(Image.width(), Image.height(), MaxSide, w, h);
    if (w == Image.width() && h == Image.height())
        return Image;
    // Averaged here rather than by QImage::scaled, which spreads large images over Qt's global
    // thread pool: the loader's work stays on the loader's threads.
    const QImage source = Image.convertToFormat(QImage::Format_ARGB32);
    QImage out(w, h, QImage::Format_ARGB32);
    if (out.isNull() || !ShrinkPixels(reinterpret_cast<const uint32_t*>(source.constBits()), source.width(),
                                      source.height(), static_cast<int>(source.bytesPerLine() / 4),
                                      reinterpret_cast<uint32_t*>(out.bits()), w, h))
        return QImage();
    return out;
}

std::unique_ptr<TThumbPicture> TThumbPicture::FromImage(const QImage& Image, int MaxSide)
{
    std::unique_ptr<TThumbPicture> p(new TThumbPicture);
    p->FWidth = Image.width();
    p->FHeight = Image.height();
    p->FImage = FitImageInto(Image, MaxSide).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return p;
}

std::unique_ptr<TThumbPicture> TThumbPicture::FromPixels(QImage Pixels, int Width, int Height)
{
    std::unique_ptr<TThumbPicture> p(new TThumbPicture);
    p->FWidth = Width;
    p->FHeight = Height;
    p->FImage = std::move(Pixels);
    return p;
}

const QImage& ThumbPlaceholderImage()
{
    static const QImage glyph = [] {
        QImage img(31, 31, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.setBrush(QColor(0xF0, 0xF0, 0xF0));
        p.drawRect(5, 2, 20, 26);
        p.setBrush(QColor(0x40, 0x80, 0xC0));
        p.drawRect(8, 8, 14, 10);
        p.setPen(QColor(0xFF, 0xD0, 0x40));
        p.drawLine(9, 16, 14, 11);
        p.drawLine(14, 11, 21, 17);
        return img;
    }();
    return glyph;
}
