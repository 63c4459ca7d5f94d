// Block and stretch transfers, the resampler's weight tables, the transformations and Transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "Raster32.h"
#include "Raster32BlendFast.h"
#include "Raster32Parallel.h"
#include "Raster32ResamplerKernels.h"
#include "Raster32TransformKernels.h"
#include "Raster32Transforms.h"
#include "TestUtil.h"

// Tests the raster transfer routines against exact expectations: BlockTransfer and StretchTransfer
// argument checks and no-op cases, the pixel results of each stretch engine, the BuildMappingTable
// weight tables and the resampler built on them, the AVX2 passes against their plain forms, the
// matrix helpers, affine and projective transformations, and Transform in every drawing mode.
// Helpers fill bitmaps with random or position-coded colours, so a test can tell which source
// pixel reached each destination pixel. A sentinel colour marks pixels that must stay untouched.
// Several tests change the global worker count with SetParallelWorkers and set it back afterwards,
// so later tests depend on that restore. The flag's initialiser registers InitRaster32 as a test
// init hook during static initialisation; nothing else reads the flag.
static const bool init = AddTestInitHook(&InitRaster32);

namespace {

// The six stretch filters the loops run over; a filter missing here is not covered by those loops.
const TStretchFilter AllFilters[] = {sfNearest, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell};
// The three drawing modes. In dmCustom with no handler the result must equal the opaque one, as
// DrawingModesThroughEveryEngine checks.
const TDrawMode AllModes[] = {dmOpaque, dmBlend, dmCustom};

// Resizes B to W x H and sets each pixel from F(x, y) row by row with x fastest, so a stateful F
// such as FillRandom's sees the pixels in row-major order.
void Fill(TBitmap32& B, int W, int H, const std::function<TColor32(int, int)>& F)
{
    B.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            B.SetPixel(x, y, F(x, y));
}

// Each pixel is a raw 32-bit output of a Mersenne Twister seeded with Seed, so alpha is random too
// and the same seed always rebuilds the same bitmap.
void FillRandom(TBitmap32& B, int W, int H, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    Fill(B, W, H, [&](int, int) { return static_cast<TColor32>(rng()); });
}

// Reads Width*Height colours from Bits() as one contiguous block, so whole bitmaps can be compared
// with == or against a vector of one repeated colour.
std::vector<TColor32> Pixels(const TBitmap32& B)
{
    return std::vector<TColor32>(B.Bits(), B.Bits() + static_cast<size_t>(B.Width()) * B.Height());
}

// A colour that names its position, so a test can tell which source pixel arrived.
TColor32 Coded(int X, int Y) { return 0xFF000000u | (static_cast<uint32_t>(Y & 0xFF) << 16) | (static_cast<uint32_t>(X) & 0xFFFF); }

// Destinations are cleared to this marker, and any pixel outside the expected drawn area must
// still hold it afterwards.
const TColor32 Sentinel = 0x12345678u;

}  // namespace

// ---- Checks and no-ops ----

