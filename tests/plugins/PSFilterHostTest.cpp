// The filter run: the record a plug-in sees, the selector sequence, tiles and their cache, write-back,
// progress, abort and cancel, errors, the floating-point environment and hostile requests.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "PSFilterHost.h"
#include "PSPIPL.h"
#include "PluginTestUtil.h"
#include "Raster32Blend.h"

using namespace plugin_abi;
using probe::R16;

namespace {

// A pixel that differs in every channel from its neighbours; alpha varies too, and must survive.
TColor32 Sample(int X, int Y)
{
    // Alpha runs from 0x40 to 0xBF, so it is never 0 or 255; red is X, green is 3 times Y, blue is
    // 7 times X plus Y, each wrapped to a byte. Example: Sample(1, 0) has alpha 0x41, red 1, green
    // 0 and blue 7, giving 0x41010007.
    return (static_cast<TColor32>(0x40 + (X + Y) % 128) << 24) | (static_cast<TColor32>(X & 0xFF) << 16) |
           (static_cast<TColor32>((Y * 3) & 0xFF) << 8) | static_cast<TColor32>((X * 7 + Y) & 0xFF);
}

// SetSize comes first so that every SetPixel call lands inside the bitmap; the bitmap is resized
// even when it already holds pixels from an earlier call.
void Fill(TBitmap32& B, int W, int H)
{
    B.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            B.SetPixel(x, y, Sample(x, y));
}

// R16 takes top, left, bottom and right, as the cases below show. The in and out sides share one
// plane range, and planes 0 to 2 are red, green and blue. The default Out is empty, so a request
// only reads unless a test passes an out rectangle.
probe::TRequest Request(Rect16 In, Rect16 Out = R16(0, 0, 0, 0), int Lo = 0, int Hi = 2)
{
    // Value-initialised, so the action, the dummy plane counts, the rates and the mask rectangle
    // all start at 0 unless a test sets them.
    probe::TRequest q{};
    q.inRect = In;
    q.outRect = Out;
    q.inLoPlane = q.outLoPlane = static_cast<int16_t>(Lo);
    q.inHiPlane = q.outHiPlane = static_cast<int16_t>(Hi);
    return q;
}

// The probe's log grows across runs until Start resets it. From lets a test skip the entries that
// earlier runs of the same host left behind.
std::vector<int> Selectors(const probe::TControl& C, int From = 0)
{
    return std::vector<int>(C.log + From, C.log + C.logCount);
}

class PSFilterHostTest : public ::testing::Test {
protected:
    // Copies the probe into the temporary folder and asserts that its file yields exactly one
    // plug-in. Its info is then kept by value, so each test can change a copy of it.
    void SetUp() override
    {
        ProbePath = CopyTestPlugin(Dir, "probe.8bf", "probe.8bf");
        TPSPluginList list;
        list.AddPluginFile(ProbePath);
        ASSERT_EQ(list.Count(), 1);
        ProbeInfo = *list.GetPlugin(0);
    }

    // A host with the probe loaded over a W x H image; the probe's script is reset.
    probe::TControl& Start(int W, int H, const TPSPluginInfo* Info = nullptr)
    {
        // Image is reused by every Start in a test. Refilling it gives each case fresh sample
        // pixels.
        Fill(Image, W, H);
        // A new host per Start, so no module, block or option from an earlier case carries over.
        Host = std::make_unique<TPSFilterHost>();
        EXPECT_TRUE(Host->LoadPlugin(Info ? *Info : ProbeInfo));
        Host->Buffer = &Image;
        Host->InBuffer()->Assign(&Image);
        // Control is the block the probe reads its script from and records into. Tests write
        // requests and results there and read back what the probe saw.
        Probe = std::make_unique<TProbeAccess>(ProbePath);
        EXPECT_NE(Probe->Control, nullptr);
        probe::Reset(*Probe->Control);
        return *Probe->Control;
    }

    // Requests are appended in order, and seen[i] below matches the i-th request added.
    void AddRequests(probe::TControl& C, std::initializer_list<probe::TRequest> Requests)
    {
        for (const probe::TRequest& q : Requests)
            C.requests[C.requestCount++] = q;
    }

    // Whether the output equals the input it was copied from.
    bool Untouched() { return EqualBitmaps(&Image, Host->InBuffer()); }

    // Members are destroyed in reverse order, so the folder holding the probe outlives both the
    // host and the probe access.
    TTempDir Dir;
    std::string ProbePath;
    TPSPluginInfo ProbeInfo;
    TBitmap32 Image;
    std::unique_ptr<TPSFilterHost> Host;
    std::unique_ptr<TProbeAccess> Probe;
};

}  // namespace

