// Finding the runs of base64 text in XML text that hold a picture: read where they stand, their
// digits told and decoded sixteen at a time, each word told by the fewest of its bytes that tell.
#include "pixtaBase64Pictures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <memory>

namespace previews {

namespace {

// What a character of stored XML text is to a run of base64 text: a base64 digit (its value, 0 to
// 63), padding, white space, the start of a character reference or anything else. Every class but
// a digit has bit 6 set.
enum : uint8_t { cbPadding = 64, cbSpace, cbReference, cbOther };
constexpr std::array<uint8_t, 256> Base64Classes = [] {
    std::array<uint8_t, 256> c{};
    c.fill(cbOther);
    for (uint8_t i = 0; i < 26; ++i) {
        c['A' + i] = i;
        c['a' + i] = 26 + i;
    }
    for (uint8_t i = 0; i < 10; ++i)
        c['0' + i] = 52 + i;
    c['+'] = 62;
    c['/'] = 63;
    c['='] = cbPadding;
    for (const char w : {' ', '\t', '\n', '\r'})
        c[static_cast<uint8_t>(w)] = cbSpace;
    c['&'] = cbReference;
    return c;
}();

uint8_t ClassOf(char C) { return Base64Classes[static_cast<uint8_t>(C)]; }

// Sixteen characters of text at once, for the runs of plain base64 digits that make up most of a
// picture's text: they are told digits sixteen at a time, and decoded so where the machine's words
// are little-endian (one group of four at a time through the table of classes otherwise).
using TChars16 = uint8_t __attribute__((vector_size(16)));
using TWords4 = uint32_t __attribute__((vector_size(16)));
constexpr bool FastDigits = std::endian::native == std::endian::little;

TChars16 Load16(const char* P)
{
    TChars16 c;
    std::memcpy(&c, P, sizeof c);
    return c;
}

// Lanes of all ones where the character is a base64 digit.
TChars16 DigitLanes(TChars16 C)
{
    return (TChars16)(((C | 0x20) - 'a') < 26) | (TChars16)((C - '0') < 10) | (TChars16)(C == '+') | (TChars16)(C == '/');
}

bool AllLanes(TChars16 Lanes)
{
    uint64_t halves[2];
    std::memcpy(halves, &Lanes, sizeof halves);
    return (halves[0] & halves[1]) == ~uint64_t{0};
}

// Whether the sixteen characters are all base64 digits.
bool AllDigits(TChars16 C) { return AllLanes(DigitLanes(C)); }

// Sixteen base64 digits as twelve bytes at Out, and one byte more after them that the next bytes
// written take (Out holds it).
void DecodeSixteen(TChars16 C, uint8_t* Out)
{
    const TChars16 upper = (TChars16)((C - 'A') < 26), lower = (TChars16)((C - 'a') < 26), number = (TChars16)((C - '0') < 10);
    const TChars16 plus = (TChars16)(C == '+'), slash = ~(upper | lower | number | plus);
    // What takes each digit to its value: A-Z 0-25, a-z 26-51, 0-9 52-61, + 62, / 63.
    const TChars16 values = C + ((upper & uint8_t(-'A')) | (lower & uint8_t(26 - 'a')) | (number & uint8_t(52 - '0')) |
                                 (plus & uint8_t(62 - '+')) | (slash & uint8_t(63 - '/')));
    TWords4 w;
    std::memcpy(&w, &values, sizeof w);
    // Each word holds four values, the first in its lowest byte: their 24 bits, the first value's highest.
    const TWords4 bits = (w & 0x3F) << 18 | (w & 0x3F00) << 4 | (w >> 10 & 0xFC0) | w >> 24;
    for (int k = 0; k < 4; ++k) {
        const uint32_t bytes = __builtin_bswap32(bits[k] << 8);
        std::memcpy(Out + 3 * k, &bytes, sizeof bytes);
    }
}

// Where the base64 digits that stand one after the other in T from At on end.
size_t DigitsEnd(std::string_view T, size_t At)
{
    const char* t = T.data();
    const size_t n = T.size();
    // Most words are short: their end is found one character at a time.
    for (const size_t first = std::min(n, At + 16); At < first; ++At)
        if (ClassOf(t[At]) >= cbPadding)
            return At;
    while (n - At >= 64 && AllLanes(DigitLanes(Load16(t + At)) & DigitLanes(Load16(t + At + 16)) & DigitLanes(Load16(t + At + 32)) &
                                    DigitLanes(Load16(t + At + 48))))
        At += 64;
    while (n - At >= 16 && AllDigits(Load16(t + At)))
        At += 16;
    while (At < n && ClassOf(t[At]) < cbPadding)
        ++At;
    return At;
}

// Whether a base64 digit may begin a picture's text: its six bits begin the first byte, and only
// "/" (FF), "i" (89) and "R" (47, "G") begin a JPEG's, a PNG's or a GIF's.
bool BeginsPictureText(uint8_t Class) { return Class == 63 || Class == 34 || Class == 17; }

// The first place from At on where the text of a picture may begin: a "/", "i" or "R", or an "&"
// that may name one; the size of T for none. Other characters are passed sixteen at a time.
size_t NextPictureLetter(std::string_view T, size_t At)
{
    const char* t = T.data();
    const size_t n = T.size();
    if (At >= n)
        return n;
    for (; n - At >= 16; At += 16) {
        const TChars16 c = Load16(t + At);
        const TChars16 letters = (TChars16)(c == '/') | (TChars16)(c == 'i') | (TChars16)(c == 'R') | (TChars16)(c == '&');
        uint64_t halves[2];
        std::memcpy(halves, &letters, sizeof halves);
        if ((halves[0] | halves[1]) != 0)
            break;
    }
    while (At < n && t[At] != '/' && t[At] != 'i' && t[At] != 'R' && t[At] != '&')
        ++At;
    return At;
}

// Decodes the groups of four base64 digits that stand plainly at T, as many as there are in Size
// characters, into Out (three bytes a group, and a byte more that Out must hold); answers the
// characters read.
size_t DecodeDigits(const char* T, size_t Size, uint8_t* Out)
{
    size_t i = 0;
    if constexpr (FastDigits)
        for (; Size - i >= 16 && AllDigits(Load16(T + i)); i += 16, Out += 12)
            DecodeSixteen(Load16(T + i), Out);
    for (; Size - i >= 4; i += 4, Out += 3) {
        const uint8_t a = ClassOf(T[i]), b = ClassOf(T[i + 1]), c = ClassOf(T[i + 2]), d = ClassOf(T[i + 3]);
        if ((a | b | c | d) >= cbPadding)
            break;
        const uint32_t v = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c} << 6 | d;
        Out[0] = static_cast<uint8_t>(v >> 16);
        Out[1] = static_cast<uint8_t>(v >> 8);
        Out[2] = static_cast<uint8_t>(v);
    }
    return i;
}

// The character at At of stored XML text, a character reference standing for the one it names,
// and where the next one begins; 0 for a reference that names none or a NUL.
char XmlCharAt(std::string_view T, size_t At, size_t& Next)
{
    Next = At + 1;
    if (T[At] != '&' || At + 3 >= T.size() || T[At + 1] != '#')
        return T[At];
    const bool hex = T[At + 2] == 'x' || T[At + 2] == 'X';
    uint32_t code = 0;
    size_t i = At + (hex ? 3 : 2);
    const size_t digits = i;
    for (; i < T.size() && i < digits + 8 && std::isxdigit(static_cast<unsigned char>(T[i])); ++i) {
        if (!hex && !std::isdigit(static_cast<unsigned char>(T[i])))
            return T[At];
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(T[i])) ? T[i] - '0'
                                                                                                          : (T[i] | 0x20) - 'a' + 10);
    }
    if (i == digits || i >= T.size() || T[i] != ';')
        return T[At];
    Next = i + 1;
    return code < 0x80 ? static_cast<char>(code) : '\0';
}