TEST(BlockAndStretchTransfer, FailuresRaiseBeforeAnyPixelChanges)
{
    // dst is not reset between cases, so the check after each case also shows that no earlier
    // failing call wrote anything.
    TBitmap32 src, dst, empty;
    FillRandom(src, 10, 10, 1);
    dst.SetSize(5, 5);
    dst.Clear(Sentinel);
    struct Case {
        const char* Name;
        std::function<void()> Call;
        const char* Message;
    };
    // The first three cases fail on the destination. The last two fail on a source rect reaching
    // one column past the 10-wide bitmap (Right 11) or one row above it (Top -1).
    const Case cases[] = {
        {"stretch into empty", [&] { StretchTransfer(&empty, {0, 0, 5, 5}, {0, 0, 5, 5}, &src, {0, 0, 10, 10}, sfLinear, dmOpaque); },
         "Destination bitmap is nil or empty"},
        {"stretch into nil", [&] { StretchTransfer(nullptr, {0, 0, 5, 5}, {0, 0, 5, 5}, &src, {0, 0, 10, 10}, sfLinear, dmOpaque); },
         "Destination bitmap is nil or empty"},
        {"block into empty", [&] { BlockTransfer(&empty, 0, 0, {0, 0, 5, 5}, &src, {0, 0, 10, 10}, dmOpaque); },
         "Destination bitmap is nil or empty"},
        {"source rect right of bitmap", [&] { StretchTransfer(&dst, {0, 0, 5, 5}, {0, 0, 5, 5}, &src, {0, 0, 11, 10}, sfLinear, dmOpaque); },
         "Source rectangle is invalid"},
        {"source rect above bitmap", [&] { StretchTransfer(&dst, {0, 0, 5, 5}, {0, 0, 5, 5}, &src, {0, -1, 10, 10}, sfNearest, dmOpaque); },
         "Source rectangle is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A call that returns normally is recorded with ADD_FAILURE, which does not leave the
        // loop, so the remaining cases still run.
        try {
            c.Call();
            ADD_FAILURE() << "no exception";
        } catch (const ETransformError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        // Checked after each case, whether or not it threw: all 25 pixels must still be Sentinel.
        EXPECT_EQ(Pixels(dst), std::vector<TColor32>(25, Sentinel));
    }
}

TEST(BlockAndStretchTransfer, NothingToDoLeavesTheDestinationAlone)
{
    // Each case must return without an exception and without writing any pixel of dst.
    TBitmap32 src, dst, empty;
    FillRandom(src, 10, 10, 2);
    dst.SetSize(8, 8);
    dst.Clear(Sentinel);
    // A copy of src whose master alpha is 0. In dmBlend it contributes nothing, so both blend
    // cases below are expected to leave dst as it was.
    TBitmap32 faded;
    faded.Assign(&src);
    faded.SetMasterAlpha(0);
    struct Case {
        const char* Name;
        std::function<void()> Call;
    };
    // The source rect {3,3,3,9} and the clip {4,4,4,8} have zero width, and the clip at 20..30
    // misses the 8x8 destination. The block case puts DstX at INT32_MAX - 3, where adding the
    // 10-pixel width passes INT32_MAX.
    const Case cases[] = {
        {"empty source bitmap", [&] { StretchTransfer(&dst, {0, 0, 8, 8}, {0, 0, 8, 8}, &empty, {0, 0, 0, 0}, sfLinear, dmOpaque); }},
        {"nil source", [&] { BlockTransfer(&dst, 0, 0, {0, 0, 8, 8}, nullptr, {0, 0, 3, 3}, dmOpaque); }},
        {"empty source rect", [&] { StretchTransfer(&dst, {0, 0, 8, 8}, {0, 0, 8, 8}, &src, {3, 3, 3, 9}, sfLinear, dmOpaque); }},
        {"empty clip", [&] { StretchTransfer(&dst, {0, 0, 8, 8}, {4, 4, 4, 8}, &src, {0, 0, 10, 10}, sfLanczos, dmOpaque); }},
        {"clip outside the destination", [&] { StretchTransfer(&dst, {0, 0, 8, 8}, {20, 20, 30, 30}, &src, {0, 0, 10, 10}, sfSpline, dmOpaque); }},
        {"blend at master alpha 0", [&] { StretchTransfer(&dst, {0, 0, 8, 8}, {0, 0, 8, 8}, &faded, {0, 0, 10, 10}, sfCosine, dmBlend); }},
        {"block blend at master alpha 0", [&] { BlockTransfer(&dst, 0, 0, {0, 0, 8, 8}, &faded, {0, 0, 10, 10}, dmBlend); }},
        {"block far outside", [&] { BlockTransfer(&dst, INT32_MAX - 3, INT32_MIN + 2, {0, 0, 8, 8}, &src, {0, 0, 10, 10}, dmOpaque); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_NO_THROW(c.Call());
        EXPECT_EQ(Pixels(dst), std::vector<TColor32>(64, Sentinel));
    }
}

// ---- Pixel results ----

TEST(StretchTransfer, EqualSizesCopyExactlyWithEveryFilter)
{
    TBitmap32 src;
    FillRandom(src, 13, 9, 3);
    for (TStretchFilter f : AllFilters) {
        TBitmap32 dst;
        dst.SetSize(20, 20);
        dst.Clear(Sentinel);
        // The destination rect 5..18 x 6..15 is 13 x 9, the size of the source, so every filter
        // must reproduce the source pixels exactly.
        StretchTransfer(&dst, {5, 6, 18, 15}, dst.BoundsRect(), &src, src.BoundsRect(), f, dmOpaque);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(dst.Pixel(5 + x, 6 + y), src.Pixel(x, y)) << "filter " << f;
        // Column 4 lies just left of the rect and column 18 just right of it (Right is exclusive),
        // so these show that nothing spilled over.
        EXPECT_EQ(dst.Pixel(4, 6), Sentinel);
        EXPECT_EQ(dst.Pixel(18, 14), Sentinel);
    }
}

TEST(StretchTransfer, SmallExamplesOfEachEngine)
{
    const TColor32 black = 0xFF000000u, white = 0xFFFFFFFFu, red = 0xFFFF0000u, blue = 0xFF0000FFu;
    TBitmap32 quad, pair;
    // Layout: column 0 is red over blue, column 1 is white over black.
    Fill(quad, 2, 2, [&](int x, int y) { return x == 0 ? (y == 0 ? red : blue) : (y == 0 ? white : black); });
    Fill(pair, 2, 1, [&](int x, int) { return x == 0 ? black : white; });

    // Nearest neighbour repeats every source pixel in a 2 x 2 block.
    TBitmap32 dst;
    dst.SetSize(4, 4);
    // A 2 x 2 source into a 4 x 4 rect: destination (x, y) reads source (x / 2, y / 2).
    StretchTransfer(&dst, {0, 0, 4, 4}, dst.BoundsRect(), &quad, quad.BoundsRect(), sfNearest, dmOpaque);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.Pixel(x, y), quad.Pixel(x / 2, y / 2)) << x << "," << y;

    // A pair reduced to one pixel: the resampler weighs both halves 128/128 and truncates; nearest
    // takes the middle column (0 + 2 - 1) div 2 = 0.
    TBitmap32 one;
    one.SetSize(1, 1);
    // Worked through the definition checked below: each channel sums value * 256 (row weight) *
    // 128 per column. Black gives 0 and white gives 255 * 128 * 256 = 0x7F8000, whose upper byte
    // is 0x7F. Alpha gives 0xFF0000, so 0xFF.
    StretchTransfer(&one, {0, 0, 1, 1}, one.BoundsRect(), &pair, pair.BoundsRect(), sfLinear, dmOpaque);
    EXPECT_EQ(one.Pixel(0, 0), 0xFF7F7F7Fu);
    StretchTransfer(&one, {0, 0, 1, 1}, one.BoundsRect(), &pair, pair.BoundsRect(), sfNearest, dmOpaque);
    EXPECT_EQ(one.Pixel(0, 0), black);

    // The bilinear enlarger: outer columns exact, inner columns 3/4-1/4 mixes, truncated.
    TBitmap32 cols;
    Fill(cols, 2, 2, [&](int x, int) { return x == 0 ? black : white; });
    // A 2 x 2 source into 4 x 4: the inner columns get 255/4 = 63.75 and 3*255/4 = 191.25,
    // truncated to 0x3F and 0xBF.
    StretchTransfer(&dst, {0, 0, 4, 4}, dst.BoundsRect(), &cols, cols.BoundsRect(), sfLinear, dmOpaque);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(dst.Pixel(0, y), black);
        EXPECT_EQ(dst.Pixel(1, y), 0xFF3F3F3Fu);
        EXPECT_EQ(dst.Pixel(2, y), 0xFFBFBFBFu);
        EXPECT_EQ(dst.Pixel(3, y), white);
    }

    // 2000 columns to one: every linear weight rounds to 0, so the column under the centre, 999.
    TBitmap32 wide;
    // Coded keeps x in the low 16 bits, so all 2000 columns have distinct colours and the result
    // names the one column that was used.
    Fill(wide, 2000, 1, [](int x, int y) { return Coded(x, y); });
    StretchTransfer(&one, {0, 0, 1, 1}, one.BoundsRect(), &wide, wide.BoundsRect(), sfLinear, dmOpaque);
    EXPECT_EQ(one.Pixel(0, 0), Coded(999, 0));
}

TEST(StretchTransfer, OneColumnSourceRectRepeatsThatColumn)
{
    TBitmap32 src, dst;
    Fill(src, 6, 4, [](int x, int y) { return Coded(x, y); });
    dst.SetSize(9, 12);
    for (int column : {0, 3, 5}) {
        // A single-column source rect stretched to 9 x 12. Rows are scaled 4 to 12 and may blend,
        // so only the low 16 bits, which hold the column code, are compared.
        StretchTransfer(&dst, dst.BoundsRect(), dst.BoundsRect(), &src, {column, 0, column + 1, 4}, sfLinear, dmOpaque);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(dst.Pixel(x, y) & 0xFFFFu, static_cast<uint32_t>(column)) << x << "," << y;
    }
}

TEST(BlockTransfer, ClipsToBothBitmaps)
{
    TBitmap32 src, dst;
    Fill(src, 10, 10, [](int x, int y) { return Coded(x, y); });
    dst.SetSize(8, 8);
    dst.Clear(Sentinel);
    // To DstX = -5 only the part inside the destination arrives; a source rect reaching past the
    // source bitmap is clipped, not refused.
    BlockTransfer(&dst, -5, 2, dst.BoundsRect(), &src, {2, 3, 14, 7}, dmOpaque);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = y >= 2 && y < 6 && x < 3;
            EXPECT_EQ(dst.Pixel(x, y), inside ? Coded(x + 7, y + 1) : Sentinel) << x << "," << y;
        }
}

namespace {

// One transfer through each engine: block copy, same-size stretch, nearest, bilinear enlarger and
// the resampler.
struct TEngineCase {
    const char* Name;
    TRect DstRect;
    TStretchFilter Filter;
    // When Block is set, RunEngine calls BlockTransfer at DstRect's top-left corner; the rect's
    // size and Filter are then unused.
    bool Block;
};

// Sized against the 6 x 6 source used below: a 6 x 6 copy for block and same size, a 15 x 19
// enlargement, and a 3 x 3 reduction. The names label the engine each case exercises.
const TEngineCase Engines[] = {
    {"block", {2, 1, 8, 7}, sfNearest, true},   {"same size", {2, 1, 8, 7}, sfLanczos, false},
    {"nearest", {-3, 1, 12, 20}, sfNearest, false}, {"bilinear", {-3, 1, 12, 20}, sfLinear, false},
    {"resampler up", {-3, 1, 12, 20}, sfMitchell, false}, {"resampler down", {1, 2, 4, 5}, sfCosine, false},
};

// An empty Handler is passed through as it is; in dmCustom that must give the opaque result.
void RunEngine(const TEngineCase& E, TBitmap32& Dst, TBitmap32& Src, const TRect& Clip, TDrawMode Mode,
               const TPixelCombineEvent& Handler = {})
{
    if (E.Block)
        BlockTransfer(&Dst, E.DstRect.Left, E.DstRect.Top, Clip, &Src, Src.BoundsRect(), Mode, Handler);
    else
        StretchTransfer(&Dst, E.DstRect, Clip, &Src, Src.BoundsRect(), E.Filter, Mode, Handler);
}

}  // namespace

TEST(BlockAndStretchTransfer, DrawingModesThroughEveryEngine)
{
    TBitmap32 src;
    FillRandom(src, 6, 6, 4);
    // The clip cuts the top rows and the right side of the larger rects, so each engine also runs
    // clipped.
    const TRect clip{0, 2, 7, 9};
    for (const TEngineCase& e : Engines) {
        // Master alpha 255 and 128 are both tried because the expected blend formula differs
        // between full and partial master alpha.
        for (uint32_t master : {255u, 128u}) {
            SCOPED_TRACE(std::string(e.Name) + " master " + std::to_string(master));
            // src is shared by all iterations, so its master alpha is set again each time.
            src.SetMasterAlpha(master);
            TBitmap32 base, opaque, blended, custom, fallback;
            FillRandom(base, 10, 10, 5);
            opaque.Assign(&base);
            blended.Assign(&base);
            custom.Assign(&base);
            fallback.Assign(&base);
            RunEngine(e, opaque, src, clip, dmOpaque);
            RunEngine(e, blended, src, clip, dmBlend);
            RunEngine(e, fallback, src, clip, dmCustom);
            std::set<std::pair<int, int>> seen;
            int calls = 0;
            // The handler recovers (x, y) from B's offset in the 10-wide custom bitmap, so B must
            // refer into that bitmap itself. XOR with 0x01010101 makes every handler-written pixel
            // differ from its opaque value.
            RunEngine(e, custom, src, clip, dmCustom, [&](TColor32 F, TColor32& B, TColor32 M) {
                ++calls;
                const ptrdiff_t index = &B - custom.Bits();
                seen.insert({static_cast<int>(index % 10), static_cast<int>(index / 10)});
                // The combiner's third argument must be the source's master alpha.
                EXPECT_EQ(M, master);
                B = F ^ 0x01010101u;
            });
            // Copying and same-size engines blend by BlendLine at full master alpha; the stretching
            // engines use BlendMemEx for every pixel.
            const bool lineBlend = e.Block || std::string(e.Name) == "same size" || e.Filter == sfNearest;
            TRect area;
            // The expected drawn area is the clip ∩ DstRect ∩ the 10 x 10 bitmap. For the bilinear
            // case, {0,2,7,9} ∩ {-3,1,12,20} = {0,2,7,9}.
            IntersectRect(area, clip, e.DstRect);
            IntersectRect(area, area, TRect{0, 0, 10, 10});
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x) {
                    const TColor32 b = base.Pixel(x, y), s = opaque.Pixel(x, y);
                    // dmCustom without a handler must match opaque at every pixel, inside and
                    // outside the area.
                    EXPECT_EQ(fallback.Pixel(x, y), s);
                    if (!PtInRect(area, TPoint{x, y})) {
                        EXPECT_EQ(s, b);
                        EXPECT_EQ(blended.Pixel(x, y), b);
                        EXPECT_EQ(custom.Pixel(x, y), b);
                        continue;
                    }
                    TColor32 expect = b;
                    // Only the line-blending engines at full master alpha are expected to match
                    // BlendMem. Every other combination is expected to match BlendMemEx with the
                    // master alpha.
                    if (lineBlend && master >= 255)
                        BlendMem(s, expect);
                    else
                        BlendMemEx(s, expect, master);
                    EXPECT_EQ(blended.Pixel(x, y), expect) << x << "," << y;
                    EXPECT_EQ(custom.Pixel(x, y), s ^ 0x01010101u) << x << "," << y;
                }
            // The handler runs exactly once for each pixel of the final clip.
            EXPECT_EQ(calls, area.Width() * area.Height());
            // A set as large as the call count means no pixel was passed to the handler twice.
            EXPECT_EQ(static_cast<int>(seen.size()), calls);
            for (const auto& [x, y] : seen)
                EXPECT_TRUE(PtInRect(area, TPoint{x, y})) << x << "," << y;
        }
    }
}