TEST_F(PSFilterHostTest, RecordOfA640By480Image)
{
    probe::TControl& c = Start(640, 480);
    // Colours are packed as alpha, red, green, blue. The record is expected to hold red, green and
    // blue first and then alpha: 0x80112233 becomes 11 22 33 80.
    Host->BackColor = 0x80112233u;
    Host->ForeColor = 0xFFA0B0C0u;
    std::vector<std::pair<int, int>> progress;
    // The handler must be called with the host itself as the sender.
    Host->OnProgress = [&](TObject* Sender, int32_t Done, int32_t Total) {
        EXPECT_EQ(Sender, Host.get());
        progress.emplace_back(Done, Total);
    };
    EXPECT_TRUE(Host->Execute());
    // No request is scripted, so there is no continue call (4), only parameters, prepare, start
    // and finish.
    EXPECT_EQ(Selectors(c), (std::vector<int>{1, 2, 3, 5}));
    // The host reports 0 of 1 before the continue phase and 1 of 1 at the end.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}));

    const FilterRecord& r = c.atPrepare;
    EXPECT_EQ(r.imageSize.v, 480);
    EXPECT_EQ(r.imageSize.h, 640);
    EXPECT_EQ(r.wholeSize.v, 480);
    EXPECT_EQ(r.wholeSize.h, 640);
    // Rect16ToRect turns top, left, bottom, right into left, top, right, bottom.
    EXPECT_EQ(Rect16ToRect(r.filterRect), (TRect{0, 0, 640, 480}));
    EXPECT_EQ(r.filterRect.top, 0);
    EXPECT_EQ(r.filterRect.bottom, 480);
    EXPECT_EQ(r.planes, 3);
    EXPECT_EQ(r.imageMode, 3);
    EXPECT_EQ(r.depth, 8);
    EXPECT_EQ(std::memcmp(&r.hostSig, "BRVQ", 4), 0);
    EXPECT_EQ(r.imageHRes, 0x00480000);
    EXPECT_EQ(r.imageVRes, 0x00480000);
    const plugin_abi::Fixed monitor[10] = {0x0001CCCC, 0x0000A000, 0x00005709, 0x000047AE, 0x00009851,
                               0x000027AE, 0x000011EB, 0x0000500D, 0x00005439, 0x00008000};
    EXPECT_EQ(std::memcmp(&r.monitor, monitor, sizeof monitor), 0);
    const uint8_t back[4] = {0x11, 0x22, 0x33, 0x80}, fore[4] = {0xA0, 0xB0, 0xC0, 0xFF};
    EXPECT_EQ(std::memcmp(r.backColor, back, 4), 0);
    EXPECT_EQ(std::memcmp(r.foreColor, fore, 4), 0);
    EXPECT_EQ(r.filterCase, 2);
    EXPECT_EQ(r.dummyPlaneValue, -1);
    EXPECT_EQ(r.cannotUndo, 1);
    EXPECT_EQ(r.inNonLayerPlanes, 3);
    EXPECT_EQ(r.outNonLayerPlanes, 3);
    EXPECT_EQ(r.absNonLayerPlanes, 3);
    // Every suggested tile spans the whole image, so a plug-in that asks for the suggested size
    // gets one tile.
    for (int16_t height : {r.inTileHeight, r.outTileHeight, r.absTileHeight, r.maskTileHeight})
        EXPECT_EQ(height, 480);
    for (int16_t width : {r.inTileWidth, r.outTileWidth, r.absTileWidth, r.maskTileWidth})
        EXPECT_EQ(width, 640);
    ASSERT_NE(r.bufferProcs, nullptr);
    // maxSpace must agree with what the buffer suite's space callback answers.
    EXPECT_EQ(r.maxSpace, r.bufferProcs->spaceProc());
    EXPECT_GT(r.maxSpace, 0);
    ASSERT_NE(r.handleProcs, nullptr);
    // The handle suite is offered without a resize callback.
    EXPECT_EQ(r.handleProcs->setSizeProc, nullptr);
    ASSERT_NE(r.platformData, nullptr);
    EXPECT_EQ(r.platformData->hwnd, 0);
    EXPECT_NE(r.errorString, nullptr);
    for (const void* callback : {reinterpret_cast<const void*>(r.abortProc), reinterpret_cast<const void*>(r.progressProc),
                                 reinterpret_cast<const void*>(r.advanceState), reinterpret_cast<const void*>(r.colorServices),
                                 reinterpret_cast<const void*>(r.displayPixels)})
        EXPECT_NE(callback, nullptr);
    // What the host does not offer stays 0.
    EXPECT_EQ(r.parameters, nullptr);
    EXPECT_EQ(r.serialNumber, 0);
    EXPECT_EQ(r.hostProc, nullptr);
    EXPECT_EQ(r.isFloating, 0);
    EXPECT_EQ(r.haveMask, 0);
    EXPECT_EQ(r.autoMask, 0);
    EXPECT_EQ(r.supportsPadding, 0);
    EXPECT_EQ(r.supportsDummyChannels, 0);
    EXPECT_EQ(r.samplingSupport, 0);
    EXPECT_EQ(r.inputRate, 0);
    EXPECT_EQ(r.resourceProcs, nullptr);
    EXPECT_EQ(r.descriptorParameters, nullptr);
}

TEST_F(PSFilterHostTest, AutoMaskFollowsTheSecondFilterCase)
{
    struct Case {
        bool WithMask;
        uint8_t Flags1;
        bool AutoMask;
    };
    TByteMap mask;
    // Only bit 3 (0x08) of the flags byte decides automatic masking, and only when a mask is set.
    // 0x00 and 0xF7 leave the bit clear and give auto masking; 0x08 and 0xFF set it and turn it
    // off.
    for (const Case c : {Case{false, 0x00, false}, Case{true, 0x00, true}, Case{true, 0x08, false},
                         Case{true, 0xF7, true}, Case{true, 0xFF, false}}) {
        TPSPluginInfo info = ProbeInfo;
        // Byte 6 of FilterCaseInfo, written as 4 + 2, is the same flags byte that
        // MaskTileAndAutomaticMasking sets. A copy is changed so that ProbeInfo stays as parsed.
        info.FilterCaseInfo[4 + 2] = c.Flags1;
        probe::TControl& control = Start(8, 4, &info);
        mask.SetSize(8, 4);
        // A null Mask means the image has no selection, so haveMask must be 0.
        Host->Mask = c.WithMask ? &mask : nullptr;
        Host->Execute();
        EXPECT_EQ(control.atPrepare.haveMask != 0, c.WithMask) << int(c.Flags1);
        EXPECT_EQ(control.atPrepare.autoMask != 0, c.AutoMask) << int(c.Flags1);
    }
}

