// Flips and quarter and half turns: pixels, sizes and notifications in place, into a separate
// target and into the bitmap itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BitmapEvents.h"
#include "Raster32.h"

namespace {

using TMethod = void (TBitmap32::*)(TBitmap32*);

// W and H are the size after the method, and Turns marks the quarter turns that swap it.
struct TMethodInfo {
    const char* Name;
    TMethod Method;
    bool Turns;  // swaps width and height
    // The 3 x 2 fixture a b c / d e f afterwards, row by row.
    int W, H;
    std::vector<TColor32> Expected;
};

// Six distinct colours with different alphas, so a method that moved, mixed or dropped alpha would
// show.
constexpr TColor32 a = 0xFF000001u, b = 0x80000002u, c = 0x00000003u, d = 0xFFFF0004u, e = 0x7F00FF05u, f = 0x01ABCDEFu;

const TMethodInfo Methods[] = {
    {"FlipHorz", &TBitmap32::FlipHorz, false, 3, 2, {c, b, a, f, e, d}},
    {"FlipVert", &TBitmap32::FlipVert, false, 3, 2, {d, e, f, a, b, c}},
    {"Rotate180", &TBitmap32::Rotate180, false, 3, 2, {f, e, d, c, b, a}},
    {"Rotate90", &TBitmap32::Rotate90, true, 2, 3, {d, a, e, b, f, c}},
    {"Rotate270", &TBitmap32::Rotate270, true, 2, 3, {c, f, b, e, a, d}},
};

// Row by row: a b c on top, d e f below.
void MakeFixture(TBitmap32& B)
{
    B.SetSize(3, 2);
    const TColor32 v[] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i)
        B.Bits()[i] = v[i];
}

// Copies the raw storage in row order. A bitmap without pixels gives an empty vector.
std::vector<TColor32> PixelsOf(const TBitmap32& B)
{
    if (B.Bits() == nullptr)
        return {};
    return std::vector<TColor32>(B.Bits(), B.Bits() + static_cast<size_t>(B.Width()) * B.Height());
}

// A bitmap of distinct values, big enough to cross the tiles of the quarter turns.
void MakeNumbered(TBitmap32& B, int W, int H)
{
    // An odd multiplier keeps every pixel distinct, so any misplaced pixel fails.
    B.SetSize(W, H);
    for (int i = 0; i < W * H; ++i)
        B.Bits()[i] = 0x9E3779B9u * static_cast<TColor32>(i + 1);
}

// Where the mapping table sends pixel (x, y) of a W x H source.
TColor32 Expected(const TBitmap32& Src, const char* Name, int X, int Y)
{
    const int w = Src.Width(), h = Src.Height();
    const std::string n = Name;
    if (n == "FlipHorz")
        return Src.Pixel(w - 1 - X, Y);
    if (n == "FlipVert")
        return Src.Pixel(X, h - 1 - Y);
    if (n == "Rotate180")
        return Src.Pixel(w - 1 - X, h - 1 - Y);
    if (n == "Rotate90")  // target (X, Y) came from source (Y, h - 1 - X)
        return Src.Pixel(Y, h - 1 - X);
    // For Rotate270, target (X, Y) comes from source (w - 1 - Y, X). In the fixture, target (0,0)
    // is c and target (1,0) is f.
    return Src.Pixel(w - 1 - Y, X);  // Rotate270
}

}  // namespace

