// The separable kernel resampler: filter kernels, weight tables (cached per geometry), and the vertical
// and horizontal passes in plain and AVX2 forms.
#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <numbers>

#include "Raster32BlendFast.h"
#include "Raster32Parallel.h"
#include "Raster32ResamplerKernels.h"
#include "Raster32RowScale.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PIXTA_X86 1
#endif

using namespace resampler_detail;

// ---- Kernels ----

namespace {

double Sinc(double X)
{
    // The zero test returns the limit 1 instead of evaluating 0/0.
    if (X == 0)
        return 1;
    const double v = std::numbers::pi * X;
    return std::sin(v) / v;
}

}  // namespace

// Returns the kernel's value at X, measured in source pixels from the sample point; the value is
// computed in double and narrowed to float. Not every kernel integrates to 1: the spline gives 2/3
// at 0, sfMitchell gives 8/9, and the cosine is cos(πx/2). BuildMappingTable brings each cluster's
// total back to 256 afterwards.
float FilterKernel(TStretchFilter Filter, float X)
{
    const double x = X;
    const double t = std::fabs(x);
    switch (Filter) {
    case sfNearest:
        // The box is half-open, so a point exactly between two pixels (x = -0.5 or x = 0.5) counts
        // on one side only.
        return (x > -0.5 && x <= 0.5) ? 1.0f : 0.0f;
    case sfLinear:
        if (x >= -1 && x < 0)
            return static_cast<float>(1 + x);
        if (x >= 0 && x < 1)
            return static_cast<float>(1 - x);
        return 0;
    case sfCosine:
        return t < 1 ? static_cast<float>(std::cos(std::numbers::pi * x / 2)) : 0.0f;
    case sfSpline:
        if (t < 1)
            return static_cast<float>(t * t * t / 2 - t * t + 2.0 / 3.0);
        if (t < 2)
            return static_cast<float>((2 - t) * (2 - t) * (2 - t) / 6);
        return 0;
    case sfLanczos:
        return t < 3 ? static_cast<float>(Sinc(t) * Sinc(t / 3)) : 0.0f;
    case sfMitchell:
        if (t < 1)
            return static_cast<float>((7 * t * t * t - 12 * t * t + 16.0 / 3.0) / 6);
        if (t < 2)
            return static_cast<float>((-7.0 / 3.0 * t * t * t + 12 * t * t - 20 * t + 32.0 / 3.0) / 6);
        return 0;
    }
    return 0;
}

// Half-width of the kernel's nonzero part at scale 1, the same cut-offs FilterKernel uses (1, 2 or
// 3). BuildMappingTable stretches it by 1/scale for reductions.
float FilterWidth(TStretchFilter Filter)
{
    switch (Filter) {
    case sfSpline:
    case sfMitchell:
        return 2;
    case sfLanczos:
        return 3;
    default:
        return 1;
    }
}

// ---- Weight tables ----

namespace {

// The results are 64-bit, so tap indices near the int32 limits don't overflow before ConstrainPos
// clamps them.
int64_t FloorInt(double V) { return static_cast<int64_t>(std::floor(V)); }
int64_t CeilInt(double V) { return static_cast<int64_t>(std::ceil(V)); }

// Taps before the first or past the last source pixel repeat the edge pixel, so a cluster can name
// the same position twice.
int32_t ConstrainPos(int64_t J, int32_t Lo, int32_t Hi) { return static_cast<int32_t>(std::clamp<int64_t>(J, Lo, Hi)); }

}  // namespace

TMappingTable BuildMappingTable(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi, int32_t SrcLo,
                                int32_t SrcHi, TStretchFilter Filter)
{
    const int64_t srcW = static_cast<int64_t>(SrcHi) - SrcLo;
    const int64_t dstW = static_cast<int64_t>(DstHi) - DstLo;
    const int64_t clipW = static_cast<int64_t>(ClipHi) - ClipLo;
    TMappingTable table;
    // An empty source or clip yields a table with no clusters.
    if (srcW <= 0 || clipW <= 0)
        return table;
    table.resize(static_cast<size_t>(clipW));
    // With a one-pixel source, every destination pixel takes that pixel whole, at weight 256.
    if (srcW == 1) {
        for (TCluster& c : table)
            c.push_back({SrcLo, 256});
        return table;
    }
    // scale is destination pixels per source pixel; s is its inverse, source pixels per
    // destination pixel.
    const float scale = static_cast<float>(static_cast<double>(dstW) / static_cast<double>(srcW));
    const float s = static_cast<float>(1.0 / scale);
    const double width = FilterWidth(Filter);
    const bool reduce = scale < 1;
    // A reduction widens the kernel to cover S source pixels per destination pixel.
    const double support = reduce ? width * s : width;
    const double kernelScale = reduce ? scale : 1.0;
    // In a reduction the kernel is stretched by 1/scale, so its values are multiplied by scale to
    // keep the total near 256. Example, linear filter, 8 source pixels onto 4: scale is 0.5,
    // support is 2 and weights are ×128. The first centre is 0.5, giving taps {0:32, 0:96, 1:96,
    // 2:32}, where -1 has been clamped to 0.
    const double weightScale = reduce ? 256.0 * scale : 256.0;
    // Cluster i describes destination index d0 + i counted from DstLo, which is why one table can
    // serve any clip inside it.
    const int64_t d0 = static_cast<int64_t>(ClipLo) - DstLo;
    for (int64_t i = 0; i < clipW; ++i) {
        TCluster& cluster = table[static_cast<size_t>(i)];
        // The destination pixel's centre mapped into source coordinates. Example, linear filter, 4
        // source pixels onto 8, first pixel: (0 + 0.5) × 0.5 + 0 - 0.5 = -0.25. Taps -2..1 give
        // weights 0, 64, 192 and 0, and -1 clamps to 0, so the cluster is {0:64, 0:192}.
        const float center = static_cast<float>((static_cast<double>(d0 + i) + 0.5) * s + SrcLo - 0.5);
        // lo..hi takes every integer within the support of the centre. Kernels are zero at
        // distance support × kernelScale = width, so the end taps only round to 0 and are dropped.
        const int64_t lo = FloorInt(center - support);
        const int64_t hi = CeilInt(center + support);
        int32_t sum = 0;
        for (int64_t j = lo; j <= hi; ++j) {
            const float x = static_cast<float>((static_cast<double>(center) - static_cast<double>(j)) * kernelScale);
            const int32_t weight = static_cast<int32_t>(Round(FilterKernel(Filter, x) * weightScale));
            if (weight != 0) {
                cluster.push_back({ConstrainPos(j, SrcLo, SrcHi - 1), weight});
                sum += weight;
            }
        }
        if (cluster.empty()) {
            // Every weight rounded to 0 (reductions of 1:512 and beyond): the pixel under the centre.
            cluster.push_back({ConstrainPos(FloorInt(center), SrcLo, SrcHi - 1), 256});
            sum = 256;
        }
        // Rounding can leave the total off 256, and the difference goes to the middle entry (index
        // 1 of 3 or of 4). This way a flat source comes through both passes unchanged: v × 256 ×
        // 256 >> 16 = v.
        if (sum != 256)
            cluster[(cluster.size() - 1) / 2].Weight -= sum - 256;
    }
    return table;
}

