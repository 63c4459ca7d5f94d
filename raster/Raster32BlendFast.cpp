// SSE2 blend lines (every x86-64 processor has SSE2) and the AVX2 check; other processors use the
// integer forms.
#include "Raster32BlendFast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Turns on the SSE2 bodies below; any other processor takes the #else branch, which forwards to
// the integer lines.
#define PIXTA_X86 1
#endif

#ifdef PIXTA_X86

namespace {

// Per 16-bit lane: ((X x W + 128) shr 8) + ((Y x (255 - W) + 128) shr 8), as blend_detail::Mix.
inline __m128i MixWords(__m128i X, __m128i Y, __m128i W)
{
    // Each term is rounded and shifted on its own, as Scale does per channel. 255 x 255 + 128 =
    // 65153 still fits an unsigned 16-bit lane, and the logical shift reads it as unsigned, so no
    // product is lost.
    const __m128i round = _mm_set1_epi16(128);
    const __m128i iw = _mm_sub_epi16(_mm_set1_epi16(255), W);
    const __m128i x = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(X, W), round), 8);
    const __m128i y = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(Y, iw), round), 8);
    return _mm_add_epi16(x, y);
}

// Each pixel's alpha word copied into its four channel words.
inline __m128i AlphaWords(__m128i Pixels16) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(Pixels16, 0xFF), 0xFF); }

// Takes A's bits where Mask is set and B's elsewhere; the cmpeq masks used here are all-ones or
// all-zeros per 32-bit pixel.
inline __m128i Select(__m128i Mask, __m128i A, __m128i B)
{
    return _mm_or_si128(_mm_and_si128(Mask, A), _mm_andnot_si128(Mask, B));
}

}  // namespace

// Four pixels per step with unaligned loads; the scalar loop finishes the rest. For example, Count
// 10 runs two vector steps over 8 pixels, then BlendMem for the last 2.
void BlendLineFast(const TColor32* Src, TColor32* Dst, int Count)
{
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= Count; i += 4) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dst + i));
        const __m128i a = _mm_srli_epi32(f, 24);
        const __m128i isZero = _mm_cmpeq_epi32(a, zero);
        const __m128i isFull = _mm_cmpeq_epi32(a, _mm_set1_epi32(255));
        // When all four source alphas are 0, Dst is left unwritten, as BlendMem returns early for
        // alpha 0.
        if (_mm_movemask_epi8(isZero) == 0xFFFF)
            continue;
        // The low unpack widens pixels 0 and 1 to 16-bit words, and the high unpack widens pixels
        // 2 and 3.
        const __m128i fl = _mm_unpacklo_epi8(f, zero), fh = _mm_unpackhi_epi8(f, zero);
        const __m128i bl = _mm_unpacklo_epi8(b, zero), bh = _mm_unpackhi_epi8(b, zero);
        const __m128i mix = _mm_packus_epi16(MixWords(fl, bl, AlphaWords(fl)), MixWords(fh, bh, AlphaWords(fh)));
        // Alpha 255 takes F unchanged and alpha 0 keeps B, matching BlendMem's early cases. Only
        // the alphas in between take the mix, which includes the alpha channel as Mix does.
        const __m128i r = Select(isFull, f, Select(isZero, b, mix));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), r);
    }
    for (; i < Count; ++i)
        BlendMem(Src[i], Dst[i]);
}

void BlendLineExFast(const TColor32* Src, TColor32* Dst, int Count, uint32_t M)
{
    // The weight (M + 1) x alpha shr 8 fits a 16-bit lane only for master alphas up to 255.
    if (M > 255) {
        BlendLineEx(Src, Dst, Count, M);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    // M + 1 is at most 256, and 255 x 256 = 65280 fits an unsigned 16-bit lane.
    const __m128i m1 = _mm_set1_epi16(static_cast<short>(M + 1));
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    int i = 0;
    for (; i + 4 <= Count; i += 4) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dst + i));
        const __m128i fl = _mm_unpacklo_epi8(f, zero), fh = _mm_unpackhi_epi8(f, zero);
        // Same weight as BlendMemEx. For example, M 255 with alpha 128 gives 128 x 256 shr 8 =
        // 128, while M 0 with alpha 255 gives 255 shr 8 = 0.
        const __m128i wl = _mm_srli_epi16(_mm_mullo_epi16(AlphaWords(fl), m1), 8);
        const __m128i wh = _mm_srli_epi16(_mm_mullo_epi16(AlphaWords(fh), m1), 8);
        // Weight 0 (alpha 0 included) leaves the destination pixel alone.
        const __m128i keep = _mm_cmpeq_epi32(_mm_packus_epi16(wl, wh), zero);
        // Alpha is cleared on both inputs, so mixed pixels come out with alpha 0, exactly as
        // MixRGB yields in BlendMemEx.
        const __m128i frgb = _mm_and_si128(f, rgb), brgb = _mm_and_si128(b, rgb);
        const __m128i mix = _mm_packus_epi16(MixWords(_mm_unpacklo_epi8(frgb, zero), _mm_unpacklo_epi8(brgb, zero), wl),
                                             MixWords(_mm_unpackhi_epi8(frgb, zero), _mm_unpackhi_epi8(brgb, zero), wh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), Select(keep, b, mix));
    }
    for (; i < Count; ++i)
        BlendMemEx(Src[i], Dst[i], M);
}

bool HasAVX2()
{
    // The static local runs the probe once, and C++ makes its first initialisation thread-safe.
    static const bool has = [] {
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
            return false;
        // The operating system must save the YMM registers (OSXSAVE, then XCR0 bits 1 and 2).
        if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX))
            return false;
        unsigned int lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & 6) != 6)
            return false;
        // Leaf 7 holds the AVX2 bit, so it is read only when the highest standard leaf reaches 7.
        if (__get_cpuid_max(0, nullptr) < 7)
            return false;
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        return (ebx & bit_AVX2) != 0;
    }();
    return has;
}

#else

// Without x86 vector support, the fast names run the integer reference lines.
void BlendLineFast(const TColor32* Src, TColor32* Dst, int Count) { BlendLine(Src, Dst, Count); }
void BlendLineExFast(const TColor32* Src, TColor32* Dst, int Count, uint32_t M) { BlendLineEx(Src, Dst, Count, M); }
bool HasAVX2() { return false; }

#endif