TEST(BlockAndStretchTransfer, RowsInParallelGiveTheSerialResult)
{
    TBitmap32 src;
    FillRandom(src, 1500, 700, 6);
    src.SetMasterAlpha(200);
    // The worker count is global state, so it is saved here and restored after the loops.
    const int workers = ParallelWorkers();
    for (const TEngineCase& e : Engines) {
        for (TDrawMode mode : {dmOpaque, dmBlend}) {
            SCOPED_TRACE(e.Name);
            // Scales each engine rect up against the 1500 x 700 source. For example, nearest's
            // {-3,1,12,20} becomes {-300,100,1203,1000}, a 1503-wide stretch of 1500 columns. The
            // bottom edge is scaled by 50, so rects end inside the 800-high bitmap or cut its
            // lower part.
            const TRect dstRect{e.DstRect.Left * 100, e.DstRect.Top * 100, e.DstRect.Right * 100 + 3, e.DstRect.Bottom * 50};
            TBitmap32 serial, parallel;
            FillRandom(serial, 900, 800, 7);
            parallel.Assign(&serial);
            // The same transfer with 1 worker and then 8 workers must give bit-identical bitmaps.
            SetParallelWorkers(1);
            if (e.Block)
                BlockTransfer(&serial, dstRect.Left, dstRect.Top, serial.BoundsRect(), &src, src.BoundsRect(), mode);
            else
                StretchTransfer(&serial, dstRect, serial.BoundsRect(), &src, src.BoundsRect(), e.Filter, mode);
            SetParallelWorkers(8);
            if (e.Block)
                BlockTransfer(&parallel, dstRect.Left, dstRect.Top, parallel.BoundsRect(), &src, src.BoundsRect(), mode);
            else
                StretchTransfer(&parallel, dstRect, parallel.BoundsRect(), &src, src.BoundsRect(), e.Filter, mode);
            EXPECT_TRUE(Pixels(serial) == Pixels(parallel));
            // The handler check below runs only for stretch engines in opaque mode.
            if (mode != dmOpaque || e.Block)
                continue;
            // A handler sees the order of the pixels, so it runs row by row over whole rows, without
            // the column blocks and threads: the pixels it receives are the opaque ones.
            TBitmap32 ordered;
            // Seed 7 again, so ordered starts from the same pixels as serial and parallel did. A
            // handler copying F must therefore give exactly the opaque parallel result.
            FillRandom(ordered, 900, 800, 7);
            StretchTransfer(&ordered, dstRect, ordered.BoundsRect(), &src, src.BoundsRect(), e.Filter, dmCustom,
                            [](TColor32 F, TColor32& B, TColor32) { B = F; });
            EXPECT_TRUE(Pixels(ordered) == Pixels(parallel));
        }
    }
    SetParallelWorkers(workers);
}

TEST(BlockAndStretchTransfer, ATransferWithinOneBitmapFollowsRowOrder)
{
    // Source and destination the same bitmap, moved down by 10 rows: rows are copied top to bottom,
    // as a single thread would, so the first ten rows repeat all the way down.
    TBitmap32 a;
    Fill(a, 300, 300, [](int x, int y) { return Coded(x, y); });
    // Source rows 0..289 go to rows 10..299. If rows are written top to bottom, row 20 reads row
    // 10, which already holds row 0's copy, and so on, so row y ends up with the coded colour of
    // row y % 10.
    StretchTransfer(&a, {0, 10, 300, 300}, a.BoundsRect(), &a, {0, 0, 300, 290}, sfMitchell, dmOpaque);
    // Every seventh column is sampled to keep the check short.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; x += 7)
            ASSERT_EQ(a.Pixel(x, y), Coded(x, y % 10)) << x << "," << y;
}

TEST(TBitmap32DrawTo, StretchesAndAnnouncesTheDestinationRect)
{
    TBitmap32 src, dst;
    Fill(src, 2, 2, [](int x, int y) { return Coded(x, y); });
    // Nearest makes each source pixel a plain 2 x 2 block in the 4 x 4 target, so single pixels
    // can be checked.
    src.SetStretchFilter(sfNearest);
    dst.SetSize(10, 10);
    dst.Clear(Sentinel);
    std::vector<TRect> areas;
    int changes = 0;
    dst.OnAreaChanged = [&](TObject*, const TRect& R) { areas.push_back(R); };
    dst.OnChange = [&](TObject*) { ++changes; };
    // {8,2,12,6} reaches two columns past the 10-wide destination. The announced area is expected
    // to be exactly this rect, unclipped, with one OnChange. Pixel (9, 5) lies in source column 0
    // (x 8..9) and row 1 (y 4..5).
    src.DrawTo(&dst, {8, 2, 12, 6});
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0], (TRect{8, 2, 12, 6}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(dst.Pixel(8, 2), Coded(0, 0));
    EXPECT_EQ(dst.Pixel(9, 5), Coded(0, 1));
    EXPECT_EQ(dst.Pixel(7, 2), Sentinel);

    // The source's drawing mode and combiner are used.
    src.SetDrawMode(dmCustom);
    int calls = 0;
    src.OnPixelCombine = [&](TColor32, TColor32& B, TColor32) { ++calls; B = 0; };
    // The combiner set on the source receives each of the 3 x 3 = 9 pixels of the target rect, and
    // its write of 0 stays in the destination.
    src.DrawTo(&dst, {0, 0, 3, 3});
    EXPECT_EQ(calls, 9);
    EXPECT_EQ(dst.Pixel(2, 2), 0u);

    TBitmap32 empty;
    areas.clear();
    // An empty source, an empty destination and a null destination: none of these may announce an
    // area on dst.
    empty.DrawTo(&dst, {0, 0, 5, 5});
    src.DrawTo(&empty, {0, 0, 5, 5});
    src.DrawTo(nullptr, {0, 0, 5, 5});
    EXPECT_TRUE(areas.empty());
}