namespace resampler_detail {

// Lays a table out as contiguous Pos and Weight arrays with Start offsets: cluster i's entries are
// [Start[i], Start[i+1]), so Start has one more element than there are clusters. It also records
// each cluster's lowest and highest position, the largest absolute weight, and the largest
// per-cluster sum of absolute weights. Resample uses these to decide whether the vector passes are
// exact.
TFlatTable Flatten(const TMappingTable& Table)
{
    TFlatTable flat;
    flat.Start.reserve(Table.size() + 1);
    flat.ClusterMin.reserve(Table.size());
    flat.ClusterMax.reserve(Table.size());
    size_t total = 0;
    for (const TCluster& c : Table)
        total += c.size();
    flat.Pos.reserve(total);
    flat.Weight.reserve(total);
    flat.Start.push_back(0);
    for (const TCluster& c : Table) {
        // The start values are the extremes, so the first entry sets both bounds.
        int32_t mn = std::numeric_limits<int32_t>::max(), mx = std::numeric_limits<int32_t>::min();
        int64_t absSum = 0;
        for (const TClusterEntry& e : c) {
            flat.Pos.push_back(e.Pos);
            flat.Weight.push_back(e.Weight);
            mn = std::min(mn, e.Pos);
            mx = std::max(mx, e.Pos);
            absSum += std::abs(static_cast<int64_t>(e.Weight));
            flat.MaxAbsWeight = std::max<int32_t>(flat.MaxAbsWeight, std::abs(e.Weight));
        }
        flat.MaxAbsSum = std::max(flat.MaxAbsSum, absSum);
        flat.ClusterMin.push_back(mn);
        flat.ClusterMax.push_back(mx);
        flat.Start.push_back(static_cast<int32_t>(flat.Pos.size()));
    }
    return flat;
}

}  // namespace resampler_detail

// ---- The cache of prepared tables ----

namespace {

// The clusters depend only on the destination index counted from DstLo, the destination width, the
// source span and the filter; so a table prepared for one clip serves every clip inside it, wherever
// the destination rectangle lies.
struct TPreparedAxis {
    // DstW, SrcLo, SrcHi and Filter must match a request exactly. First and Count give the span of
    // destination indices the table holds.
    int64_t DstW = 0;
    int32_t SrcLo = 0;
    int32_t SrcHi = 0;
    TStretchFilter Filter = sfNearest;
    int64_t First = 0;  // destination index of the first cluster
    int64_t Count = 0;
    TFlatTable Flat;
};

// At most this many tables are kept; the least recently used is dropped first.
constexpr size_t MappingCacheEntries = 16;
// Entries of all cached tables together (8 bytes each, plus the per-cluster arrays).
constexpr size_t MappingCacheMaxEntries = size_t(1) << 22;

// CacheLock guards Cache, which is kept in order of most recent use, newest first.
std::mutex CacheLock;
std::list<std::shared_ptr<const TPreparedAxis>> Cache;

// Returns a table whose clusters cover the clip, and sets Offset to the index of ClipLo's cluster
// in that table. Example: a cached table with First 10 and Count 100 answers a request for first
// 30, count 20, with Offset 20.
std::shared_ptr<const TPreparedAxis> PrepareAxis(int32_t DstLo, int32_t DstHi, int32_t ClipLo, int32_t ClipHi,
                                                 int32_t SrcLo, int32_t SrcHi, TStretchFilter Filter,
                                                 int64_t& Offset)
{
    const int64_t dstW = static_cast<int64_t>(DstHi) - DstLo;
    const int64_t first = static_cast<int64_t>(ClipLo) - DstLo;
    const int64_t count = static_cast<int64_t>(ClipHi) - ClipLo;
    {
        std::lock_guard<std::mutex> lk(CacheLock);
        for (auto it = Cache.begin(); it != Cache.end(); ++it) {
            const TPreparedAxis& p = **it;
            if (p.DstW == dstW && p.SrcLo == SrcLo && p.SrcHi == SrcHi && p.Filter == Filter && p.First <= first &&
                first + count <= p.First + p.Count) {
                // A hit moves to the front of the list, which is what makes eviction from the back
                // drop the least recently used table.
                auto hit = *it;
                Cache.erase(it);
                Cache.push_front(hit);
                Offset = first - hit->First;
                return hit;
            }
        }
    }
    // On a miss the table is built outside the lock, so other threads are not held up. Two threads
    // that miss at once each build and insert their own table.
    auto p = std::make_shared<TPreparedAxis>();
    p->DstW = dstW;
    p->SrcLo = SrcLo;
    p->SrcHi = SrcHi;
    p->Filter = Filter;
    p->First = first;
    p->Count = count;
    p->Flat = Flatten(BuildMappingTable(DstLo, DstHi, ClipLo, ClipHi, SrcLo, SrcHi, Filter));
    Offset = 0;
    // Tables larger than a quarter of the entry budget (2^20 entries) are returned but not cached,
    // so a single huge table can't empty the cache.
    if (p->Flat.Pos.size() <= MappingCacheMaxEntries / 4) {
        std::lock_guard<std::mutex> lk(CacheLock);
        Cache.push_front(p);
        size_t total = 0;
        for (const auto& e : Cache)
            total += e->Flat.Pos.size();
        // The new table sits at the front and is within the budget, so eviction from the back
        // never removes it. Callers still holding an evicted table keep it alive through their
        // shared_ptr.
        while (Cache.size() > MappingCacheEntries || total > MappingCacheMaxEntries) {
            total -= Cache.back()->Flat.Pos.size();
            Cache.pop_back();
        }
    }
    return p;
}

}  // namespace