TEST(Raster32Rotations, InPlaceAndIntoItselfChangeTheBitmapWithOneNotification)
{
    for (const TMethodInfo& m : Methods) {
        // Both nullptr and the bitmap itself as target must act in place.
        for (bool intoSelf : {false, true}) {
            TBitmap32 bmp;
            MakeFixture(bmp);
            // These settings must survive the method, even where a quarter turn replaces the
            // storage.
            bmp.SetDrawMode(dmBlend);
            bmp.SetMasterAlpha(77);
            bmp.SetStretchFilter(sfLanczos);
            bmp.OuterColor = 0x12345678u;
            bmp.PenColor = 0xFF00FF00u;
            TBitmapEvents ev;
            ev.Attach(bmp);
            (bmp.*m.Method)(intoSelf ? &bmp : nullptr);
            const std::string what = std::string(m.Name) + (intoSelf ? " into itself" : " in place");
            EXPECT_EQ(bmp.Width(), m.W) << what;
            EXPECT_EQ(bmp.Height(), m.H) << what;
            EXPECT_EQ(PixelsOf(bmp), m.Expected) << what;
            const std::string area = "A0,0," + std::to_string(m.W) + "," + std::to_string(m.H);
            // Quarter turns announce a resize before the area and change; flips and the half turn
            // don't resize.
            const std::vector<std::string> want =
                m.Turns ? std::vector<std::string>{"R", area, "C"} : std::vector<std::string>{area, "C"};
            EXPECT_EQ(ev.Log, want) << what;
            EXPECT_EQ(ev.Handles, m.Turns ? 1 : 0) << what;
            // Any update the method opened must be closed again.
            EXPECT_EQ(bmp.UpdateCount(), 0) << what;
            EXPECT_EQ(bmp.DrawMode(), dmBlend) << what;
            EXPECT_EQ(bmp.MasterAlpha(), 77u) << what;
            EXPECT_EQ(bmp.StretchFilter(), sfLanczos) << what;
            EXPECT_EQ(bmp.OuterColor, 0x12345678u) << what;
            EXPECT_EQ(bmp.PenColor, 0xFF00FF00u) << what;
            // The views follow the new storage.
            EXPECT_EQ(bmp.ImageView().width(), m.W) << what;
            EXPECT_EQ(reinterpret_cast<const TColor32*>(bmp.ImageView().constBits()), bmp.Bits()) << what;
        }
    }
}

TEST(Raster32Rotations, SeparateTargetReceivesTheResultAndTheSourceStays)
{
    for (const TMethodInfo& m : Methods) {
        for (bool targetSized : {false, true}) {
            TBitmap32 src, dst;
            MakeFixture(src);
            // Once with an empty target and once with one already of the result size, to check
            // both paths.
            if (targetSized) {
                dst.SetSize(m.W, m.H);
                dst.Clear(0);
            }
            dst.SetDrawMode(dmCustom);
            TBitmapEvents srcEv, dstEv;
            srcEv.Attach(src);
            dstEv.Attach(dst);
            (src.*m.Method)(&dst);
            const std::string what = std::string(m.Name) + (targetSized ? " into a sized target" : " into an empty target");
            EXPECT_EQ(PixelsOf(dst), m.Expected) << what;
            EXPECT_EQ(dst.Width(), m.W) << what;
            EXPECT_EQ(src.Width(), 3) << what;
            std::vector<TColor32> original = {a, b, c, d, e, f};
            EXPECT_EQ(PixelsOf(src), original) << what;
            EXPECT_TRUE(srcEv.Log.empty()) << what;
            EXPECT_EQ(dst.UpdateCount(), 0) << what;
            EXPECT_EQ(dst.DrawMode(), dmCustom) << what;

            // The flip-vertical and half-turn forms resize without holding notifications back.
            const std::string area = "A0,0," + std::to_string(m.W) + "," + std::to_string(m.H);
            std::vector<std::string> want;
            const std::string n = m.Name;
            // An empty target resizes, and FlipVert and Rotate180 let a change through before that
            // resize. A target already sized only gets the area and change.
            if (!targetSized)
                want = (n == "FlipVert" || n == "Rotate180") ? std::vector<std::string>{area, "C", "R", area, "C"}
                                                             : std::vector<std::string>{"R", area, "C"};
            else
                want = {area, "C"};
            EXPECT_EQ(dstEv.Log, want) << what;
        }
    }
}

// A 1 x 1 bitmap is the same under every method, and an empty one stays empty, yet both must still
// notify.
TEST(Raster32Rotations, OnePixelAndEmptyBitmapsStayAndStillNotify)
{
    for (const TMethodInfo& m : Methods) {
        TBitmap32 one;
        one.SetSize(1, 1);
        one.Bits()[0] = 0x80FF8040u;
        TBitmapEvents ev;
        ev.Attach(one);
        (one.*m.Method)(nullptr);
        EXPECT_EQ(one.Pixel(0, 0), 0x80FF8040u) << m.Name;
        EXPECT_EQ(ev.Log, (std::vector<std::string>{"A0,0,1,1", "C"})) << m.Name;

        TBitmap32 empty;
        TBitmapEvents emptyEv;
        emptyEv.Attach(empty);
        (empty.*m.Method)(nullptr);
        EXPECT_TRUE(empty.Empty()) << m.Name;
        EXPECT_EQ(emptyEv.Log, (std::vector<std::string>{"A0,0,0,0", "C"})) << m.Name;

        // A shape without pixels turns its size only.
        TBitmap32 strip;
        // A bitmap with no pixels only swaps its size under the quarter turns and never allocates.
        strip.SetSize(0, 5);
        (strip.*m.Method)(&strip);
        EXPECT_EQ(strip.Width(), m.Turns ? 5 : 0) << m.Name;
        EXPECT_EQ(strip.Height(), m.Turns ? 0 : 5) << m.Name;
        EXPECT_EQ(strip.Bits(), nullptr) << m.Name;
    }
}