// ---- The resampler's weight tables ----

TEST(BuildMappingTable, ClustersSumTo256AndStayInsideTheSource)
{
    const int srcSizes[] = {1, 2, 3, 7, 64, 333, 1000};
    const int dstSizes[] = {1, 2, 5, 64, 100, 999, 2500};
    for (TStretchFilter f : AllFilters)
        for (int sw : srcSizes)
            for (int dw : dstSizes)
                for (int srcLo : {0, 5})
                    for (int clip = 0; clip < 3; ++clip) {
                        // Whole destination; its middle third; a destination rect starting left of 0.
                        const int dstLo = clip == 2 ? -dw / 2 : 3;
                        // For dw = 100 and clip 1: dstLo = 3, clipLo = 3 + 33 = 36, clipHi = 3 +
                        // 66 + 1 = 70. For clip 2: dstLo = -50, so the clip runs from 0 to 50.
                        const int clipLo = clip == 1 ? dstLo + dw / 3 : std::max(dstLo, 0);
                        const int clipHi = clip == 1 ? dstLo + 2 * dw / 3 + 1 : dstLo + dw;
                        // One cluster per clipped destination pixel. Each cluster must be
                        // non-empty, reference only source positions inside [srcLo, srcLo + sw),
                        // and have weights summing to exactly 256.
                        const TMappingTable t = BuildMappingTable(dstLo, dstLo + dw, clipLo, clipHi, srcLo, srcLo + sw, f);
                        ASSERT_EQ(t.size(), static_cast<size_t>(std::max(clipHi - clipLo, 0)));
                        for (const TCluster& c : t) {
                            int sum = 0;
                            ASSERT_FALSE(c.empty());
                            for (const TClusterEntry& e : c) {
                                sum += e.Weight;
                                ASSERT_GE(e.Pos, srcLo);
                                ASSERT_LT(e.Pos, srcLo + sw);
                            }
                            ASSERT_EQ(sum, 256) << "filter " << f << " " << sw << "->" << dw;
                        }
                    }
}

TEST(BuildMappingTable, PinnedClusters)
{
    struct Case {
        int SrcW, DstW;
        TStretchFilter Filter;
        // The expected first cluster as (Pos, Weight) entries, in table order.
        TCluster First;
    };
    const Case cases[] = {
        // Two columns into one: the triangle widened to 2 source pixels, edge position repeated.
        {2, 1, sfLinear, {{0, 32}, {0, 96}, {1, 96}, {1, 32}}},
        // Enlarging 1:2: the centre of the first pixel lies a quarter pixel left of column 0.
        {2, 4, sfLinear, {{0, 64}, {0, 192}}},
        // One source column: every cluster takes it whole.
        {1, 5, sfLanczos, {{0, 256}}},
        // The cosine reduction 8:1 sums to more than 256; the excess goes to the middle entry, which
        // turns negative.
        {8, 1, sfCosine, {{0, 3}, {0, 9}, {0, 15}, {0, 20}, {0, 25}, {1, 28}, {2, 31}, {3, -38},
                          {4, 32}, {5, 31}, {6, 28}, {7, 25}, {7, 20}, {7, 15}, {7, 9}, {7, 3}}},
    };
    for (const Case& c : cases) {
        // The whole destination is the clip and both ranges start at 0, so t[0] belongs to
        // destination pixel 0.
        const TMappingTable t = BuildMappingTable(0, c.DstW, 0, c.DstW, 0, c.SrcW, c.Filter);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[0], c.First) << c.SrcW << "->" << c.DstW;
    }
}

TEST(Resampler, ResultsStayInRangeOverEdgesAndSparseDarkPixels)
{
    // A hard black-white edge: ringing must not wrap a channel round to the other end.
    TBitmap32 edge;
    Fill(edge, 100, 3, [](int x, int) { return x < 50 ? 0xFF000000u : 0xFFFFFFFFu; });
    for (TStretchFilter f : {sfCosine, sfSpline, sfLanczos, sfMitchell})
        for (int dw : {20, 33, 250}) {
            TBitmap32 dst;
            dst.SetSize(dw, 3);
            StretchTransfer(&dst, dst.BoundsRect(), dst.BoundsRect(), &edge, edge.BoundsRect(), f, dmOpaque);
            for (int x = 0; x < dw; ++x) {
                // Pixels whose centre maps within half a source pixel of the edge may take any value.
                const double at = (x + 0.5) * 100.0 / dw;
                const bool whiteSide = at > 50;
                const int v = dst.Pixel(x, 1) & 0xFF;
                // Only pixels at least half a source pixel from the edge are held to their side's
                // half of the range.
                if (std::fabs(at - 50) <= 0.5)
                    continue;
                if (whiteSide)
                    EXPECT_GE(v, 128) << "filter " << f << " width " << dw << " x " << x;
                else
                    EXPECT_LE(v, 127) << "filter " << f << " width " << dw << " x " << x;
                // Every source pixel is opaque, so alpha must come out at 255 at any position,
                // including where colour channels ring.
                EXPECT_EQ(dst.Pixel(x, 1) >> 24, 255u);
            }
        }
    // A bright field with isolated black pixels, reduced 5:1, stays bright.
    TBitmap32 field;
    // Black only where x % 7 == 3 and y % 7 == 3, one pixel in 49, so a correct 5:1 reduction
    // stays close to white.
    Fill(field, 400, 400, [](int x, int y) { return x % 7 == 3 && y % 7 == 3 ? 0xFF000000u : 0xFFFFFFFFu; });
    for (TStretchFilter f : {sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell}) {
        TBitmap32 dst;
        dst.SetSize(80, 80);
        StretchTransfer(&dst, dst.BoundsRect(), dst.BoundsRect(), &field, field.BoundsRect(), f, dmOpaque);
        int darkest = 255;
        for (TColor32 c : Pixels(dst))
            darkest = std::min(darkest, static_cast<int>(c & 0xFF));
        // With the clamp from 0 to 255 kept, a pixel near a black dot may darken but not below
        // 150.
        EXPECT_GE(darkest, 150) << "filter " << f;
    }
}