namespace resampler_detail {

// Drops only the cache's references; tables already handed out stay valid for their holders.
void ClearMappingCache()
{
    std::lock_guard<std::mutex> lk(CacheLock);
    Cache.clear();
}

// ---- The passes, plain ----

void VerticalPassPlain(const TColor32* const* Rows, const int32_t* Weight, int Taps, int Count, int32_t* Sums)
{
    // For each of Count columns, sums each channel over Taps rows with the given weights. It
    // stores four ints per column in b, g, r, a order, low byte first. With nonnegative weights
    // totalling 256, each sum lies in 0..255×256.
    for (int c = 0; c < Count; ++c) {
        int32_t b = 0, g = 0, r = 0, a = 0;
        for (int t = 0; t < Taps; ++t) {
            const TColor32 p = Rows[t][c];
            const int32_t w = Weight[t];
            b += static_cast<int32_t>(p & 0xFF) * w;
            g += static_cast<int32_t>((p >> 8) & 0xFF) * w;
            r += static_cast<int32_t>((p >> 16) & 0xFF) * w;
            a += static_cast<int32_t>(p >> 24) * w;
        }
        int32_t* s = Sums + 4 * static_cast<ptrdiff_t>(c);
        s[0] = b;
        s[1] = g;
        s[2] = r;
        s[3] = a;
    }
}

namespace {

// Converts a two-pass sum, in units of 1/65536 (256 × 256), to a byte as S >> 16 with the range
// clamped. Examples: 0x7F8000 (127.5) gives 127, and anything from 0xFF0000 up gives 255.
inline uint32_t ChannelByte(int64_t S)
{
    // Kernels with negative lobes (and the unnormalised cosine) can leave 0..255; the byte is clamped.
    if (S < 0)
        return 0;
    if (S > 0xFF0000)
        return 255;
    return static_cast<uint32_t>((S & 0xFF0000) >> 16);
}

}  // namespace

// For each of Count output pixels, weights the vertical sums of the cluster's columns using 64-bit
// accumulators. Pos indexes Sums in steps of four ints, and Start needs Count + 1 entries.
void HorizontalPassPlain(const int32_t* Sums, const int32_t* Start, const int32_t* Pos, const int32_t* Weight,
                         int Count, TColor32* Out)
{
    for (int x = 0; x < Count; ++x) {
        int64_t b = 0, g = 0, r = 0, a = 0;
        for (int32_t e = Start[x]; e < Start[x + 1]; ++e) {
            const int32_t* s = Sums + 4 * static_cast<ptrdiff_t>(Pos[e]);
            const int64_t w = Weight[e];
            b += s[0] * w;
            g += s[1] * w;
            r += s[2] * w;
            a += s[3] * w;
        }
        Out[x] = (ChannelByte(a) << 24) | (ChannelByte(r) << 16) | (ChannelByte(g) << 8) | ChannelByte(b);
    }
}

// ---- The passes, AVX2 ----

#ifdef PIXTA_X86

namespace {

// Four pixels of two rows, as channel words interleaved row by row: [px0 | px2] and [px1 | px3].
__attribute__((target("avx2"))) inline void MulAddPair(const TColor32* A, const TColor32* B, __m256i W,
                                                       __m256i& Even, __m256i& Odd)
{
    // Each load takes 16 bytes (four pixels) and zero-extends them to sixteen 16-bit words. The
    // unpack interleaves row A and row B word by word within each 128-bit lane, and madd forms
    // A×wA + B×wB per channel as a 32-bit sum. Lane 0 holds pixels 0–1 and lane 1 holds pixels
    // 2–3, hence the even/odd split.
    const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(A)));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(B)));
    Even = _mm256_add_epi32(Even, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), W));
    Odd = _mm256_add_epi32(Odd, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), W));
}

__attribute__((target("avx2"))) inline void StoreFour(int32_t* Sums, __m256i Even, __m256i Odd)
{
    // Reorders [px0|px2] and [px1|px3] into px0, px1 then px2, px3: sixteen consecutive sums in
    // the plain pass's layout.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Sums), _mm256_permute2x128_si256(Even, Odd, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Sums + 8), _mm256_permute2x128_si256(Even, Odd, 0x31));
}

}  // namespace