// The class of the character at At of stored XML text, a character reference's that of the
// character it names (an "&" that begins none is no base64 character), and where the next one
// begins.
[[gnu::noinline]] uint8_t ReferenceClassAt(std::string_view T, size_t At, size_t& Next)
{
    const uint8_t named = ClassOf(XmlCharAt(T, At, Next));
    return named == cbReference ? uint8_t{cbOther} : named;
}

inline uint8_t ClassAt(std::string_view T, size_t At, size_t& Next)
{
    const uint8_t c = ClassOf(T[At]);
    if (c == cbReference)
        return ReferenceClassAt(T, At, Next);
    Next = At + 1;
    return c;
}

// Whether decoded bytes begin as a picture does: a JPEG's start of image (whatever follows it, as
// the finder tells), PNG's and GIF's whole signatures.
bool IsPictureSignature(const uint8_t* B, size_t N)
{
    return (N >= 2 && B[0] == 0xFF && B[1] == 0xD8) || (N >= sizeof PngSignature && std::memcmp(B, PngSignature, sizeof PngSignature) == 0) ||
           (N >= 6 && IsGifSignature(B));
}

// A run of base64 text in stored XML text: its characters read through white space, character
// references and padding, up to the first character that is none of these. The run is read where
// it stands, without a table of its characters, and a word in it is told a picture or not by the
// fewest of its bytes that tell: most words that only begin like a picture by their first few,
// a picture by its headers. Where those are long, the bytes the run decodes to are made for each
// of the four places a word may begin at within a group of four characters, each once and only
// when asked, so that every word of the run is told by one search of the same bytes.
class TBase64Run {
public:
    // Reads the run that begins at From: where it ends and how many base64 characters it holds.
    void Read(std::string_view T, size_t From)
    {
        FText = T;
        FStart = FEnd = FPlace = From;
        FDigits = FBefore = FLooked = 0;
        for (auto& d : FDecoded)
            d.reset();
        size_t i = From;
        while (i < T.size()) {
            if (ClassOf(T[i]) < cbPadding) {
                const size_t end = DigitsEnd(T, i);
                FDigits += end - i;
                FEnd = i = end;
                continue;
            }
            size_t next = 0;
            const uint8_t c = ClassAt(T, i, next);
            if (c < cbPadding) {
                ++FDigits;
                FEnd = next;
            } else if (c == cbPadding) {
                FEnd = next;
            } else if (c != cbSpace) {
                break;
            }
            i = next;
        }
    }