// The resampler against its definition: each channel is the sum over the row cluster and the column
// cluster of the weight tables, clamped to 0..$FF0000, upper byte taken. Covers clips and rectangles
// away from the origin, destinations reaching outside the bitmap, reductions far enough for the
// fallback cluster, and rows wide enough to be done in column blocks.
TEST(Resampler, ResultsFollowTheWeightTables)
{
    struct Case {
        int SrcW, SrcH;
        TRect SrcRect;
        int DstW, DstH;
        TRect DstRect, Clip;
    };
    // Includes a source rect off the origin, a destination rect starting left of 0 and clipped,
    // strong reductions (640 to 3, 1300 to 2), and rows 2500 and 700 pixels wide.
    const Case cases[] = {
        {37, 23, {0, 0, 37, 23}, 50, 30, {-5, -3, 60, 40}, {2, 1, 45, 28}},
        {40, 30, {5, 3, 30, 20}, 30, 50, {4, 2, 21, 43}, {0, 0, 30, 50}},
        {640, 8, {0, 0, 640, 8}, 3, 2, {0, 0, 3, 2}, {0, 0, 3, 2}},
        {1300, 4, {0, 0, 1300, 4}, 2, 1, {0, 0, 2, 1}, {0, 0, 2, 1}},
        {7, 5, {0, 0, 7, 5}, 50, 33, {0, 0, 50, 33}, {0, 0, 50, 33}},
        {3000, 3, {0, 0, 3000, 3}, 2500, 4, {0, 0, 2500, 4}, {0, 0, 2500, 4}},
        {300, 9, {10, 1, 290, 8}, 700, 5, {-20, 0, 690, 5}, {0, 0, 700, 5}},
    };
    for (const Case& c : cases) {
        TBitmap32 src;
        FillRandom(src, c.SrcW, c.SrcH, static_cast<uint32_t>(c.SrcW * 7 + c.DstW));
        for (TStretchFilter f : {sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell}) {
            // Linear enlargements of both axes go to the bilinear enlarger, tested on its own.
            if (f == sfLinear && c.DstRect.Width() > c.SrcRect.Width() && c.DstRect.Height() > c.SrcRect.Height())
                continue;
            TBitmap32 dst;
            dst.SetSize(c.DstW, c.DstH);
            dst.Clear(Sentinel);
            StretchTransfer(&dst, c.DstRect, c.Clip, &src, c.SrcRect, f, dmOpaque);
            TRect clip;
            // The clip is computed as the transfer is expected to compute it: the given clip ∩
            // bitmap ∩ DstRect. The tables are built for exactly that range.
            IntersectRect(clip, c.Clip, dst.BoundsRect());
            IntersectRect(clip, clip, c.DstRect);
            const TMappingTable mx = BuildMappingTable(c.DstRect.Left, c.DstRect.Right, clip.Left, clip.Right,
                                                       c.SrcRect.Left, c.SrcRect.Right, f);
            const TMappingTable my = BuildMappingTable(c.DstRect.Top, c.DstRect.Bottom, clip.Top, clip.Bottom,
                                                       c.SrcRect.Top, c.SrcRect.Bottom, f);
            int wrong = 0;
            for (int y = 0; y < dst.Height(); ++y)
                for (int x = 0; x < dst.Width(); ++x) {
                    TColor32 expected = Sentinel;
                    if (PtInRect(clip, TPoint{x, y})) {
                        expected = 0;
                        // Per channel, bytes are weighted by row weight * column weight. With
                        // weights summing to 256 each, full scale is 255 * 65536 = 0xFF0000. For
                        // example, a plain byte 200 gives 0xC80000 and so 0xC8.
                        for (int shift : {0, 8, 16, 24}) {
                            int64_t sum = 0;
                            for (const TClusterEntry& ey : my[static_cast<size_t>(y - clip.Top)])
                                for (const TClusterEntry& ex : mx[static_cast<size_t>(x - clip.Left)])
                                    sum += int64_t((src.Pixel(ex.Pos, ey.Pos) >> shift) & 0xFF) * ey.Weight * ex.Weight;
                            // The clamp keeps ringing from wrapping: negative sums give 0, and
                            // sums past 0xFF0000 give 0xFF.
                            sum = std::clamp<int64_t>(sum, 0, 0xFF0000);
                            expected |= static_cast<TColor32>((sum & 0xFF0000) >> 16) << shift;
                        }
                    }
                    // Mismatches are counted rather than asserted per pixel, so each case reports
                    // one message.
                    wrong += dst.Pixel(x, y) != expected;
                }
            EXPECT_EQ(wrong, 0) << c.SrcW << "x" << c.SrcH << " -> " << c.DstW << "x" << c.DstH << " filter " << f;
        }
    }
}

TEST(Resampler, VectorPassesMatchThePlainForms)
{
    // The AVX2 forms can only run on a processor that has AVX2.
    if (!HasAVX2())
        GTEST_SKIP() << "no AVX2";
    using namespace resampler_detail;
    std::mt19937 rng(8);
    // Returns a value in Lo..Hi inclusive.
    auto pick = [&](int Lo, int Hi) { return Lo + static_cast<int>(rng() % static_cast<uint32_t>(Hi - Lo + 1)); };
    for (int round = 0; round < 300; ++round) {
        // Vertical: any number of taps, weights over the whole 16-bit range.
        const int taps = pick(1, 40);
        const int count = pick(1, 70);
        std::vector<std::vector<TColor32>> rows(static_cast<size_t>(taps), std::vector<TColor32>(static_cast<size_t>(count)));
        std::vector<const TColor32*> rowPtr;
        std::vector<int32_t> weights;
        // Even rounds use weights up to 400 and odd rounds weights up to 32767, so both small sums
        // and sums near the 16-bit limit are compared.
        const int span = round % 2 ? 32767 : 400;
        for (auto& r : rows) {
            for (TColor32& c : r)
                c = static_cast<TColor32>(rng());
            rowPtr.push_back(r.data());
            weights.push_back(pick(-span, span));
        }
        // Four int32 sums per output pixel, one per channel.
        std::vector<int32_t> plain(static_cast<size_t>(count) * 4), fast(plain.size());
        VerticalPassPlain(rowPtr.data(), weights.data(), taps, count, plain.data());
        VerticalPassAVX2(rowPtr.data(), weights.data(), taps, count, fast.data());
        ASSERT_EQ(plain, fast) << "taps " << taps << " count " << count;

        // Horizontal: clusters of any shape over sums as large as the resampler lets through; many
        // results fall outside 0..255 and are clamped.
        const int sumCount = pick(1, 70);
        std::vector<int32_t> sums(static_cast<size_t>(sumCount) * 4);
        for (int32_t& v : sums)
            v = pick(-120000, 400000);
        const int outCount = pick(1, 50);
        // start holds prefix offsets: cluster x uses entries start[x] to start[x + 1] - 1 of pos
        // and w, so start ends with outCount + 1 entries.
        std::vector<int32_t> start{0}, pos, w;
        for (int x = 0; x < outCount; ++x) {
            const int n = pick(1, 12);
            for (int e = 0; e < n; ++e) {
                pos.push_back(pick(0, sumCount - 1));
                // Weights from -60 to 240 include negative lobes, as the sharper filters produce.
                w.push_back(pick(-60, 240));
            }
            start.push_back(static_cast<int32_t>(pos.size()));
        }
        std::vector<TColor32> outPlain(static_cast<size_t>(outCount)), outFast(outPlain.size());
        HorizontalPassPlain(sums.data(), start.data(), pos.data(), w.data(), outCount, outPlain.data());
        HorizontalPassAVX2(sums.data(), start.data(), pos.data(), w.data(), outCount, outFast.data());
        ASSERT_EQ(outPlain, outFast);
    }
}

TEST(Resampler, CachedTablesGiveTheResultsOfFreshOnes)
{
    // The view repaints parts of the same geometry; tables prepared for a wider clip serve them.
    TBitmap32 src;
    FillRandom(src, 300, 200, 9);
    const TRect dstRect{-40, -30, 170, 120};
    for (TStretchFilter f : {sfLinear, sfLanczos}) {
        TBitmap32 warm, cold;
        warm.SetSize(120, 90);
        cold.SetSize(120, 90);
        // With the cache emptied, the first call builds tables for the full 120 x 90 clip. The
        // second call, with a sub-clip of the same geometry, may then be served from them.
        resampler_detail::ClearMappingCache();
        StretchTransfer(&warm, dstRect, warm.BoundsRect(), &src, src.BoundsRect(), f, dmOpaque);
        // Cleared so that only the sub-clip's pixels carry transfer results when compared with
        // cold.
        warm.Clear(0);
        StretchTransfer(&warm, dstRect, {10, 20, 60, 50}, &src, src.BoundsRect(), f, dmOpaque);
        // Emptied again, so cold's transfer for the same sub-clip builds fresh tables; both
        // bitmaps must match exactly.
        resampler_detail::ClearMappingCache();
        cold.Clear(0);
        StretchTransfer(&cold, dstRect, {10, 20, 60, 50}, &src, src.BoundsRect(), f, dmOpaque);
        EXPECT_TRUE(Pixels(warm) == Pixels(cold)) << "filter " << f;
    }
}

// ---- Edge cases (run under AddressSanitizer) ----