__attribute__((target("avx2"))) void VerticalPassAVX2(const TColor32* const* Rows, const int32_t* Weight, int Taps,
                                                      int Count, int32_t* Sums)
{
    // Taps go in pairs: one multiply-add takes a channel of both rows. An odd last tap pairs with
    // itself at weight 0.
    const int pairs = (Taps + 1) / 2;
    std::vector<int32_t> words(static_cast<size_t>(pairs));
    for (int p = 0; p < pairs; ++p) {
        const int t = 2 * p;
        // madd multiplies signed 16-bit words, so each weight is cut to 16 bits here. Resample
        // picks this pass only when every vertical weight is at most 32767 in magnitude.
        const uint32_t lo = static_cast<uint16_t>(Weight[t]);
        const uint32_t hi = t + 1 < Taps ? static_cast<uint16_t>(Weight[t + 1]) : 0u;
        words[static_cast<size_t>(p)] = static_cast<int32_t>(lo | (hi << 16));
    }
    int c = 0;
    // Processes eight columns per iteration with two accumulator pairs, then one group of four.
    // The last zero to three columns go through the plain pass, with row pointers advanced by c.
    for (; c + 8 <= Count; c += 8) {
        __m256i e0 = _mm256_setzero_si256(), o0 = e0, e1 = e0, o1 = e0;
        for (int p = 0; p < pairs; ++p) {
            const TColor32* ra = Rows[2 * p] + c;
            const TColor32* rb = (2 * p + 1 < Taps ? Rows[2 * p + 1] : Rows[2 * p]) + c;
            const __m256i w = _mm256_set1_epi32(words[static_cast<size_t>(p)]);
            MulAddPair(ra, rb, w, e0, o0);
            MulAddPair(ra + 4, rb + 4, w, e1, o1);
        }
        StoreFour(Sums + 4 * static_cast<ptrdiff_t>(c), e0, o0);
        StoreFour(Sums + 4 * static_cast<ptrdiff_t>(c + 4), e1, o1);
    }
    for (; c + 4 <= Count; c += 4) {
        __m256i e0 = _mm256_setzero_si256(), o0 = e0;
        for (int p = 0; p < pairs; ++p) {
            const TColor32* ra = Rows[2 * p] + c;
            const TColor32* rb = (2 * p + 1 < Taps ? Rows[2 * p + 1] : Rows[2 * p]) + c;
            MulAddPair(ra, rb, _mm256_set1_epi32(words[static_cast<size_t>(p)]), e0, o0);
        }
        StoreFour(Sums + 4 * static_cast<ptrdiff_t>(c), e0, o0);
    }
    if (c < Count) {
        std::vector<const TColor32*> rest(static_cast<size_t>(Taps));
        for (int t = 0; t < Taps; ++t)
            rest[static_cast<size_t>(t)] = Rows[t] + c;
        VerticalPassPlain(rest.data(), Weight, Taps, Count - c, Sums + 4 * static_cast<ptrdiff_t>(c));
    }
}

// Gives the same result as HorizontalPassPlain, but in 32-bit lanes. Each Sums entry holds one
// pixel's four channel sums, and two entries are weighted per step, one in each 128-bit lane.
// Products and totals keep only their low 32 bits, which is exact under Resample's bound.
__attribute__((target("avx2"))) void HorizontalPassAVX2(const int32_t* Sums, const int32_t* Start, const int32_t* Pos,
                                                        const int32_t* Weight, int Count, TColor32* Out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi32(0xFF0000);
    for (int x = 0; x < Count; ++x) {
        int32_t e = Start[x];
        const int32_t end = Start[x + 1];
        __m256i acc = _mm256_setzero_si256();
        for (; e + 2 <= end; e += 2) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Sums + 4 * static_cast<ptrdiff_t>(Pos[e])));
            const __m128i v1 =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(Sums + 4 * static_cast<ptrdiff_t>(Pos[e + 1])));
            const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(v0), v1, 1);
            const __m256i w = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(Weight[e])),
                                                      _mm_set1_epi32(Weight[e + 1]), 1);
            acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(v, w));
        }
        // Folds the two lanes together, then adds the last entry when the cluster has an odd
        // count.
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        if (e < end) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Sums + 4 * static_cast<ptrdiff_t>(Pos[e])));
            s = _mm_add_epi32(s, _mm_mullo_epi32(v, _mm_set1_epi32(Weight[e])));
        }
        // Clamps to 0..0xFF0000 and shifts, matching ChannelByte. The two unsigned packs then
        // narrow each channel to a byte in b, g, r, a order, the same packing as the plain pass.
        s = _mm_srli_epi32(_mm_min_epi32(_mm_max_epi32(s, zero), top), 16);
        s = _mm_packus_epi16(_mm_packus_epi32(s, zero), zero);
        Out[x] = static_cast<TColor32>(_mm_cvtsi128_si32(s));
    }
}

#else

// Without x86 the AVX2 names run the plain code, so callers can choose either name on any target.
void VerticalPassAVX2(const TColor32* const* Rows, const int32_t* Weight, int Taps, int Count, int32_t* Sums)
{
    VerticalPassPlain(Rows, Weight, Taps, Count, Sums);
}

void HorizontalPassAVX2(const int32_t* Sums, const int32_t* Start, const int32_t* Pos, const int32_t* Weight,
                        int Count, TColor32* Out)
{
    HorizontalPassPlain(Sums, Start, Pos, Weight, Count, Out);
}

#endif

}  // namespace resampler_detail

// ---- Resample ----