    bool Covers(size_t At) const { return At >= FStart && At < FEnd; }
    // Where the run ends: after its last base64 character or padding.
    size_t End() const { return FEnd; }

    // Whether the bytes decoded from the base64 character at text position At on hold a picture
    // a decoder could show, from their first byte. The places asked for are counted on from the
    // one asked before, so that asking for every word of a run in turn reads its text once.
    bool PictureAt(size_t At)
    {
        if (!Covers(At))
            return false;
        if (At < FPlace) {
            FPlace = FStart;
            FBefore = 0;
        }
        while (FPlace < At) {
            if (ClassOf(FText[FPlace]) < cbPadding) {
                const size_t end = std::min(DigitsEnd(FText, FPlace), At);
                FBefore += end - FPlace;
                FPlace = end;
                continue;
            }
            size_t next = 0;
            FBefore += ClassAt(FText, FPlace, next) < cbPadding;
            FPlace = next;
        }
        size_t next = 0;
        if (FPlace != At || ClassAt(FText, At, next) >= cbPadding)
            return false;
        // The bytes from At on, a few and then more: those that reach the run's end tell all. The
        // looks past the first cost the run no more than one decoding of it.
        const size_t rest = DecodedSize(FDigits - FBefore);
        for (size_t most = FirstLook; most == FirstLook || FLooked + most <= FDigits; most *= 16) {
            FLook.resize(most + 1);
            const size_t got = Decode(At, 0, most, FLook.data());
            if (most != FirstLook)
                FLooked += got;
            FLookFinder.Reset(FLook.data(), got);
            const auto told = FLookFinder.Tells(0);
            if (told != TPictureStreamFinder::tlUntold)
                return told == TPictureStreamFinder::tlYes;
            if (got >= rest)
                return false;
        }
        const size_t phase = FBefore % 4;
        return Decoded(phase).Finder.StartsAt((FBefore - phase) / 4 * 3);
    }

private:
    // The bytes of the first look at a word: enough for the headers that tell most words that
    // only begin like a picture (a JPEG's start and its first segment, a PNG's signature and IHDR).
    static constexpr size_t FirstLook = 36;

    struct TDecoded {
        TDecoded(std::unique_ptr<uint8_t[]> B, size_t Size) : Data(std::move(B)), Finder(Data.get(), Size) {}
        const std::unique_ptr<uint8_t[]> Data;
        TPictureStreamFinder Finder;
    };

    // The bytes Digits base64 characters decode to.
    static size_t DecodedSize(size_t Digits) { return Digits / 4 * 3 + (Digits % 4 == 0 ? 0 : Digits % 4 - 1); }