TEST(BlockAndStretchTransfer, EdgeGeometriesStayInsideBothBitmaps)
{
    struct Case {
        const char* Name;
        int SrcW, SrcH;
        TRect SrcRect;
        int DstW, DstH;
        TRect DstRect;
        TRect Clip;
    };
    // Each row covers one geometry: rects touching the source's right or bottom edge, bitmaps one
    // pixel wide or high, destination rects far larger than the bitmap or wider than 32 bits can
    // count, a 1000:1 reduction, and rows past 16384 pixels.
    const Case cases[] = {
        {"enlarge, source rect on the right and bottom edge", 10, 10, {7, 7, 10, 10}, 30, 30, {0, 0, 30, 30}, {0, 0, 30, 30}},
        {"enlarge, source rect one column on the right edge", 10, 10, {9, 0, 10, 10}, 30, 30, {0, 0, 30, 31}, {0, 0, 30, 30}},
        {"enlarge, source rect one row on the bottom edge", 10, 10, {0, 9, 10, 10}, 30, 30, {0, 0, 30, 30}, {0, 0, 30, 30}},
        {"1 x N bitmap", 1, 17, {0, 0, 1, 17}, 20, 20, {0, 0, 20, 40}, {0, 0, 20, 20}},
        {"N x 1 bitmap", 17, 1, {0, 0, 17, 1}, 20, 20, {-5, 0, 45, 20}, {0, 0, 20, 20}},
        {"1 x 1 bitmap", 1, 1, {0, 0, 1, 1}, 5, 5, {0, 0, 5, 5}, {0, 0, 5, 5}},
        {"into a 1-wide destination", 40, 40, {0, 0, 40, 40}, 1, 30, {0, 0, 1, 30}, {0, 0, 1, 30}},
        {"into a 1-high rect", 40, 40, {3, 3, 40, 40}, 30, 30, {0, 5, 30, 6}, {0, 0, 30, 30}},
        {"huge destination rect, small clip", 50, 40, {0, 0, 50, 40}, 30, 30, {-700000, -500000, 800000, 600000}, {0, 0, 30, 30}},
        {"destination rect beyond 32-bit width", 50, 40, {0, 0, 50, 40}, 30, 30, {INT32_MIN + 5, -3, INT32_MAX - 5, 25}, {0, 0, 30, 30}},
        {"strong reduction", 3000, 2, {0, 0, 3000, 2}, 3, 2, {0, 0, 3, 1}, {0, 0, 3, 2}},
        {"16384 pixels and more", 20000, 1, {0, 0, 20000, 1}, 30001, 1, {0, 0, 30001, 1}, {0, 0, 30001, 1}},
        {"partly outside the destination", 30, 30, {0, 0, 30, 30}, 20, 20, {-13, 11, 37, 33}, {-100, -100, 100, 100}},
    };
    for (const Case& c : cases) {
        TBitmap32 src;
        FillRandom(src, c.SrcW, c.SrcH, 10);
        // Master alpha 190 sends dmBlend through the partial-alpha path.
        src.SetMasterAlpha(190);
        for (TStretchFilter f : AllFilters)
            for (TDrawMode m : AllModes) {
                SCOPED_TRACE(std::string(c.Name) + " filter " + std::to_string(f) + " mode " + std::to_string(m));
                TBitmap32 dst;
                dst.SetSize(c.DstW, c.DstH);
                dst.Clear(Sentinel);
                int calls = 0;
                // The handler is passed in every mode, but calls are only counted against the area
                // in dmCustom.
                StretchTransfer(&dst, c.DstRect, c.Clip, &src, c.SrcRect, f, m, [&](TColor32 F, TColor32& B, TColor32) {
                    ++calls;
                    B = F;
                });
                TRect area;
                IntersectRect(area, c.Clip, dst.BoundsRect());
                IntersectRect(area, area, c.DstRect);
                // Only the outside of the area is checked. Pixels inside may hold any value; the
                // test is about staying within both bitmaps.
                for (int y = 0; y < c.DstH; ++y)
                    for (int x = 0; x < c.DstW; ++x)
                        if (!PtInRect(area, TPoint{x, y})) {
                            ASSERT_EQ(dst.Pixel(x, y), Sentinel) << x << "," << y;
                        }
                if (m == dmCustom) {
                    EXPECT_EQ(calls, area.Width() * area.Height());
                }
            }
    }
}

TEST(StretchTransfer, LargeBitmapsMapEveryColumn)
{
    // Positions past 16384 pixels: a 1:1.5 enlargement keeps the order and the ends of the row.
    TBitmap32 src, dst;
    Fill(src, 20000, 1, [](int x, int y) { return Coded(x, y); });
    dst.SetSize(30000, 1);
    StretchTransfer(&dst, dst.BoundsRect(), dst.BoundsRect(), &src, src.BoundsRect(), sfNearest, dmOpaque);
    for (int x = 0; x < 30000; x += 997)
        ASSERT_EQ(dst.Pixel(x, 0), Coded(static_cast<int>(x * static_cast<double>(static_cast<float>(20000.0 / 30000.0))), 0));
    // The last destination column must map to the last source column, 19999.
    EXPECT_EQ(dst.Pixel(29999, 0), Coded(19999, 0));
}

// ---- Matrices and transformations ----

namespace {

// Absolute tolerance, 1e-4 unless a caller passes a wider one.
bool Near(float A, float B, float Eps = 1e-4f) { return std::fabs(A - B) <= Eps; }

// Maps the point as the homogeneous vector (X, Y, 1); the result's [0] and [1] are the transformed
// x and y.
TVector3f Apply(const TFloatMatrix& M, float X, float Y) { return VectorTransform(M, {X, Y, 1}); }

}  // namespace