TEST_F(PSFilterHostTest, TileLayoutOfA100By50Image)
{
    // Planes 0, 1 and 2 are the red, green and blue bytes of a pixel; alpha is never part of a
    // tile.
    auto rgb = [](int X, int Y) {
        const TColor32 c = Sample(X, Y);
        return std::vector<uint8_t>{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    };
    auto concat = [](std::initializer_list<std::vector<uint8_t>> Parts) {
        std::vector<uint8_t> out;
        for (const auto& p : Parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const TColor32 p0 = Sample(0, 0), p1 = Sample(1, 0), p2 = Sample(2, 0);
    struct Case {
        const char* What;
        probe::TRequest Request;
        int32_t ColumnBytes, RowBytes;
        std::vector<uint8_t> First;  // the tile's first bytes
    };
    // Copies a request and applies a change to it, so a case can tweak fields inside the table's
    // initialiser.
    auto with = [](probe::TRequest Q, auto Change) {
        Change(Q);
        return Q;
    };
    // Worked layouts for a 100-wide, 50-high image. With rate 3 the sampled width is 34, so
    // columns 30 to 60 clip to 30..33, which is 4 pixels and 12 row bytes, taken from source
    // columns 90, 93, 96 and 99. Planes 2 to 0 give an empty layout. Negative dummy counts act as
    // 0. An entirely outside rectangle keeps 3 column bytes but 0 row bytes.
    const Case cases[] = {
        {"whole image, three planes", Request(R16(0, 0, 50, 100)), 3, 300, concat({rgb(0, 0), rgb(1, 0), rgb(2, 0)})},
        {"green alone", Request(R16(0, 0, 50, 100), R16(0, 0, 0, 0), 1, 1), 1, 100,
         {uint8_t(p0 >> 8), uint8_t(p1 >> 8), uint8_t(p2 >> 8)}},
        {"blue with dummy planes",
         with(Request(R16(0, 0, 50, 100), R16(0, 0, 0, 0), 2, 2),
              [](probe::TRequest& q) {
                  q.inPreDummyPlanes = 1;
                  q.inPostDummyPlanes = 2;
              }),
         4, 400, {0, uint8_t(p0), 0, 0, 0, uint8_t(p1), 0, 0}},
        {"every second pixel", with(Request(R16(0, 0, 25, 50)), [](probe::TRequest& q) { q.inputRate = 2 << 16; }), 3,
         150, concat({rgb(0, 0), rgb(2, 0), rgb(4, 0)})},
        {"rate below 1 counts as 1", with(Request(R16(0, 0, 1, 3)), [](probe::TRequest& q) { q.inputRate = -5 << 16; }),
         3, 9, concat({rgb(0, 0), rgb(1, 0), rgb(2, 0)})},
        {"sampled request clipped to the sampled image",
         with(Request(R16(0, 30, 10, 60)), [](probe::TRequest& q) { q.inputRate = 3 << 16; }), 3, 4 * 3,
         concat({rgb(90, 0), rgb(93, 0), rgb(96, 0), rgb(99, 0)})},
        {"reaching outside on every side", Request(R16(-10, -10, 60, 110)), 3, 300, rgb(0, 0)},
        {"reaching past the bottom right", Request(R16(40, 90, 60, 120)), 3, 30, concat({rgb(90, 40), rgb(91, 40)})},
        {"high plane below the low plane", Request(R16(0, 0, 50, 100), R16(0, 0, 0, 0), 2, 0), 0, 0, {}},
        {"plane 3 counts as blue", Request(R16(0, 0, 50, 100), R16(0, 0, 0, 0), 3, 3), 1, 100, {uint8_t(p0), uint8_t(p1)}},
        {"negative dummy counts",
         with(Request(R16(0, 0, 50, 100)),
              [](probe::TRequest& q) {
                  q.inPreDummyPlanes = -4;
                  q.inPostDummyPlanes = -1;
              }),
         3, 300, rgb(0, 0)},
        {"entirely outside", Request(R16(100, 200, 120, 220)), 3, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Start per case resets the probe, so seen[0] is always this case's request.
        probe::TControl& control = Start(100, 50);
        AddRequests(control, {c.Request});
        EXPECT_TRUE(Host->Execute()) << c.What;
        ASSERT_EQ(control.seenCount, 1) << c.What;
        const probe::TSeen& s = control.seen[0];
        // Every case gets a non-null tile pointer, even the empty and fully outside ones.
        EXPECT_NE(s.inData, 0u) << c.What;
        EXPECT_EQ(s.inColumnBytes, c.ColumnBytes) << c.What;
        EXPECT_EQ(s.inRowBytes, c.RowBytes) << c.What;
        EXPECT_EQ(s.inPlaneBytes, 1) << c.What;
        // Only the leading bytes each case lists are compared.
        EXPECT_EQ(std::vector<uint8_t>(s.inBytes, s.inBytes + c.First.size()), c.First) << c.What;
        // No case has an out rectangle, so nothing may be written back.
        EXPECT_TRUE(Untouched()) << c.What;
    }
}

TEST_F(PSFilterHostTest, OnlyTheRequestedPlanesAreWrittenBack)
{
    struct Case {
        int Lo, Hi;
        TColor32 Keep;  // the bits that stay as they were
    };
    // Keep holds the bits the write must leave alone: plane 0 is bits 16 to 23 and plane 1 is bits
    // 8 to 15. Alpha is always kept. Planes 2 to 1 write nothing.
    for (const Case c : {Case{1, 1, 0xFFFF00FFu}, Case{0, 0, 0xFF00FFFFu}, Case{0, 2, 0xFF000000u}, Case{2, 1, 0xFFFFFFFFu}}) {
        probe::TControl& control = Start(100, 50);
        probe::TRequest q = Request(R16(0, 0, 50, 100), R16(0, 0, 50, 100), c.Lo, c.Hi);
        q.action = probe::paFill;
        q.value = 0x07;
        AddRequests(control, {q});
        EXPECT_TRUE(Host->Execute());
        // Only the green-only case checks the out layout: one byte per column, 100 per row.
        if (c.Lo == 1 && c.Hi == 1) {
            EXPECT_EQ(control.seen[0].outColumnBytes, 1);
            EXPECT_EQ(control.seen[0].outRowBytes, 100);
        }
        int wrong = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
                wrong += Image.Pixel(x, y) != ((Sample(x, y) & c.Keep) | (0x00070707u & ~c.Keep));
        EXPECT_EQ(wrong, 0) << c.Lo << ".." << c.Hi;
    }
}

TEST_F(PSFilterHostTest, InvertModuleEndToEnd)
{
    TTempDir dir;
    TPSPluginList list;
    CopyTestPlugin(dir, "invert.8bf", "filters/invert.8bf");
    // The copy sits in a subfolder, so the plug-in is found by scanning that folder rather than by
    // adding the file directly.
    list.ScanDirectory(dir.File("filters"), false);
    ASSERT_EQ(list.Count(), 1);
    Fill(Image, 90, 150);
    TPSFilterHost host;
    ASSERT_TRUE(host.LoadPlugin(*list.GetPlugin(0)));
    host.InBuffer()->Assign(&Image);
    host.Buffer = &Image;
    std::vector<std::pair<int, int>> progress;
    host.OnProgress = [&](TObject*, int32_t Done, int32_t Total) { progress.emplace_back(Done, Total); };
    EXPECT_TRUE(host.Execute());
    host.UnloadPlugin();
    int wrong = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 90; ++x)
            wrong += Image.Pixel(x, y) != (Sample(x, y) ^ 0x00FFFFFFu);
    EXPECT_EQ(wrong, 0);
    // Between the host's 0 of 1 and 1 of 1, the module reports rows done out of 150 in steps of
    // 64.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 1}, {64, 150}, {128, 150}, {150, 150}, {1, 1}}));
    // After UnloadPlugin the module is no longer loaded in the process.
    EXPECT_FALSE(ModuleIsLoaded(list.GetPlugin(0)->FileName));
}

TEST_F(PSFilterHostTest, RequestsInsideTheCachedTileAreNotCopiedAgain)
{
    probe::TControl& c = Start(100, 50);
    probe::TRequest first = Request(R16(0, 0, 50, 100));
    // paWriteIn has the probe write 0xEE into the in tile it received, so a later cached read can
    // show whether the host copied afresh.
    first.action = probe::paWriteIn;
    first.value = 0xEE;
    const probe::TRequest inside = Request(R16(10, 20, 30, 40));
    const probe::TRequest corner = Request(R16(0, 0, 1, 1));
    const probe::TRequest lastRow = Request(R16(49, 0, 50, 100));
    const probe::TRequest otherPlanes = Request(R16(0, 0, 1, 1), R16(0, 0, 0, 0), 0, 1);
    AddRequests(c, {first, inside, corner, lastRow, otherPlanes});
    EXPECT_TRUE(Host->Execute());
    ASSERT_EQ(c.seenCount, 5);
    const uintptr_t block = c.seen[0].inData;
    // A request inside the cached tile gets a pointer into it. Rows 10 and on, columns 20 and on,
    // of a 300-byte row give an offset of (10 * 100 + 20) * 3.
    EXPECT_EQ(c.seen[1].inData, block + (10 * 100 + 20) * 3);
    EXPECT_EQ(c.seen[1].inRowBytes, 300);
    EXPECT_EQ(c.seen[2].inData, block);
    EXPECT_EQ(c.seen[2].inBytes[0], 0xEE) << "the plug-in's change to the cached tile is still there";
    EXPECT_EQ(c.seen[3].inData, block + 49 * 300);
    EXPECT_EQ(c.seen[4].inBytes[0], uint8_t(Sample(0, 0) >> 16)) << "another layout is copied afresh";
    // Planes 0 to 1 need two bytes per column, which differs from the cached layout, so the tile
    // is built again from the image.
    EXPECT_EQ(c.seen[4].inColumnBytes, 2);
}

TEST_F(PSFilterHostTest, PrepareErrorRaisesItsMessageWithoutFinishing)
{
    probe::TControl& c = Start(30, 20);
    // Prepare's result turns into an exception, and neither start nor finish is called.
    c.results[filterSelectorPrepare] = filterBadMode;
    try {
        Host->Execute();
        ADD_FAILURE() << "no error";
    } catch (const EPhotoshopError& e) {
        EXPECT_EQ(e.Message(), "The plug-in does not support the current color mode.");
    }
    EXPECT_EQ(Selectors(c), (std::vector<int>{1, 2}));
    EXPECT_TRUE(Untouched());
}

TEST_F(PSFilterHostTest, CancelDuringContinueFinishesAndRestoresTheOutput)
{
    // Five ways a run can be cancelled during continue. Each must end with one finish call, a
    // false answer from Execute and the output copied back from the input.
    enum TWay { AbortCode, PositiveCode, AbortFlagOnly, SilentFromProgress, AbortAfterProgress };
    struct Case {
        const char* What;
        TWay Way;
    };
    for (const Case c : {Case{"abort answered, plug-in says -128", AbortCode}, Case{"plug-in answers 1", PositiveCode},
                         Case{"abort answered, plug-in says 0", AbortFlagOnly},
                         Case{"progress handler raises the silent abort", SilentFromProgress},
                         Case{"abort request raised by the progress handler", AbortAfterProgress}}) {
        probe::TControl& control = Start(40, 30);
        probe::TRequest first = Request(R16(0, 0, 30, 40), R16(0, 0, 30, 40));
        first.action = probe::paFill;
        first.value = 0x55;
        probe::TRequest second = Request(R16(0, 0, 10, 10), R16(0, 0, 10, 10));
        AddRequests(control, {first, second});
        // abortAt and the progress fields name the continue call during which the probe asks the
        // question or reports progress.
        control.abortAt = 1;
        bool abortRequested = false;
        Host->OnTestAbort = [&](TObject*, bool& Abort) {
            // abortRequested lets the answer depend on an earlier progress event, as in
            // AbortAfterProgress.
            if (c.Way == AbortCode || c.Way == AbortFlagOnly || abortRequested)
                Abort = true;
        };
        // What the probe returns once told to abort: -128 for AbortCode, and 0 otherwise, so the
        // flag alone must count as a cancel.
        control.resultWhenAborted = c.Way == AbortCode ? userCanceledErr : noErr;
        if (c.Way == PositiveCode) {
            control.failAtContinue = 1;
            control.failResult = 1;
        }
        if (c.Way == SilentFromProgress || c.Way == AbortAfterProgress) {
            control.progressAt = 1;
            control.progressDone = 1;
            control.progressTotal = 2;
            Host->OnProgress = [&](TObject*, int32_t Done, int32_t) {
                // EAbort from a handler counts as a cancel: Execute returns false instead of
                // passing the exception on.
                if (Done == 1 && c.Way == SilentFromProgress)
                    throw EAbort();
                if (Done == 1)
                    abortRequested = true;
            };
        }
        EXPECT_FALSE(Host->Execute()) << c.What;
        EXPECT_EQ(Selectors(control), (std::vector<int>{1, 2, 3, 4, 4, 5})) << c.What;
        EXPECT_TRUE(Untouched()) << c.What;
    }
}

TEST_F(PSFilterHostTest, CancelFromFinishIsNotFinishedTwice)
{
    struct Case {
        int16_t Result;
        bool Raises;
    };
    // A finish result of 1 or userCanceledErr is a cancel, and Execute returns false. -36 is
    // raised as an I/O error. In all three cases finish appears once and the output is restored.
    for (const Case c : {Case{1, false}, Case{userCanceledErr, false}, Case{-36, true}}) {
        probe::TControl& control = Start(20, 10);
        probe::TRequest q = Request(R16(0, 0, 10, 20), R16(0, 0, 10, 20));
        q.action = probe::paFill;
        q.value = 0x44;
        AddRequests(control, {q});
        control.results[filterSelectorFinish] = c.Result;
        bool raised = false;
        try {
            EXPECT_FALSE(Host->Execute()) << c.Result;
        } catch (const EPhotoshopError& e) {
            raised = true;
            EXPECT_EQ(e.Message(), "I/O error");
        }
        EXPECT_EQ(raised, c.Raises) << c.Result;
        EXPECT_EQ(Selectors(control), (std::vector<int>{1, 2, 3, 4, 5})) << c.Result;
        EXPECT_TRUE(Untouched()) << c.Result;
    }
}

TEST_F(PSFilterHostTest, ProgressBracketsTheContinueCalls)
{
    probe::TControl& c = Start(20, 20);
    AddRequests(c, {Request(R16(0, 0, 10, 20)), Request(R16(10, 0, 20, 20))});
    // The probe reports 5 of 10 during the first continue.
    c.progressAt = 0;
    c.progressDone = 5;
    c.progressTotal = 10;
    std::vector<std::vector<int>> seen;  // done, total, calls the plug-in had received by then
    Host->OnProgress = [&](TObject*, int32_t Done, int32_t Total) { seen.push_back({Done, Total, c.logCount}); };
    EXPECT_TRUE(Host->Execute());
    // 0 of 1 arrives after parameters, prepare and start. The plug-in's 5 of 10 is passed on
    // unchanged during the first continue. 1 of 1 arrives after finish.
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{0, 1, 3}, {5, 10, 4}, {1, 1, 5}}));
    EXPECT_EQ(Selectors(c), (std::vector<int>{1, 2, 3, 4, 4, 5}));
}