void Resample(TBitmap32* Dst, const TRect& DstRect, const TRect& Clip, TBitmap32* Src, const TRect& SrcRect,
              TStretchFilter Filter, TDrawMode CombineOp, const TPixelCombineEvent& CombineCallBack)
{
    // ox and oy give the index of the first clip column and row within the tables, which may come
    // from the cache and cover a wider clip.
    int64_t ox = 0, oy = 0;
    const auto ax = PrepareAxis(DstRect.Left, DstRect.Right, Clip.Left, Clip.Right, SrcRect.Left, SrcRect.Right,
                                Filter, ox);
    const auto ay = PrepareAxis(DstRect.Top, DstRect.Bottom, Clip.Top, Clip.Bottom, SrcRect.Top, SrcRect.Bottom,
                                Filter, oy);
    // Count is the clip's extent on that axis, so an empty clip stops here.
    if (ax->Count <= 0 || ay->Count <= 0)
        return;
    const int cw = Clip.Right - Clip.Left;
    const int ch = Clip.Bottom - Clip.Top;
    const TFlatTable& fx = ax->Flat;
    const TFlatTable& fy = ay->Flat;

    // Only in the independent case are rows split into column blocks and handed to ParallelFor.
    // Otherwise a single block spans the clip and one call runs every row.
    const bool independent = Src != Dst && CombineOp != dmCustom;
    // Independent rows are done in column blocks whose source columns fit the caches, so that the
    // source rows which neighbouring destination rows share are read from memory once. Otherwise
    // each row is done whole, from the top, as the order can be seen.
    constexpr int32_t BlockSourceColumns = 1024;
    struct TColumnBlock {
        int32_t First = 0;  // clip column
        int32_t Count = 0;
        int32_t MinX = 0;   // source columns in use
        int32_t Columns = 0;
        std::vector<int32_t> Start, Pos, Weight;  // entries counted from MinX
    };
    std::vector<TColumnBlock> blocks;
    int32_t maxColumns = 0;
    // Blocks are built greedily: columns are added while the union of their source columns stays
    // within 1024. A block always takes its first column, even if that column alone spans more.
    // Non-independent draws never break, so they get a single block.
    for (int32_t i0 = 0; i0 < cw;) {
        int32_t mn = fx.ClusterMin[static_cast<size_t>(ox + i0)], mx = fx.ClusterMax[static_cast<size_t>(ox + i0)];
        int32_t i1 = i0 + 1;
        for (; i1 < cw; ++i1) {
            const int32_t nmn = std::min(mn, fx.ClusterMin[static_cast<size_t>(ox + i1)]);
            const int32_t nmx = std::max(mx, fx.ClusterMax[static_cast<size_t>(ox + i1)]);
            if (independent && static_cast<int64_t>(nmx) - nmn + 1 > BlockSourceColumns)
                break;
            mn = nmn;
            mx = nmx;
        }
        TColumnBlock b;
        b.First = i0;
        b.Count = i1 - i0;
        b.MinX = mn;
        b.Columns = mx - mn + 1;
        // Copies the block's slice of the horizontal table, with Start rebased to 0 and Pos
        // rebased to MinX. Example: a block reading source columns 300..1323 stores position 300
        // as 0 and needs 1024 column sums.
        const int32_t base = fx.Start[static_cast<size_t>(ox + i0)];
        const int32_t n = fx.Start[static_cast<size_t>(ox + i1)] - base;
        b.Start.resize(static_cast<size_t>(b.Count) + 1);
        b.Pos.resize(static_cast<size_t>(n));
        b.Weight.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i <= b.Count; ++i)
            b.Start[static_cast<size_t>(i)] = fx.Start[static_cast<size_t>(ox + i0 + i)] - base;
        for (int32_t e = 0; e < n; ++e) {
            b.Pos[static_cast<size_t>(e)] = fx.Pos[static_cast<size_t>(base + e)] - mn;
            b.Weight[static_cast<size_t>(e)] = fx.Weight[static_cast<size_t>(base + e)];
        }
        // maxColumns sizes each call's sums buffer, so one buffer fits every block.
        maxColumns = std::max(maxColumns, b.Columns);
        blocks.push_back(std::move(b));
        i0 = i1;
    }
    // Work estimate for ParallelFor: per destination row, the average vertical work (columns ×
    // taps) plus the horizontal entries.
    int64_t columnsTotal = 0, entriesTotal = 0;
    for (const TColumnBlock& b : blocks) {
        columnsTotal += b.Columns;
        entriesTotal += static_cast<int64_t>(b.Pos.size());
    }
    int maxTapsY = 0;
    int64_t tapsYTotal = 0;
    for (int j = 0; j < ch; ++j) {
        const int taps = fy.Start[static_cast<size_t>(oy + j + 1)] - fy.Start[static_cast<size_t>(oy + j)];
        maxTapsY = std::max(maxTapsY, taps);
        tapsYTotal += taps;
    }

    // The vector passes keep products in 16 and sums in 32 bits; the bounds say when they are exact.
    const bool fast = HasAVX2() && fy.MaxAbsWeight <= 32767 &&
                      int64_t(255) * fy.MaxAbsSum * fx.MaxAbsSum < (int64_t(1) << 31);
    const auto vertical = fast ? &VerticalPassAVX2 : &VerticalPassPlain;
    const auto horizontal = fast ? &HorizontalPassAVX2 : &HorizontalPassPlain;
    const uint32_t master = Src->MasterAlpha();

    // Handles clip rows [Lo, Hi). Each call allocates its own buffers, so calls share only the
    // read-only tables.
    auto rows = [&](int32_t Lo, int32_t Hi) {
        std::vector<int32_t> sums(static_cast<size_t>(maxColumns) * 4);
        // line holds the horizontal output for combining; opaque draws write straight into Dst and
        // leave it empty.
        std::vector<TColor32> line(CombineOp == dmOpaque ? 0 : static_cast<size_t>(cw));
        std::vector<const TColor32*> srcRows(static_cast<size_t>(maxTapsY));
        // Blocks are the outer loop and rows the inner one, so neighbouring destination rows of a
        // block read their shared source rows while those are still cached.
        for (const TColumnBlock& b : blocks) {
            for (int32_t j = Lo; j < Hi; ++j) {
                const int32_t e0 = fy.Start[static_cast<size_t>(oy + j)];
                const int taps = fy.Start[static_cast<size_t>(oy + j + 1)] - e0;
                for (int t = 0; t < taps; ++t)
                    srcRows[static_cast<size_t>(t)] = Src->ScanLine(fy.Pos[static_cast<size_t>(e0 + t)]) + b.MinX;
                vertical(srcRows.data(), fy.Weight.data() + e0, taps, b.Columns, sums.data());
                TColor32* dst = Dst->PixelPtr(Clip.Left + b.First, Clip.Top + j);
                if (CombineOp == dmOpaque) {
                    horizontal(sums.data(), b.Start.data(), b.Pos.data(), b.Weight.data(), b.Count, dst);
                    continue;
                }
                horizontal(sums.data(), b.Start.data(), b.Pos.data(), b.Weight.data(), b.Count, line.data());
                // Blend mode combines through BlendLineExFast using Src's master alpha. Any other
                // mode goes pixel by pixel through CombineCallBack, which receives the resampled
                // pixel, the destination pixel and the master alpha.
                if (CombineOp == dmBlend) {
                    BlendLineExFast(line.data(), dst, b.Count, master);
                } else {
                    for (int i = 0; i < b.Count; ++i)
                        CombineCallBack(line[static_cast<size_t>(i)], dst[i], master);
                }
            }
        }
    };
    if (independent)
        ParallelFor(ch, (columnsTotal * tapsYTotal) / std::max(ch, 1) + entriesTotal, rows);
    else
        rows(0, ch);
}