TEST(Matrix, InverseAdjointAndProduct)
{
    TFloatMatrix m = IdentityMatrix;
    // m[2][0] and m[2][1] act as the x and y translation, as t[2][0] = 10 below shows.
    m[0][0] = 2;
    m[1][0] = 1;
    m[2][0] = 5;
    m[0][1] = -1;
    m[1][1] = 3;
    m[2][1] = -2;
    m[0][2] = 0.5f;
    m[1][2] = 0.25f;
    m[2][2] = 1;
    const float det = Determinant(m);
    TFloatMatrix adj = m;
    Adjoint(adj);
    // M times its adjoint must be det times the identity.
    const TFloatMatrix p = MultMatrix(m, adj);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_TRUE(Near(p[i][j], i == j ? det : 0)) << i << "," << j << " " << p[i][j];
    TFloatMatrix inv = m;
    InvertMatrix(inv);
    const TFloatMatrix q = MultMatrix(inv, m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_TRUE(Near(q[i][j], i == j ? 1.0f : 0.0f)) << i << "," << j;
    // MultMatrix(M1, M2) applies M2 first.
    TFloatMatrix t = IdentityMatrix, s = IdentityMatrix;
    t[2][0] = 10;
    s[0][0] = 3;
    // Applied to (1, 0): s first gives 3, then t adds 10, giving 13. In the other order, (1 + 10)
    // * 3 = 33.
    EXPECT_TRUE(Near(Apply(MultMatrix(t, s), 1, 0)[0], 13));
    EXPECT_TRUE(Near(Apply(MultMatrix(s, t), 1, 0)[0], 33));
    // A singular matrix inverts to the identity.
    TFloatMatrix sing{};
    // The second row is twice the first, so the determinant is 0.
    sing[0][0] = 1;
    sing[1][0] = 2;
    sing[0][1] = 2;
    sing[1][1] = 4;
    InvertMatrix(sing);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(sing[i][j], IdentityMatrix[i][j]);
}

TEST(TAffineTransformation, IdentityRotationTranslationAndBounds)
{
    TAffineTransformation t;
    t.SetSrcRect(FloatRect(0, 0, 99, 49));
    // The 99 x 49 source rect gives bounds ending one past it, at 100 and 50.
    EXPECT_EQ(t.GetTransformedBounds(), (TRect{0, 0, 100, 50}));
    t.PrepareTransform();
    // The identity must map back exactly, even at 40000 and -20000. The fixed form scales by 256,
    // so (5, 7) becomes (1280, 1792).
    for (const TPoint p : {TPoint{0, 0}, TPoint{5, 7}, TPoint{-3, 11}, TPoint{40000, -20000}}) {
        int32_t sx, sy;
        ASSERT_TRUE(t.ReverseTransformInt(p.X, p.Y, sx, sy));
        EXPECT_EQ((TPoint{sx, sy}), p);
        ASSERT_TRUE(t.ReverseTransformFixed(p.X, p.Y, sx, sy));
        EXPECT_EQ((TPoint{sx, sy}), (TPoint{p.X * 256, p.Y * 256}));
    }

    // Rotating by 0 changes nothing; 90 degrees turns (1, 0) to about (0, -1) (counter-clockwise on
    // the screen, where y grows downwards).
    t.Rotate(20, 30, 0);
    EXPECT_TRUE(Near(Apply(t.Matrix, 7, 9)[0], 7) && Near(Apply(t.Matrix, 7, 9)[1], 9));
    t.Clear();
    t.Rotate(0, 0, 90);
    // Rotate clears TransformValid, so PrepareTransform has to run again before the reverse
    // mappings are used.
    EXPECT_FALSE(t.TransformValid);
    const TVector3f v = Apply(t.Matrix, 1, 0);
    EXPECT_TRUE(Near(v[0], 0) && Near(v[1], -1)) << v[0] << "," << v[1];

    // A translation happens after what the matrix already does.
    t.Translate(10, 0);
    const TVector3f w = Apply(t.Matrix, 1, 0);
    EXPECT_TRUE(Near(w[0], 10) && Near(w[1], -1));
    TAffineTransformation u;
    // Here the translation comes first: (1, 0) moves to (11, 0), then the 90-degree turn gives (0,
    // -11).
    u.Translate(10, 0);
    u.Rotate(0, 0, 90);
    const TVector3f z = Apply(u.Matrix, 1, 0);
    EXPECT_TRUE(Near(z[0], 0, 1e-3f) && Near(z[1], -11));

    // Turned about the centre, then moved back by the new bounds' corner: bounds start at (0, 0).
    TAffineTransformation r;
    r.SetSrcRect(FloatRect(0, 0, 199, 99));
    r.Rotate(100, 50, 90);
    const TRect b = r.GetTransformedBounds();
    // Shifting by minus the rotated bounds' corner must put the new bounds at (0, 0) with the same
    // width.
    r.Translate(static_cast<float>(-b.Left), static_cast<float>(-b.Top));
    const TRect moved = r.GetTransformedBounds();
    EXPECT_EQ(moved.Left, 0);
    EXPECT_EQ(moved.Top, 0);
    EXPECT_EQ(moved.Right - moved.Left, b.Right - b.Left);
}

TEST(TAffineTransformation, ReverseMappingDoesNotWrapOnLargeCoordinates)
{
    // A 1:64 reduction moved 19000 pixels right: the scaled coefficients and their products with
    // coordinates pass 32 bits.
    TAffineTransformation t;
    t.Matrix[0][0] = 1.0f / 64;
    t.Matrix[1][1] = 1.0f / 64;
    // The forward map is x / 64 + 19000. Destination 19300 therefore maps back to source 19200, or
    // 19200 * 256 = 4915200 in the fixed form.
    t.Translate(19000, 0);
    t.PrepareTransform();
    int32_t sx, sy;
    t.ReverseTransformInt(19000 + 300, 0, sx, sy);
    EXPECT_EQ(sx, 300 * 64);
    t.ReverseTransformFixed(19000 + 300, 0, sx, sy);
    EXPECT_EQ(sx, 300 * 64 * 256);

    TBitmap32 src, dst;
    Fill(src, 20000, 1, [](int x, int y) { return Coded(x, y); });
    t.SetSrcRect(FloatRect(0, 0, 20000, 1));
    // Two rows: a destination one row high has an empty inclusive rectangle.
    dst.SetSize(20000, 2);
    dst.Clear(Sentinel);
    Transform(&dst, &src, &t);
    // k stops at 311, where 64 * 311 = 19904 is still inside the 20000-wide source.
    for (int k = 0; k < 312; k += 13)
        EXPECT_EQ(dst.Pixel(19000 + k, 0), Coded(64 * k, 0)) << k;
    // Column 18990 lies left of x = 19000, the destination image of source column 0, so nothing
    // may be drawn there.
    EXPECT_EQ(dst.Pixel(18990, 0), Sentinel);
}

TEST(TProjectiveTransformation, CornersOfTheSourceReproduceIt)
{
    TBitmap32 src, dst;
    Fill(src, 23, 17, [](int x, int y) { return Coded(x, y); });
    src.SetStretchFilter(sfNearest);
    dst.SetSize(23, 17);
    dst.Clear(Sentinel);
    TProjectiveTransformation t;
    // Corner i is (Xi, Yi). With X1 = X2 = 23 and Y2 = Y3 = 17, and zero for the coordinates not
    // set, the quadrilateral is the source rectangle itself.
    t.SetSrcRect(FloatRect(0, 0, 23, 17));
    t.SetX1(23);
    t.SetX2(23);
    t.SetY2(17);
    t.SetY3(17);
    Transform(&dst, &src, &t);
    EXPECT_TRUE(Pixels(dst) == Pixels(src));
    // Bounds end one past the 23 x 17 corners, at 24 and 18.
    EXPECT_EQ(t.GetTransformedBounds(), (TRect{0, 0, 24, 18}));
}

TEST(TProjectiveTransformation, DegenerateCornersMapUnmovedAndZeroSourceDrawsNothing)
{
    TBitmap32 src, dst;
    Fill(src, 5, 5, [](int x, int y) { return Coded(x, y); });
    for (TStretchFilter f : {sfNearest, sfLinear}) {
        src.SetStretchFilter(f);
        dst.SetSize(30, 30);
        dst.Clear(Sentinel);
        // Corners 1, 2 and 3 on one horizontal line: den = 0, so the identity after inversion.
        TProjectiveTransformation t;
        t.SetSrcRect(FloatRect(0, 0, 5, 5));
        t.SetX1(10);
        t.SetY1(20);
        t.SetX2(5);
        t.SetY2(20);
        t.SetX3(0);
        t.SetY3(20);
        Transform(&dst, &src, &t);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const TColor32 c = dst.Pixel(x, y);
                // With nearest, only the 5 x 5 top-left block is drawn, each pixel unmoved. With
                // linear, that block's values are not checked, only that everything outside it
                // stays Sentinel.
                if (f == sfNearest && x <= 4 && y <= 4) {
                    EXPECT_EQ(c, Coded(x, y));
                } else if (f == sfNearest || x > 4 || y > 4) {
                    EXPECT_EQ(c, Sentinel) << x << "," << y;
                }
            }
    }
    // A source rectangle without width or height: nothing is drawn, nothing announced.
    TProjectiveTransformation z;
    // A rect with zero width: Transform must neither write a pixel nor fire OnChange.
    z.SetSrcRect(FloatRect(0, 0, 0, 5));
    z.SetX1(10);
    z.SetX2(10);
    z.SetY2(10);
    z.SetY3(10);
    dst.Clear(Sentinel);
    int changes = 0;
    dst.OnChange = [&](TObject*) { ++changes; };
    Transform(&dst, &src, &z);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Pixels(dst), std::vector<TColor32>(900, Sentinel));
}

TEST(Transform, QuarterAndHalfTurnsMatchTheRightAngleRotations)
{
    const int w = 31, h = 20;
    TBitmap32 src;
    Fill(src, w, h, [](int x, int y) { return Coded(x, y); });
    src.SetStretchFilter(sfNearest);
    struct Case {
        float Angle;
        int OutW, OutH;
        std::function<TPoint(int, int)> SourceOf;  // the exact turn: destination pixel -> source pixel
    };
    const Case cases[] = {
        // 90 degrees counter-clockwise on the screen is the right-angle rotation by 270.
        {90, h, w, [&](int x, int y) { return TPoint{w - 1 - y, x}; }},
        {180, w, h, [&](int x, int y) { return TPoint{w - 1 - x, h - 1 - y}; }},
    };
    for (const Case& c : cases) {
        TAffineTransformation t;
        t.SetSrcRect(FloatRect(0, 0, w - 1, h - 1));
        t.Rotate(w / 2.0f, h / 2.0f, c.Angle);
        const TRect b = t.GetTransformedBounds();
        // Moved so the turned bounds start at (0, 0), as in the affine test above.
        t.Translate(static_cast<float>(-b.Left), static_cast<float>(-b.Top));
        const TRect nb = t.GetTransformedBounds();
        // The inclusive bounds round: size and offset may be one pixel off the exact turn.
        EXPECT_LE(std::abs(nb.Right - nb.Left - c.OutW), 1);
        EXPECT_LE(std::abs(nb.Bottom - nb.Top - c.OutH), 1);
        TBitmap32 dst;
        // One extra row and column, since the rounded bounds may reach one pixel further than the
        // exact turn.
        dst.SetSize(c.OutW + 1, c.OutH + 1);
        dst.Clear(Sentinel);
        Transform(&dst, &src, &t);
        bool matched = false;
        // All nine offsets of up to one pixel are tried. A match needs every compared pixel equal
        // and at least (OutW - 1) * (OutH - 1) compared, e.g. 19 * 30 = 570 for the 90-degree
        // case.
        for (int oy = -1; oy <= 1 && !matched; ++oy)
            for (int ox = -1; ox <= 1 && !matched; ++ox) {
                int same = 0, compared = 0;
                for (int y = 0; y < c.OutH; ++y)
                    for (int x = 0; x < c.OutW; ++x) {
                        const int dx = x + ox, dy = y + oy;
                        if (dx < 0 || dy < 0 || dx > c.OutW || dy > c.OutH || dst.Pixel(dx, dy) == Sentinel)
                            continue;
                        const TPoint s = c.SourceOf(x, y);
                        ++compared;
                        same += dst.Pixel(dx, dy) == src.Pixel(s.X, s.Y);
                    }
                matched = compared >= (c.OutW - 1) * (c.OutH - 1) && same == compared;
            }
        EXPECT_TRUE(matched) << "angle " << c.Angle;
    }
}