TEST_F(PSFilterHostTest, AbortQuestionWithAndWithoutHandler)
{
    struct Case {
        bool Assigned;
        bool Answer;
    };
    // Without a handler the answer is false. With one, its answer reaches the plug-in. A true
    // answer makes the probe return userCanceledErr, so Execute answers false.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        probe::TControl& control = Start(10, 10);
        AddRequests(control, {Request(R16(0, 0, 10, 10))});
        control.abortAt = 0;
        control.resultWhenAborted = userCanceledErr;
        if (c.Assigned)
            Host->OnTestAbort = [&](TObject*, bool& Abort) { Abort = c.Answer; };
        EXPECT_EQ(Host->Execute(), !c.Answer);
        EXPECT_EQ(control.seen[0].abortAnswer, c.Answer ? 1 : 0);
    }
}

#if defined(__x86_64__) && defined(__GLIBC__)
TEST_F(PSFilterHostTest, FloatingPointEnvironmentComesBackAfterEveryRun)
{
    struct Case {
        const char* What;
        bool Fails;
    };
    // Trapping on division by zero is turned on before the run. The probe divides by zero during
    // continue, so the check proves the host masks the trap while the plug-in runs and restores
    // the environment afterwards, on success and on failure.
    for (const Case c : {Case{"normal end", false}, Case{"plug-in error", true}}) {
        probe::TControl& control = Start(10, 10);
        AddRequests(control, {Request(R16(0, 0, 10, 10))});
        control.divideByZeroAt = filterSelectorContinue;
        if (c.Fails) {
            // failAtContinue 0 with -1 makes the first continue fail, and that failure is raised
            // as EPhotoshopError.
            control.failAtContinue = 0;
            control.failResult = -1;
        }
        std::fenv_t before, after;
        // Flags are cleared first, so before records none and the status word can be compared.
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetround(FE_UPWARD);
        feenableexcept(FE_DIVBYZERO);
        std::fegetenv(&before);
        bool raised = false;
        try {
            Host->Execute();
        } catch (const EPhotoshopError&) {
            raised = true;
        }
        std::fegetenv(&after);
        const int enabled = fegetexcept();
        const int rounding = std::fegetround();
        // The environment is put back to defaults right after it is read, so the remaining
        // assertions and later tests run without the trap or the upward rounding.
        fedisableexcept(FE_ALL_EXCEPT);
        std::fesetround(FE_TONEAREST);
        std::feclearexcept(FE_ALL_EXCEPT);

        EXPECT_EQ(raised, c.Fails) << c.What;
        EXPECT_TRUE(std::isinf(control.divisionResult)) << c.What << ": the division ran masked";
        EXPECT_EQ(enabled, FE_DIVBYZERO) << c.What;
        EXPECT_EQ(rounding, FE_UPWARD) << c.What;
        EXPECT_EQ(after.__control_word, before.__control_word) << c.What;
        EXPECT_EQ(after.__mxcsr, before.__mxcsr) << c.What;
        // Only the exception flag bits of the status word are compared.
        EXPECT_EQ(after.__status_word & FE_ALL_EXCEPT, before.__status_word & FE_ALL_EXCEPT) << c.What;
    }
}
#endif