// ---- Scaling a picture that arrives row by row ----

namespace {

// Sums += Weight x each byte of Pixels (four a pixel), as 32-bit integers that wrap.
void AddWeightedPlain(uint32_t* Sums, const uint32_t* Pixels, int Count, int32_t Weight)
{
    // Works on raw bytes, so channel order is the pixels' memory order. Unsigned multiply-add
    // wraps modulo 2^32, so a negative weight leaves the same bits a signed sum would, and the
    // horizontal pass reads them back as int32.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(Pixels);
    const uint32_t w = static_cast<uint32_t>(Weight);
    const size_t n = static_cast<size_t>(Count) * 4;
    for (size_t i = 0; i < n; ++i)
        Sums[i] += w * b[i];
}

#ifdef PIXTA_X86
__attribute__((target("avx2"))) void AddWeightedAVX2(uint32_t* Sums, const uint32_t* Pixels, int Count, int32_t Weight)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(Pixels);
    const __m256i w = _mm256_set1_epi32(Weight);
    const size_t n = static_cast<size_t>(Count) * 4;
    size_t i = 0;
    // Widens two pixels (8 bytes) per step to 32-bit lanes. The tail loop covers at most one
    // pixel, since n is a multiple of four.
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)));
        __m256i* d = reinterpret_cast<__m256i*>(Sums + i);
        _mm256_storeu_si256(d, _mm256_add_epi32(_mm256_loadu_si256(d), _mm256_mullo_epi32(v, w)));
    }
    for (; i < n; ++i)
        Sums[i] += static_cast<uint32_t>(Weight) * b[i];
}
#else
void AddWeightedAVX2(uint32_t* Sums, const uint32_t* Pixels, int Count, int32_t Weight)
{
    AddWeightedPlain(Sums, Pixels, Count, Weight);
}
#endif

// Sums += Weight x each byte of pixels First, First + Step, ... of Pixels into the same columns of
// Sums (four a pixel), as 32-bit integers that wrap.
void AddWeightedPart(uint32_t* Sums, const uint32_t* Pixels, int First, int Step, int Count, int32_t Weight)
{
    // A contiguous run (Step 1) goes to the vector-capable adder, offset to column First.
    // Otherwise every Step-th pixel is added into its own column, and the other columns are left
    // untouched.
    if (Step == 1) {
        (HasAVX2() ? &AddWeightedAVX2 : &AddWeightedPlain)(Sums + 4 * static_cast<size_t>(First), Pixels + First,
                                                           Count, Weight);
        return;
    }
    const uint32_t w = static_cast<uint32_t>(Weight);
    for (int k = 0, x = First; k < Count; ++k, x += Step) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(Pixels + x);
        uint32_t* s = Sums + 4 * static_cast<size_t>(x);
        s[0] += w * b[0];
        s[1] += w * b[1];
        s[2] += w * b[2];
        s[3] += w * b[3];
    }
}

}  // namespace

// Holds the vertical table in flat form: Start, Pos and Weight per destination row, plus each
// row's lowest and highest source row in Min and Max. Finish receives each completed destination
// row's sums, four uint32 per source column.
TRowSums::TRowSums(int SourceWidth, std::vector<int32_t> Start, std::vector<int32_t> Pos, std::vector<int32_t> Weight,
                   std::vector<int32_t> Min, std::vector<int32_t> Max, TFinish Finish)
    : FWidth(std::max(0, SourceWidth)), FStart(std::move(Start)), FPos(std::move(Pos)), FWeight(std::move(Weight)),
      FMin(std::move(Min)), FMax(std::move(Max)), FFinish(std::move(Finish))
{
}