    TDecoded& Decoded(size_t Phase)
    {
        if (!FDecoded[Phase]) {
            const size_t size = DecodedSize(FDigits - std::min(Phase, FDigits));
            // A byte more, which the decoding of sixteen digits at once writes past its twelve.
            auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size + 3);
            Decode(FStart, Phase, (size + 2) / 3 * 3, bytes.get());
            FDecoded[Phase] = std::make_unique<TDecoded>(std::move(bytes), size);
        }
        return *FDecoded[Phase];
    }

    // Decodes the run's base64 characters from text position From on, past the first Skip of
    // them, into Out: each four of them three bytes, two or three left at the run's end one or
    // two; at most Most bytes (a multiple of three), and Out holds a byte more. Answers the bytes.
    size_t Decode(size_t From, size_t Skip, size_t Most, uint8_t* Out) const
    {
        const char* t = FText.data();
        uint8_t* const first = Out;
        uint8_t* const last = Out + Most;
        uint32_t bits = 0;
        size_t held = 0, skipped = 0, i = From;
        while (i < FEnd && Out < last) {
            // Between groups, digits that stand plainly one after the other make three bytes of
            // every four at once.
            if (held == 0 && skipped == Skip) {
                const size_t read = DecodeDigits(t + i, std::min<size_t>(FEnd - i, static_cast<size_t>(last - Out) / 3 * 4), Out);
                if (read > 0) {
                    Out += read / 4 * 3;
                    i += read;
                    continue;
                }
            }
            size_t next = 0;
            const uint8_t c = ClassAt(FText, i, next);
            i = next;
            if (c >= cbPadding)
                continue;
            if (skipped < Skip) {
                ++skipped;
                continue;
            }
            bits = bits << 6 | c;
            if (++held == 4) {
                Out[0] = static_cast<uint8_t>(bits >> 16);
                Out[1] = static_cast<uint8_t>(bits >> 8);
                Out[2] = static_cast<uint8_t>(bits);
                Out += 3;
                bits = 0;
                held = 0;
            }
        }
        if (held >= 2)
            *Out++ = static_cast<uint8_t>(bits >> (6 * held - 8));
        if (held == 3)
            *Out++ = static_cast<uint8_t>(bits >> 2);
        return static_cast<size_t>(Out - first);
    }

    std::string_view FText;
    size_t FStart = 0, FEnd = 0;
    size_t FDigits = 0;  // the base64 characters in the run
    // A place in the run on the way to the next one asked for, and the base64 characters before it.
    size_t FPlace = 0, FBefore = 0;
    // The bytes of the latest look at a word, and those decoded by the looks past the first ones.
    std::vector<uint8_t> FLook;
    TPictureStreamFinder FLookFinder{nullptr, 0};
    size_t FLooked = 0;
    std::unique_ptr<TDecoded> FDecoded[4];
};

}  // namespace

std::vector<TSpan> PictureRunsIn(std::string_view T)
{
    std::vector<TSpan> runs;
    // Decoded bytes enough for any of the signatures: 16 characters, so that each place where a
    // word begins is read no further than 16 base64 characters on before its run is decoded.
    constexpr size_t Probe = 12;
    TBase64Run run;
    bool haveRun = false;
    const size_t n = T.size();
    for (size_t at = NextPictureLetter(T, 0); at < n; at = NextPictureLetter(T, at)) {
        // Runs begin where a word does: after a character that is no base64 character.
        size_t next = at + 1;
        const uint8_t first = ClassAt(T, at, next);
        if ((at > 0 && ClassOf(T[at - 1]) < cbPadding) || !BeginsPictureText(first)) {
            at = next;
            continue;
        }
        uint8_t bytes[Probe];
        size_t decoded = 0, i = at;
        uint32_t bits = 0;
        int held = 0;
        while (i < n && decoded < Probe) {
            size_t step = 0;
            const uint8_t c = ClassAt(T, i, step);
            // Read as the run is read: through white space and padding.
            if (c == cbOther)
                break;
            if (c < cbPadding) {
                bits = (bits << 6 | c) & 0xFFFFFF;
                held += 6;
                if (held >= 8) {
                    held -= 8;
                    bytes[decoded++] = static_cast<uint8_t>(bits >> held);
                }
            }
            i = step;
        }
        if (!IsPictureSignature(bytes, decoded)) {
            at = next;
            continue;
        }
        // The words of one run share its decoded bytes: it is read once, at its first word that
        // begins like a picture.
        if (!haveRun || !run.Covers(at)) {
            run.Read(T, at);
            haveRun = true;
        }
        if (!run.PictureAt(at)) {
            at = next;
            continue;
        }
        runs.push_back({at, run.End()});
        at = run.End();
    }
    return runs;
}

}  // namespace previews