TEST_F(PSFilterHostTest, DataSlotAndSavedParametersAcrossRuns)
{
    probe::TControl& c = Start(10, 10);
    // The probe allocates a 64-byte data block and a 16-byte parameters handle marked 'P'.
    c.allocateSize = 64;
    c.parametersSize = 16;
    EXPECT_TRUE(Host->Execute());
    ASSERT_EQ(Selectors(c), (std::vector<int>{1, 2, 3, 5}));
    // dataAtCall follows the log: index 1 is prepare, the first call after parameters.
    const intptr_t data = c.dataAtCall[1];
    EXPECT_NE(data, 0);
    for (int call : {1, 2, 3})
        EXPECT_EQ(c.dataAtCall[call], data) << "the data slot survives between selectors";
    // The block the plug-in allocated is tracked in the host's block list.
    EXPECT_TRUE(Host->Blocks().Contains(reinterpret_cast<void*>(data)));
    EXPECT_EQ(c.parametersMarker, 'P');
    const Handle parameters = c.atPrepare.parameters;

    // The last filter again: no parameters call, the saved parameters and the data slot kept.
    Host->ExecuteLastFilter = true;
    EXPECT_TRUE(Host->Execute());
    // Log entries 4 to 6 belong to the second run: prepare, start and finish.
    EXPECT_EQ(Selectors(c, 4), (std::vector<int>{2, 3, 5}));
    EXPECT_EQ(c.dataAtCall[4], data);
    EXPECT_EQ(c.atPrepare.parameters, parameters);
    EXPECT_EQ(c.parametersMarker, 'P');

    // A fresh run asks for parameters anew with an empty slot, the old blocks freed.
    Host->ExecuteLastFilter = false;
    c.allocateSize = 0;
    c.parametersSize = 0;
    EXPECT_TRUE(Host->Execute());
    // The third run's calls start at log entry 7. Sizes 0 mean the probe allocates nothing, so the
    // list ends empty once the old blocks are freed.
    EXPECT_EQ(Selectors(c, 7), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(c.dataAtCall[7], 0);
    EXPECT_EQ(c.parametersMarker, -1);
    EXPECT_FALSE(Host->Blocks().Contains(reinterpret_cast<void*>(data)));
    EXPECT_FALSE(Host->Blocks().Contains(parameters));
    EXPECT_EQ(Host->Blocks().Count(), 0u);
}

TEST_F(PSFilterHostTest, HostileRequestsStayInsideTheirMemory)
{
    // Each request is walked in full by the probe, reading the in and mask tiles and writing the out
    // tile, with the row length given and with its own; the sanitizer build checks every byte.
    auto hostile = [](Rect16 Rect, auto Change) {
        probe::TRequest q = Request(Rect, Rect);
        q.maskRect = Rect;
        q.action = probe::paWalk;
        q.value = 0x09;
        Change(q);
        return q;
    };
    auto none = [](probe::TRequest&) {};
    struct Case {
        const char* What;
        probe::TRequest Request;
        bool MemoryError;
        // When Written is false the image is not checked at all.
        bool Written;  // the whole image's colour bytes end up 9
    };
    // Planes -3 to 3 and the odd dummy counts or rates still write the whole image. Planes 3 to 7
    // and 2 to 0 are not checked. The last three cases need tiles too large to build and must end
    // in the memory error.
    const Case cases[] = {
        {"larger than the image", hostile(R16(-20, -20, 60, 80), none), false, true},
        {"outside the image", hostile(R16(-100, -100, -50, -50), none), false, false},
        {"past the bottom right", hostile(R16(25, 35, 90, 99), none), false, false},
        {"high plane below the low plane", hostile(R16(0, 0, 20, 30), [](probe::TRequest& q) {
             q.inLoPlane = q.outLoPlane = 2;
             q.inHiPlane = q.outHiPlane = 0;
         }), false, false},
        {"planes 3 to 7", hostile(R16(0, 0, 20, 30), [](probe::TRequest& q) {
             q.inLoPlane = q.outLoPlane = 3;
             q.inHiPlane = q.outHiPlane = 7;
         }), false, false},
        {"planes -3 to 3", hostile(R16(0, 0, 20, 30), [](probe::TRequest& q) {
             q.inLoPlane = q.outLoPlane = -3;
             q.inHiPlane = q.outHiPlane = 3;
         }), false, true},
        {"negative dummy counts", hostile(R16(0, 0, 20, 30), [](probe::TRequest& q) {
             q.inPreDummyPlanes = q.outPreDummyPlanes = -100;
             q.inPostDummyPlanes = q.outPostDummyPlanes = -32768;
         }), false, true},
        {"many dummy planes", hostile(R16(0, 0, 20, 30), [](probe::TRequest& q) {
             q.inPreDummyPlanes = q.outPreDummyPlanes = 1000;
             q.inPostDummyPlanes = q.outPostDummyPlanes = 1000;
         }), false, true},
        {"negative rates", hostile(R16(0, 0, 20, 30), [](probe::TRequest& q) {
             q.inputRate = q.maskRate = INT32_MIN;
         }), false, true},
        {"huge rates", hostile(R16(0, 0, 20, 30), [](probe::TRequest& q) {
             q.inputRate = q.maskRate = INT32_MAX;
         }), false, true},
        {"the whole 16-bit plane", hostile(R16(-32768, -32768, 32767, 32767), none), true, false},
        {"far around a small image", hostile(R16(-3000, -3000, 3000, 3000), none), true, false},
        {"most dummy planes there are, far outside", hostile(R16(-500, -500, 500, 500), [](probe::TRequest& q) {
             q.inPreDummyPlanes = q.outPreDummyPlanes = 32767;
             q.inPostDummyPlanes = q.outPostDummyPlanes = 32767;
         }), true, false},
    };
    TByteMap mask;
    for (const Case& c : cases) {
        probe::TControl& control = Start(30, 20);
        mask.SetSize(30, 20);
        // A mask of 255 everywhere keeps automatic masking from changing the filtered bytes.
        for (uint8_t& m : mask.Bytes)
            m = 255;
        Host->Mask = &mask;
        AddRequests(control, {c.Request});
        bool memoryError = false;
        try {
            // Skipped when Execute raises; the message is checked instead.
            EXPECT_TRUE(Host->Execute()) << c.What;
        } catch (const EPhotoshopError& e) {
            // Only this exact message counts. Any other EPhotoshopError leaves memoryError false,
            // and the check below fails.
            memoryError = e.Message() == "Ran out of memory [not enough room in heap zone]";
        }
        EXPECT_EQ(memoryError, c.MemoryError) << c.What;
        if (c.Written) {
            int wrong = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 30; ++x)
                    wrong += (Image.Pixel(x, y) & 0x00FFFFFFu) != 0x00090909u ||
                             (Image.Pixel(x, y) >> 24) != (Sample(x, y) >> 24);
            EXPECT_EQ(wrong, 0) << c.What;
        }
        if (c.MemoryError) {
            EXPECT_TRUE(Untouched()) << c.What;
        }
    }
}