// Streaming path, expecting source rows in ascending order. Every pending destination row whose
// first source row has been reached gets a buffer, and each entry naming Row adds the line into
// it. Destination rows whose last source row is Row or earlier are then passed to Finish in order.
// A source row that arrives after a destination row using it was finished never reaches that row.
void TRowSums::Add(int Row, const uint32_t* Pixels)
{
    const auto add = HasAVX2() ? &AddWeightedAVX2 : &AddWeightedPlain;
    const int rows = static_cast<int>(FMin.size());
    for (int j = FFirst; j < rows && FMin[static_cast<size_t>(j)] <= Row; ++j) {
        const size_t k = static_cast<size_t>(j - FFirst);
        // FSums[k] belongs to destination row FFirst + k. Buffers open one at a time as j grows,
        // and are taken from FSpare and zeroed when any are free.
        if (k == FSums.size()) {
            if (FSpare.empty()) {
                FSums.emplace_back(static_cast<size_t>(FWidth) * 4, 0u);
            } else {
                FSums.push_back(std::move(FSpare.back()));
                FSpare.pop_back();
                std::fill(FSums.back().begin(), FSums.back().end(), 0u);
            }
        }
        // A cluster may name a row more than once (its edge repeated): each counts.
        for (int32_t e = FStart[static_cast<size_t>(j)]; e < FStart[static_cast<size_t>(j) + 1]; ++e)
            if (FPos[static_cast<size_t>(e)] == Row)
                add(FSums[k].data(), Pixels, FWidth, FWeight[static_cast<size_t>(e)]);
    }
    // Only rows with an open buffer can finish. The buffer then moves to FSpare, so later rows
    // reuse its memory.
    while (FFirst < rows && FMax[static_cast<size_t>(FFirst)] <= Row && !FSums.empty()) {
        FFinish(FFirst, FSums.front().data());
        FSpare.push_back(std::move(FSums.front()));
        FSums.pop_front();
        ++FFirst;
    }
}

// Partial path, for lines that arrive in pieces. Each destination row keeps its own full-width
// buffer until FinishAll; the buffer is allocated the first time an entry names a delivered row.
void TRowSums::AddPart(int Row, const uint32_t* Pixels, int First, int Step, int Count)
{
    const size_t rows = FMin.size();
    if (FAll.size() != rows)
        FAll.resize(rows);
    // Both bounds grow with the destination row: the rows that name Row lie between the first whose
    // last source row is not above it and the last whose first is not below it.
    const auto lo = static_cast<size_t>(std::lower_bound(FMax.begin(), FMax.end(), Row) - FMax.begin());
    const auto hi = static_cast<size_t>(std::upper_bound(FMin.begin(), FMin.end(), Row) - FMin.begin());
    for (size_t j = lo; j < hi; ++j) {
        for (int32_t e = FStart[j]; e < FStart[j + 1]; ++e) {
            if (FPos[static_cast<size_t>(e)] != Row)
                continue;
            if (FAll[j].empty())
                FAll[j].assign(static_cast<size_t>(FWidth) * 4, 0u);
            AddWeightedPart(FAll[j].data(), Pixels, First, Step, Count, FWeight[static_cast<size_t>(e)]);
        }
    }
}

// After all parts have arrived, passes every destination row to Finish in order, releasing each
// buffer right after its Finish.
void TRowSums::FinishAll()
{
    for (size_t j = 0; j < FMin.size(); ++j) {
        // A row no part reached sums to nothing.
        if (j >= FAll.size() || FAll[j].empty()) {
            const std::vector<uint32_t> none(static_cast<size_t>(FWidth) * 4, 0u);
            FFinish(static_cast<int>(j), none.data());
            continue;
        }
        FFinish(static_cast<int>(j), FAll[j].data());
        std::vector<uint32_t>().swap(FAll[j]);
    }
    FAll.clear();
}

// Returns the largest number of destination rows whose source-row spans overlap, which is the
// number of buffers Add holds at once. The sweep adds 1 at Min and subtracts 1 just after Max. At
// equal positions -1 sorts first, so a span ending at row r and one starting at r + 1 don't
// overlap. Example: spans 0..1 and 1..2 give events (0,+1), (1,+1), (2,-1), (3,-1), so the peak is
// 2.
int TRowSums::PeakRows(const std::vector<int32_t>& Min, const std::vector<int32_t>& Max)
{
    // Row j is held from the source row Min[j] through Max[j].
    std::vector<std::pair<int32_t, int>> events;
    events.reserve(Min.size() * 2);
    for (size_t j = 0; j < Min.size(); ++j) {
        events.push_back({Min[j], 1});
        events.push_back({Max[j] + 1, -1});
    }
    std::sort(events.begin(), events.end(), [](const auto& A, const auto& B) {
        return A.first != B.first ? A.first < B.first : A.second < B.second;
    });
    int held = 0, peak = 0;
    for (const auto& e : events) {
        held += e.second;
        peak = std::max(peak, held);
    }
    return peak;
}

struct TResampleFromRows::TState {
    // The state is shared by the object and the Finish closure. Sums stays null when there is
    // nothing to draw, which turns Row, Part and Finish into no-ops.
    TBitmap32* Dst = nullptr;
    TRect Clip;
    TFlatTable X;
    bool Fast = false;
    std::unique_ptr<TRowSums> Sums;
};

namespace {

TRect ResampleClip(const TRect& DstRect, int DstWidth, int DstHeight)
{
    // DstRect intersected with the bitmap bounds; the result may be empty, which the constructor
    // checks.
    return TRect{std::max(0, DstRect.Left), std::max(0, DstRect.Top), std::min(DstWidth, DstRect.Right),
                 std::min(DstHeight, DstRect.Bottom)};
}

}  // namespace

