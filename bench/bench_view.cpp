// The image view's repaint: a 24-megapixel photo fitted into a 1600 x 1000 viewport (nearest, linear, and
// with an image-sized blended overlay as the exposure warning has), and one scroll step at scale 1.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "BenchRatios.h"
#include "Raster32Image.h"
#include "Raster32Parallel.h"

namespace {

constexpr int PhotoW = 6000;
constexpr int PhotoH = 4000;
constexpr int ViewW = 1600;
constexpr int ViewH = 1000;
constexpr int Bars = 10;

void FillPhoto(TBitmap32* B)
{
    B->SetSize(PhotoW, PhotoH);
    TColor32* p = B->Bits();
    for (size_t i = 0; i < static_cast<size_t>(PhotoW) * PhotoH; ++i)
        p[i] = 0xFF000000u | static_cast<TColor32>(i * 2654435761u >> 8);
}

std::unique_ptr<TImgView32> MakeView()
{
    auto view = std::make_unique<TImgView32>();
    view->ScrollBars()->SetSize(Bars);
    view->SetSizeGrip(sgNone);
    view->resize(ViewW + Bars, ViewH + Bars);
    view->Resize();
    FillPhoto(view->Bitmap());
    return view;
}

// What a paint event does: render when invalid, then copy the viewport to the window.
void PaintInto(TImgView32& View, QImage& Window)
{
    QPainter painter(&Window);
    View.Paint(painter, TRect{0, 0, View.Width(), View.Height()});
}

void SetViewCounters(benchmark::State& State)
{
    State.SetItemsProcessed(State.iterations() * int64_t{ViewW} * ViewH);
}

void FullRepaintFitted(benchmark::State& State, TStretchFilter Filter, bool Overlay)
{
    auto view = MakeView();
    view->SetScaleMode(smResize);
    view->Bitmap()->SetStretchFilter(Filter);
    if (Overlay) {
        auto* layer = view->Layers()->Add<TBitmapLayer>();
        layer->SetScaled(true);
        layer->Bitmap()->SetSize(PhotoW, PhotoH);
        for (int y = 0; y < PhotoH; y += 7)
            for (int x = 0; x < PhotoW; x += 5)
                layer->Bitmap()->SetPixel(x, y, 0xFF000000u);
        layer->Bitmap()->SetDrawMode(dmBlend);
        layer->SetLocation(TFloatRect{0, 0, PhotoW, PhotoH});
    }
    QImage window(view->Width(), view->Height(), QImage::Format_RGB32);
    PaintInto(*view, window);
    for (auto _ : State) {
        view->Invalidate();
        PaintInto(*view, window);
    }
    SetViewCounters(State);
}

void BM_FullRepaintFittedNearest(benchmark::State& State) { FullRepaintFitted(State, sfNearest, false); }
BENCHMARK(BM_FullRepaintFittedNearest)->Unit(benchmark::kMillisecond);

void BM_FullRepaintFittedLinear(benchmark::State& State) { FullRepaintFitted(State, sfLinear, false); }
BENCHMARK(BM_FullRepaintFittedLinear)->Unit(benchmark::kMillisecond);

void BM_FullRepaintFittedWithOverlay(benchmark::State& State) { FullRepaintFitted(State, sfNearest, true); }
BENCHMARK(BM_FullRepaintFittedWithOverlay)->Unit(benchmark::kMillisecond);

// One pan step at actual size: the bars move, the offsets follow and the visible area renders again.
void BM_ScrollStepAtScale1(benchmark::State& State)
{
    auto view = MakeView();
    view->SetScaleMode(smScale);
    view->SetScale(1);
    QImage window(view->Width(), view->Height(), QImage::Format_RGB32);
    PaintInto(*view, window);
    int direction = 8;
    for (auto _ : State) {
        view->Scroll(direction, direction);
        direction = -direction;
        PaintInto(*view, window);
    }
    SetViewCounters(State);
}
BENCHMARK(BM_ScrollStepAtScale1)->Unit(benchmark::kMillisecond);

// Scrolling at 25 % and 100 %: each pan step renders the visible area again and copies it to the
// window. Paired with what a minimal Qt viewer does for the same step: QPainter draws the visible
// part of a QImage of the same photo into the window at the same scale, nearest neighbour. Both
// sides on one thread (the view otherwise splits its rows over the worker pool).
void BM_ViewScrollStep(benchmark::State& State)
{
    const int workers = ParallelWorkers();
    SetParallelWorkers(1);
    auto view = MakeView();
    view->SetScaleMode(smScale);
    view->SetScale(static_cast<float>(State.range(0)) / 100.0f);
    QImage window(view->Width(), view->Height(), QImage::Format_RGB32);
    PaintInto(*view, window);
    int direction = 8;
    for (auto _ : State) {
        view->Scroll(direction, direction);
        direction = -direction;
        PaintInto(*view, window);
    }
    SetParallelWorkers(workers);
    SetViewCounters(State);
}
BENCHMARK(BM_ViewScrollStep)->ArgName("percent")->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_QtScrollStep(benchmark::State& State)
{
    TBitmap32 photo;
    FillPhoto(&photo);
    const QImage image(reinterpret_cast<const uchar*>(photo.Bits()), PhotoW, PhotoH, PhotoW * 4,
                       QImage::Format_RGB32);
    const double scale = static_cast<double>(State.range(0)) / 100.0;
    QImage window(ViewW + Bars, ViewH + Bars, QImage::Format_RGB32);
    const QRectF target(0, 0, ViewW, ViewH);
    // Start in the middle, as the view does after a zoom.
    double x = std::max(0.0, (PhotoW - ViewW / scale) / 2), y = std::max(0.0, (PhotoH - ViewH / scale) / 2);
    int direction = 8;
    for (auto _ : State) {
        x += direction / scale;
        y += direction / scale;
        direction = -direction;
        QPainter painter(&window);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, image, QRectF(x, y, ViewW / scale, ViewH / scale));
    }
    SetViewCounters(State);
}
BENCHMARK(BM_QtScrollStep)->ArgName("percent")->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);

// Moving a small layer: only the area it left and the area it reached render again.
void BM_RubberBandStepAtFit(benchmark::State& State)
{
    auto view = MakeView();
    view->SetScaleMode(smResize);
    auto* band = view->Layers()->Add<TRubberbandLayer>();
    band->SetScaled(true);
    band->SetLocation(TFloatRect{2000, 1500, 3000, 2200});
    QImage window(view->Width(), view->Height(), QImage::Format_RGB32);
    PaintInto(*view, window);
    float d = 10;
    for (auto _ : State) {
        const TFloatRect l = band->Location();
        band->SetLocation(TFloatRect{l.Left + d, l.Top, l.Right + d, l.Bottom});
        d = -d;
        QPainter painter(&window);
        view->Paint(painter, view->InvalidRect());
    }
}
BENCHMARK(BM_RubberBandStepAtFit)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    InitRaster32();
    return RunBenchmarksWithRatios(argc, argv, {{"BM_ViewScrollStep", "BM_QtScrollStep"}});
}