TEST_F(PSFilterHostTest, RefusedTileReachesThePluginAsAnErrorCode)
{
    probe::TControl& c = Start(30, 20);
    probe::TRequest first = Request(R16(0, 0, 20, 30), R16(0, 0, 20, 30));
    first.action = probe::paFill;
    first.value = 0x11;
    // advanceInside has the probe call advanceState itself during continue, so the huge second
    // request is refused inside that call.
    first.advanceInside = 1;
    // The in rectangle spans the whole 16-bit range, which is too large to build.
    const probe::TRequest huge = Request(R16(-32768, -32768, 32767, 32767), R16(0, 0, 1, 1));
    AddRequests(c, {first, huge});
    try {
        Host->Execute();
        ADD_FAILURE() << "no error";
    } catch (const EPhotoshopError& e) {
        EXPECT_EQ(e.Message(), "Ran out of memory [not enough room in heap zone]");
    }
    // The refusal reaches the plug-in as memFullErr and is then raised from Execute.
    EXPECT_EQ(c.seen[0].advanceResult, memFullErr);
    // The plug-in's own advance wrote the first tile back; the error still leaves the image as it was.
    EXPECT_TRUE(Untouched());
}

TEST_F(PSFilterHostTest, PluginThatThrowsLeavesTheImageRestored)
{
    probe::TControl& c = Start(30, 20);
    probe::TRequest first = Request(R16(0, 0, 20, 30), R16(0, 0, 20, 30));
    first.action = probe::paFill;
    first.value = 0x22;
    AddRequests(c, {first, Request(R16(0, 0, 1, 1), R16(0, 0, 1, 1))});
    // The throw comes on the fifth logged call. No finish follows, as the expected selectors show.
    c.throwAtCall = 4;  // the second continue, after the first tile was written back
    std::vector<TRect> written;
    // With DisplayOutput set, each write-back is reported through OnAreaChanged.
    Image.OnAreaChanged = [&](TObject*, const TRect& Area) { written.push_back(Area); };
    Host->DisplayOutput = true;
    try {
        Host->Execute();
        ADD_FAILURE() << "no error";
    } catch (const EPhotoshopError& e) {
        EXPECT_EQ(e.Message(), "Unknown plug-in error.");
    }
    ASSERT_FALSE(written.empty());
    // The first tile covers all of the 30 by 20 image, so it was written back in full before the
    // restore.
    EXPECT_EQ(written.front(), (TRect{0, 0, 30, 20})) << "the first tile had reached the image";
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(Selectors(c), (std::vector<int>{1, 2, 3, 4, 4}));
    // The host is released before the probe access; only after both is the module checked as gone.
    Host.reset();
    Probe.reset();
    EXPECT_FALSE(ModuleIsLoaded(ProbePath)) << "the host releases its module";
}