TResampleFromRows::TResampleFromRows(TBitmap32& Dst, const TRect& DstRect, int SrcWidth, int SrcHeight,
                                     TStretchFilter Filter)
    : FState(std::make_shared<TState>())
{
    TState& st = *FState;
    st.Dst = &Dst;
    st.Clip = ResampleClip(DstRect, Dst.Width(), Dst.Height());
    if (st.Clip.Right <= st.Clip.Left || st.Clip.Bottom <= st.Clip.Top || SrcWidth <= 0 || SrcHeight <= 0)
        return;
    // Both axes are built over source 0..size, with the clip counted from DstRect. Horizontal Pos
    // values are therefore absolute source columns, matching the full-width sum buffers.
    st.X = Flatten(BuildMappingTable(DstRect.Left, DstRect.Right, st.Clip.Left, st.Clip.Right, 0, SrcWidth, Filter));
    TFlatTable y =
        Flatten(BuildMappingTable(DstRect.Top, DstRect.Bottom, st.Clip.Top, st.Clip.Bottom, 0, SrcHeight, Filter));
    // The resampler's own choice of pass, so the rounding is the same.
    st.Fast = HasAVX2() && y.MaxAbsWeight <= 32767 && int64_t(255) * y.MaxAbsSum * st.X.MaxAbsSum < (int64_t(1) << 31);
    // The closure holds a raw pointer. It lives inside the state's own TRowSums, so it cannot
    // outlast the state.
    TState* state = FState.get();
    st.Sums = std::make_unique<TRowSums>(
        SrcWidth, std::move(y.Start), std::move(y.Pos), std::move(y.Weight), std::move(y.ClusterMin),
        std::move(y.ClusterMax), [state](int Row, const uint32_t* Sums) {
            // Row is the destination row counted from Clip.Top. The uint32 sums are read as int32,
            // which recovers negative totals from the wrapped additions. Output goes straight into
            // Dst with no blending.
            const int count = state->Clip.Right - state->Clip.Left;
            const auto horizontal = state->Fast ? &HorizontalPassAVX2 : &HorizontalPassPlain;
            horizontal(reinterpret_cast<const int32_t*>(Sums), state->X.Start.data(), state->X.Pos.data(),
                       state->X.Weight.data(), count, state->Dst->PixelPtr(state->Clip.Left, state->Clip.Top + Row));
        });
}

void TResampleFromRows::Row(int Y, const TColor32* Line)
{
    if (FState->Sums)
        FState->Sums->Add(Y, Line);
}

void TResampleFromRows::Part(int Y, const TColor32* Line, int First, int Step, int Count)
{
    if (FState->Sums)
        FState->Sums->AddPart(Y, Line, First, Step, Count);
}

void TResampleFromRows::Finish()
{
    if (FState->Sums)
        FState->Sums->FinishAll();
}

// Reports whether the row-fed resampler handles a draw. It returns false for empty sizes, the
// nearest filter, an unchanged size, or linear enlargement on both axes, and true otherwise.
bool TResampleFromRows::Resamples(int SrcWidth, int SrcHeight, const TRect& DstRect, TStretchFilter Filter)
{
    const int64_t dstW = static_cast<int64_t>(DstRect.Right) - DstRect.Left;
    const int64_t dstH = static_cast<int64_t>(DstRect.Bottom) - DstRect.Top;
    if (SrcWidth <= 0 || SrcHeight <= 0 || dstW <= 0 || dstH <= 0 || Filter == sfNearest)
        return false;
    if (dstW == SrcWidth && dstH == SrcHeight)
        return false;
    return !(Filter == sfLinear && dstW > SrcWidth && dstH > SrcHeight);
}

// Estimates memory held: the vertical table (measured by building it over the whole DstRect), an
// estimated horizontal table, and the per-row sum buffers.
uint64_t TResampleFromRows::HeldBytes(int SrcWidth, int SrcHeight, const TRect& DstRect, TStretchFilter Filter,
                                      bool FromParts)
{
    const int64_t dstW = std::max<int64_t>(0, static_cast<int64_t>(DstRect.Right) - DstRect.Left);
    const int64_t dstH = std::max<int64_t>(0, static_cast<int64_t>(DstRect.Bottom) - DstRect.Top);
    if (SrcWidth <= 0 || SrcHeight <= 0 || dstW == 0 || dstH == 0)
        return 0;
    const TFlatTable y = Flatten(BuildMappingTable(DstRect.Top, DstRect.Bottom, DstRect.Top, DstRect.Bottom, 0,
                                                   SrcHeight, Filter));
    // Each entry holds one Pos and one Weight.
    const uint64_t entry = sizeof(int32_t) * 2;
    // The horizontal table is about as long as the vertical one is for its own axis: bounded by the
    // kernel's support over the source's width, at least one entry a column.
    const uint64_t xEntries = static_cast<uint64_t>(dstW) + 2 * (static_cast<uint64_t>(FilterWidth(Filter)) + 1) *
                                                                static_cast<uint64_t>(std::max<int64_t>(SrcWidth, dstW));
    // The final term counts four ints for each destination column and row, for the per-cluster
    // arrays.
    const uint64_t tables = (y.Pos.size() + xEntries) * entry + static_cast<uint64_t>(dstW + dstH) * 4 * sizeof(int32_t);
    // Parts keep a buffer for every destination row, while streamed rows keep only the peak
    // overlap. Example: a source 1000 wide with a peak of 4 needs 4 × 1000 × 16 = 64,000 bytes of
    // sums.
    const uint64_t rows = FromParts ? static_cast<uint64_t>(dstH)
                                    : static_cast<uint64_t>(TRowSums::PeakRows(y.ClusterMin, y.ClusterMax));
    const uint64_t sums = rows * static_cast<uint64_t>(SrcWidth) * 4 * sizeof(uint32_t);
    return tables + sums;
}