TEST(Raster32Rotations, SquareQuarterTurnKeepsItsSizeWithoutResize)
{
    TBitmap32 sq, ref;
    MakeNumbered(sq, 3, 3);
    MakeNumbered(ref, 3, 3);
    TBitmapEvents ev;
    ev.Attach(sq);
    // The size stays 3 x 3, so no resize is sent. With h = 3, target (2,0) comes from source (0, 3
    // - 1 - 2), which is (0,0).
    sq.Rotate90();
    EXPECT_EQ(ev.Log, (std::vector<std::string>{"A0,0,3,3", "C"}));
    EXPECT_EQ(ev.Handles, 0);
    EXPECT_EQ(sq.Pixel(2, 0), ref.Pixel(0, 0));
}

// Every method on sizes that cross the 64-pixel tiles, square and not, odd and even, in place and
// into a target, against the mapping table.
TEST(Raster32Rotations, LargeBitmapsFollowTheMappingTable)
{
    // 130 spans three 64-pixel tiles and 128 exactly two, 129 is odd and square, and the thin
    // sizes leave partial tiles along one axis only.
    const std::pair<int, int> sizes[] = {{130, 70}, {70, 130}, {129, 129}, {128, 128}, {1, 67}, {67, 1}, {65, 2}};
    for (const auto& size : sizes) {
        TBitmap32 src;
        MakeNumbered(src, size.first, size.second);
        for (const TMethodInfo& m : Methods) {
            TBitmap32 target, inPlace;
            (src.*m.Method)(&target);
            inPlace.Assign(&src);
            (inPlace.*m.Method)(nullptr);
            const std::string what = std::string(m.Name) + " " + std::to_string(size.first) + "x" + std::to_string(size.second);
            ASSERT_EQ(target.Width(), m.Turns ? size.second : size.first) << what;
            ASSERT_EQ(target.Height(), m.Turns ? size.first : size.second) << what;
            for (int y = 0; y < target.Height(); ++y)
                for (int x = 0; x < target.Width(); ++x)
                    ASSERT_EQ(target.Pixel(x, y), Expected(src, m.Name, x, y)) << what << " at " << x << "," << y;
            // The target and in-place forms must agree bit for bit.
            EXPECT_TRUE(EqualBitmaps(&target, &inPlace)) << what;
        }
    }
}

TEST(Raster32Rotations, Identities)
{
    for (const auto& size : {std::pair{131, 67}, std::pair{66, 66}, std::pair{3, 2}}) {
        TBitmap32 src;
        MakeNumbered(src, size.first, size.second);

        TBitmap32 t;
        t.Assign(&src);
        t.Rotate90();
        t.Rotate270();
        EXPECT_TRUE(EqualBitmaps(&t, &src));

        TBitmap32 half, flips;
        half.Assign(&src);
        half.Rotate180();
        flips.Assign(&src);
        flips.FlipHorz();
        flips.FlipVert();
        EXPECT_TRUE(EqualBitmaps(&half, &flips));

        TBitmap32 twice;
        twice.Assign(&src);
        twice.Rotate90();
        twice.Rotate90();
        EXPECT_TRUE(EqualBitmaps(&twice, &half));

        TBitmap32 round;
        round.Assign(&src);
        // Four quarter turns into the bitmap itself come back to the source.
        for (int i = 0; i < 4; ++i)
            round.Rotate270(&round);
        EXPECT_TRUE(EqualBitmaps(&round, &src));
    }
}

TEST(Raster32Rotations, NotificationsHeldWhileTheCallerHoldsAnUpdate)
{
    TBitmap32 bmp;
    MakeFixture(bmp);
    TBitmapEvents ev;
    ev.Attach(bmp);
    // While the caller holds an update only the resize passes, and area and change are held back.
    // After EndUpdate the size reflects both methods, the 3 x 2 fixture having turned to 2 x 3.
    bmp.BeginUpdate();
    bmp.Rotate270();
    bmp.FlipVert();
    EXPECT_EQ(ev.Log, (std::vector<std::string>{"R"}));
    bmp.EndUpdate();
    EXPECT_EQ(bmp.Width(), 2);
}