TEST_F(PSFilterHostTest, ExceptionFromAnEventWaitsForThePluginToReturn)
{
    probe::TControl& c = Start(20, 10);
    // progressAt 0 and abortAt 0 put the plug-in's progress report and its abort question in the
    // same continue call.
    AddRequests(c, {Request(R16(0, 0, 10, 20))});
    c.progressAt = 0;
    c.progressDone = 1;
    c.progressTotal = 2;
    c.abortAt = 0;
    Host->OnProgress = [&](TObject*, int32_t Done, int32_t Total) {
        // Only the plug-in's own report, out of 2, throws; the host's 0 of 1 passes.
        if (Total == 2)
            throw EConvertError("handler failed");
    };
    EXPECT_THROW(
        {
            try {
                Host->Execute();
            } catch (const EConvertError& e) {
                EXPECT_EQ(e.Message(), "handler failed");
                throw;
            }
        },
        EConvertError);
    EXPECT_EQ(c.seen[0].abortAnswer, 1) << "after the failed event the plug-in is told to stop";
    // No finish call follows, and the image is restored.
    EXPECT_EQ(Selectors(c), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(Untouched());
}

TEST_F(PSFilterHostTest, ColorServicesCallsTheEventAndSetsTheAnswerFields)
{
    probe::TControl& c = Start(4, 4);
    c.colorServicesAt = filterSelectorPrepare;
    c.colorInfo.sourceSpace = 5;
    c.colorInfo.resultSpace = 6;
    // reserved is set to a non-null value so the test can show the host clears it.
    c.colorInfo.reserved = &c;
    int calls = 0;
    Host->OnColorServices = [&](TObject*, TColorServicesInfo& Info) {
        ++calls;
        Info.colorComponents[0] = 77;
    };
    EXPECT_TRUE(Host->Execute());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c.colorResult, noErr);
    EXPECT_EQ(c.colorInfo.colorComponents[0], 77);
    // The host fills in the record size and zeroes the source space, result space and reserved
    // fields, whatever the plug-in passed.
    EXPECT_EQ(c.colorInfo.infoSize, static_cast<int32_t>(sizeof(ColorServicesInfo)));
    EXPECT_EQ(c.colorInfo.sourceSpace, 0);
    EXPECT_EQ(c.colorInfo.resultSpace, 0);
    EXPECT_EQ(c.colorInfo.reserved, nullptr);
}

TEST_F(PSFilterHostTest, DisplayPixelsDrawsOnlyOnKnownPainters)
{
    // Two rows of three pixels, four bytes per pixel: red, green, blue, unused.
    uint8_t pixels[2][3][4];
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            pixels[y][x][0] = uint8_t(10 * x + 1);
            pixels[y][x][1] = uint8_t(20 * y + 2);
            pixels[y][x][2] = 3;
            pixels[y][x][3] = 99;
        }
    enum TContext { Known, None, Unknown };
    struct Case {
        const char* What;
        TContext Context;
        // VRect is top, left, bottom, right. The map's bounds, 0, 0, 2, 3, describe two rows of
        // three pixels at 12 bytes per row.
        VRect Rect;
        int16_t Result;
    };
    const Case cases[] = {
        {"known painter", Known, VRect{0, 0, 2, 3}, noErr},
        {"rectangle reaching past the pixel map", Known, VRect{1, 1, 9, 9}, noErr},
        {"rectangle outside the pixel map", Known, VRect{5, 5, 9, 9}, noErr},
        {"no context", None, VRect{0, 0, 2, 3}, noErr},
        {"unknown context", Unknown, VRect{0, 0, 2, 3}, paramErr},
    };
    int unknown = 0;
    for (const Case& c : cases) {
        QImage target(8, 6, QImage::Format_RGB32);
        target.fill(Qt::black);
        QPainter painter(&target);
        // Context() is the value handed to the plug-in. Only contexts made this way are known to
        // the host; a null context draws nothing yet returns noErr.
        const TPSDisplayContext context(painter);
        probe::TControl& control = Start(4, 4);
        control.displayAt = filterSelectorPrepare;
        control.displayContext = c.Context == Known ? context.Context() : c.Context == Unknown ? &unknown : nullptr;
        control.displayMap.version = 1;
        control.displayMap.bounds = VRect{0, 0, 2, 3};
        control.displayMap.rowBytes = 12;
        control.displayMap.colBytes = 4;
        control.displayMap.planeBytes = 1;
        control.displayMap.baseAddr = pixels;
        control.displayRect = c.Rect;
        control.displayRow = 2;
        control.displayCol = 3;
        EXPECT_TRUE(Host->Execute()) << c.What;
        EXPECT_EQ(control.displayResult, c.Result) << c.What;
        // Painting is ended before the target is compared.
        painter.end();
        // The rectangle's top left corner goes to (column 3, row 2); only pixels of the map are drawn.
        QImage expected(8, 6, QImage::Format_RGB32);
        expected.fill(Qt::black);
        // Example: rectangle 1, 1, 9, 9 clips to row 1, columns 1 and 2. Those go to row 2,
        // columns 3 and 4, and the first is qRgb(11, 22, 3).
        if (c.Context == Known)
            for (int y = std::max(0, c.Rect.top); y < std::min(2, c.Rect.bottom); ++y)
                for (int x = std::max(0, c.Rect.left); x < std::min(3, c.Rect.right); ++x)
                    expected.setPixel(3 + x - c.Rect.left, 2 + y - c.Rect.top, qRgb(10 * x + 1, 20 * y + 2, 3));
        EXPECT_EQ(target, expected) << c.What;
    }
    // An address that was never wrapped in a TPSDisplayContext is not found.
    EXPECT_EQ(TPSDisplayContext::Find(&unknown), nullptr);
}

TEST_F(PSFilterHostTest, MaskTileAndAutomaticMasking)
{
    struct Case {
        uint8_t Flags1;  // of filter case 2; bit 3 says the plug-in masks itself
        bool HostMasks;
    };
    TByteMap mask;
    for (const Case c : {Case{0x00, true}, Case{0x08, false}}) {
        TPSPluginInfo info = ProbeInfo;
        info.FilterCaseInfo[6] = c.Flags1;
        probe::TControl& control = Start(10, 6, &info);
        mask.SetSize(10, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x)
                *mask.ValPtr(x, y) = x < 5 ? 0 : 255;
        *mask.ValPtr(4, 0) = 128;
        Host->Mask = &mask;
        probe::TRequest q = Request(R16(0, 0, 6, 10), R16(0, 0, 6, 10));
        // Rows 0 to 6 and columns 2 to 10 give 8 row bytes. Row 0 starts with columns 2 to 5,
        // whose values are 0, 0, 128 and 255.
        q.maskRect = R16(0, 2, 6, 10);
        q.action = probe::paFill;
        q.value = 0x09;
        AddRequests(control, {q});
        EXPECT_TRUE(Host->Execute());
        const probe::TSeen& s = control.seen[0];
        EXPECT_NE(s.maskData, 0u);
        EXPECT_EQ(s.maskRowBytes, 8);
        EXPECT_EQ(std::vector<uint8_t>(s.maskBytes, s.maskBytes + 4), (std::vector<uint8_t>{0, 0, 128, 255}));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                // Filling with 9 changes colour only; alpha stays the sample's.
                const TColor32 filtered = (Sample(x, y) & 0xFF000000u) | 0x090909u;
                TColor32 expected = filtered;
                if (c.HostMasks && x < 5) {
                    expected = filtered;
                    // Where the host masks, the original is blended back with weight 255 minus the
                    // mask: 255 at mask 0, and 127 at (4, 0). Columns 5 and on have mask 255 and
                    // keep the filtered value.
                    CombineMem(Sample(x, y), expected, 255u - *mask.ValPtr(x, y));
                }
                EXPECT_EQ(Image.Pixel(x, y), expected) << int(c.Flags1) << " at " << x << "," << y;
            }
    }
}