TEST(Transform, BilinearEdgesAndTinyDestinations)
{
    // Shifted by half a pixel: the left and top edges blend into OuterColor, and nothing is drawn at
    // or beyond the inclusive right and bottom bound.
    TBitmap32 src, dst;
    Fill(src, 4, 4, [](int, int) { return 0xFFFFFFFFu; });
    // OuterColor 0 is what bilinear sampling mixes in beyond the source's edges.
    src.OuterColor = 0;
    src.SetStretchFilter(sfLinear);
    TAffineTransformation t;
    t.SetSrcRect(FloatRect(0, 0, 4, 4));
    // Shifted by half a pixel, so pixel centres fall between source pixels on both axes.
    t.Translate(0.5f, 0.5f);
    dst.SetSize(8, 8);
    dst.Clear(Sentinel);
    Transform(&dst, &src, &t);
    // Column 4 and row 4 lie at the inclusive bound and must stay Sentinel.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(dst.Pixel(4, i), Sentinel);
        EXPECT_EQ(dst.Pixel(i, 4), Sentinel);
    }
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x)
            EXPECT_EQ(dst.Pixel(x, y), 0xFFFFFFFFu) << x << "," << y;
    // Half of the bilinear footprint of (0, 2) lies outside the source, so its alpha is near 255 /
    // 2 = 127.5; 126 to 129 is allowed for rounding.
    const int edgeAlpha = static_cast<int>(dst.Pixel(0, 2) >> 24);
    EXPECT_GE(edgeAlpha, 126);
    EXPECT_LE(edgeAlpha, 129);
    // At the corner both axes mix in OuterColor, leaving about a quarter of 255 (about 0x40),
    // below 0x50.
    EXPECT_LT(dst.Pixel(0, 0) >> 24, 0x50u);

    // A destination one pixel wide or high receives nothing (its inclusive rectangle is empty).
    for (const TPoint size : {TPoint{1, 6}, TPoint{6, 1}}) {
        TBitmap32 thin;
        thin.SetSize(size.X, size.Y);
        thin.Clear(Sentinel);
        TAffineTransformation id;
        id.SetSrcRect(FloatRect(0, 0, 4, 4));
        Transform(&thin, &src, &id);
        EXPECT_EQ(Pixels(thin), std::vector<TColor32>(6, Sentinel));
    }
}

TEST(Transform, DrawingModesAndSerialParallelAgreement)
{
    TBitmap32 src;
    FillRandom(src, 300, 200, 11);
    TAffineTransformation t;
    t.SetSrcRect(FloatRect(0, 0, 299, 199));
    // A 10-degree turn about the centre, so edges are neither row- nor column-aligned.
    t.Rotate(150, 100, 10);
    for (TStretchFilter f : {sfNearest, sfLanczos}) {
        src.SetStretchFilter(f);
        src.SetMasterAlpha(170);
        TBitmap32 original, opaque, blended, custom, serial;
        FillRandom(original, 320, 240, 12);
        opaque.Assign(&original);
        blended.Assign(&original);
        custom.Assign(&original);
        serial.Assign(&original);
        src.SetDrawMode(dmOpaque);
        Transform(&opaque, &src, &t);
        src.SetDrawMode(dmBlend);
        Transform(&blended, &src, &t);
        const int workers = ParallelWorkers();
        // The serial blend with 1 worker must equal the blend done with the saved worker count.
        SetParallelWorkers(1);
        Transform(&serial, &src, &t);
        SetParallelWorkers(workers);
        EXPECT_TRUE(Pixels(serial) == Pixels(blended));
        src.SetDrawMode(dmCustom);
        int calls = 0;
        src.OnPixelCombine = [&](TColor32 F, TColor32& B, TColor32 M) {
            ++calls;
            EXPECT_EQ(M, 170u);
            B = F;
        };
        Transform(&custom, &src, &t);
        src.OnPixelCombine = nullptr;
        int drawn = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const TColor32 b = original.Pixel(x, y), s = opaque.Pixel(x, y);
                TColor32 expect = b;
                // A pixel counts as drawn where the opaque or custom result differs from the
                // original. There the blend must equal BlendMemEx at master alpha 170, and
                // everywhere the handler's copy must equal the opaque result.
                if (s != b || custom.Pixel(x, y) != b) {
                    ++drawn;
                    BlendMemEx(s, expect, 170);
                }
                EXPECT_EQ(blended.Pixel(x, y), expect);
                EXPECT_EQ(custom.Pixel(x, y), s);
            }
        EXPECT_GT(calls, 50000);
        // Each pixel found drawn must have had a handler call.
        EXPECT_LE(drawn, calls);
    }
}

TEST(Transform, VectorBilinearBlendMatchesCombineReg)
{
    // Every pair of weights, the edge weights 0 and 255 (where CombineReg passes a colour through
    // unchanged) included, over random colours.
    std::mt19937 rng(13);
    for (uint32_t wx = 0; wx < 256; ++wx)
        for (uint32_t wy = 0; wy < 256; ++wy) {
            const TColor32 upper[2] = {static_cast<TColor32>(rng()), static_cast<TColor32>(rng())};
            const TColor32 lower[2] = {static_cast<TColor32>(rng()), static_cast<TColor32>(rng())};
            // All 65536 pairs of wx and wy, each with fresh random colours, must agree bit for
            // bit.
            ASSERT_EQ(transform_detail::BilinearFast(upper, lower, wx, wy),
                      transform_detail::BilinearPlain(upper[0], upper[1], lower[0], lower[1], wx, wy))
                << wx << "," << wy;
        }
}

TEST(Transformation, AbstractOperationsRaise)
{
    // The base class implements none of the three operations, so each must raise EAbstractError.
    TTransformation t;
    int32_t x, y;
    EXPECT_THROW(t.ReverseTransformInt(0, 0, x, y), EAbstractError);
    EXPECT_THROW(t.PrepareTransform(), EAbstractError);
    EXPECT_THROW(t.GetTransformedBounds(), EAbstractError);
}

TEST(SetBorderTransparent, ClearsExactlyTheOuterRing)
{
    // The exact bitmap rect, a smaller one and a larger one. All three are expected to clear the
    // same ring on the 6 x 4 bitmap's own border.
    for (const TRect r : {TRect{0, 0, 6, 4}, TRect{0, 0, 5, 3}, TRect{-5, -5, 40, 40}}) {
        TBitmap32 b;
        b.SetSize(6, 4);
        b.Clear(0xFF336699u);
        int changes = 0;
        b.OnChange = [&](TObject*) { ++changes; };
        SetBorderTransparent(&b, r);
        EXPECT_EQ(changes, 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool ring = x == 0 || y == 0 || x == 5 || y == 3;
                // Only alpha goes to 0 on the ring: 0xFF336699 becomes 0x00336699, and inner
                // pixels keep their colour.
                EXPECT_EQ(b.Pixel(x, y), ring ? 0x00336699u : 0xFF336699u) << x << "," << y;
            }
    }
    TBitmap32 b;
    b.SetSize(6, 4);
    b.Clear(0xFF336699u);
    int changes = 0;
    b.OnChange = [&](TObject*) { ++changes; };
    // A rect wholly right of the 6-wide bitmap: no pixel changes and OnChange is not fired.
    SetBorderTransparent(&b, {7, 0, 9, 3});
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Pixels(b), std::vector<TColor32>(24, 0xFF336699u));
}