TEST_F(PSFilterHostTest, DisplayOutputReportsEachTileWrittenBack)
{
    probe::TControl& c = Start(30, 20);
    probe::TRequest top = Request(R16(0, 0, 10, 30), R16(0, 0, 10, 30));
    // This out rectangle starts 5 columns left of the image and ends 5 rows below it. The reported
    // area is clipped to the image: 0, 10, 30, 20.
    probe::TRequest bottom = Request(R16(10, 0, 20, 30), R16(10, -5, 25, 30));
    AddRequests(c, {top, bottom});
    std::vector<TRect> areas;
    Image.OnAreaChanged = [&](TObject*, const TRect& Area) { areas.push_back(Area); };
    Host->DisplayOutput = true;
    EXPECT_TRUE(Host->Execute());
    EXPECT_EQ(areas, (std::vector<TRect>{TRect{0, 0, 30, 10}, TRect{0, 10, 30, 20}}));
    areas.clear();
    // The script stays, so the second run replays both requests; only the record of what the probe
    // saw starts over.
    c.seenCount = 0;
    Host->DisplayOutput = false;
    EXPECT_TRUE(Host->Execute());
    EXPECT_TRUE(areas.empty());
}

TEST_F(PSFilterHostTest, WithoutEntryFunctionNothingRunsAndTheAnswerIsTrue)
{
    struct Case {
        const char* What;
        std::string File;
        std::string Entry;
        bool Loaded;
    };
    TTempDir dir;
    // Two bytes followed by zeros make a 256-byte file that begins like a Windows executable.
    std::vector<uint8_t> mz{'M', 'Z'};
    mz.resize(256, 0);
    // Opening a FIFO for reading blocks until a writer appears, so this case hangs if loading
    // tries to read it.
    ASSERT_EQ(::mkfifo(dir.File("fifo.8bf").c_str(), 0600), 0);
    const Case cases[] = {
        {"missing file", dir.File("missing.8bf"), "ProbeMain", false},
        {"Windows module", WriteTestFile(dir, "win.8bf", mz), "ProbeMain", false},
        {"text file", WriteTestFile(dir, "text.8bf", {'x'}), "ProbeMain", false},
        {"pipe that nobody writes to", dir.File("fifo.8bf"), "ProbeMain", false},
        {"missing entry", ProbePath, "NoSuchEntry", true},
        {"empty entry name", ProbePath, "", true},
    };
    for (const Case& c : cases) {
        TPSPluginInfo info = ProbeInfo;
        info.FileName = c.File;
        info.EntryPoint = c.Entry;
        Fill(Image, 6, 4);
        TPSFilterHost host;
        EXPECT_FALSE(host.LoadPlugin(info)) << c.What;
        EXPECT_EQ(host.ModuleLoaded(), c.Loaded) << c.What;
        host.Buffer = &Image;
        host.InBuffer()->Assign(&Image);
        std::vector<std::pair<int, int>> progress;
        host.OnProgress = [&](TObject*, int32_t Done, int32_t Total) { progress.emplace_back(Done, Total); };
        // Without an entry function, Execute still answers true, reports 0 of 1 and 1 of 1, and
        // leaves the image alone. CallPlugin answers 0.
        EXPECT_TRUE(host.Execute()) << c.What;
        EXPECT_EQ(host.CallPlugin(filterSelectorAbout), 0) << c.What;
        EXPECT_TRUE(EqualBitmaps(&Image, host.InBuffer())) << c.What;
        EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}})) << c.What;
        host.UnloadPlugin();
        EXPECT_FALSE(host.ModuleLoaded()) << c.What;
    }
    // No fixture host was started, so nothing may still hold the probe.
    EXPECT_FALSE(ModuleIsLoaded(ProbePath));
}

TEST_F(PSFilterHostTest, AboutGetsTheAboutRecord)
{
    probe::TControl& c = Start(4, 4);
    EXPECT_EQ(Host->CallPlugin(filterSelectorAbout), 0);
    // The about call sends only selector 0, with no prepare or finish around it.
    EXPECT_EQ(Selectors(c), (std::vector<int>{0}));
    c.results[filterSelectorAbout] = 1;
    EXPECT_EQ(Host->CallPlugin(filterSelectorAbout), 1) << "the raw result, not checked";
}

TEST_F(PSFilterHostTest, MismatchedBitmapsAreReadAndWrittenOnlyWhereBothExist)
{
    probe::TControl& c = Start(30, 20);
    // The input is 10 by 5 while the output is 30 by 20. Tiles are read only where the input has
    // pixels, and are written only there as well.
    Host->InBuffer()->SetSize(10, 5);
    probe::TRequest q = Request(R16(0, 0, 20, 30), R16(0, 0, 20, 30));
    q.action = probe::paWalk;
    q.value = 0x33;
    AddRequests(c, {q});
    EXPECT_TRUE(Host->Execute());
    // 10 columns of the input at 3 bytes each.
    EXPECT_EQ(c.seen[0].inRowBytes, 30);
    EXPECT_EQ(Image.Pixel(9, 4) & 0x00FFFFFFu, 0x333333u);
    // Column 10 lies outside the smaller input, so it keeps its sample value.
    EXPECT_EQ(Image.Pixel(10, 4), Sample(10, 4));

    // Without an output bitmap the plug-in sees an empty image.
    probe::TControl& empty = Start(4, 4);
    // Buffer is cleared after Start. The record then shows a 0 by 0 image, even though the input
    // bitmap still has pixels.
    Host->Buffer = nullptr;
    AddRequests(empty, {q});
    EXPECT_TRUE(Host->Execute());
    EXPECT_EQ(empty.atPrepare.imageSize.h, 0);
    EXPECT_EQ(empty.seen[0].inRowBytes, 0);
}
