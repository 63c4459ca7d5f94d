// Builds plug-in resources byte by byte: property lists, old-style resources and the resource section of
// a module. Works at compile time (the test plug-ins embed their section) and at run time (the tests).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace rsrc {

using Bytes = std::vector<uint8_t>;

constexpr void PutU16(Bytes& B, uint16_t V)
{
    B.push_back(static_cast<uint8_t>(V));
    B.push_back(static_cast<uint8_t>(V >> 8));
}

constexpr void PutU32(Bytes& B, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        B.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

constexpr void Append(Bytes& B, const Bytes& More) { B.insert(B.end(), More.begin(), More.end()); }

// A four-character code as a number, first character most significant.
constexpr uint32_t Code(std::string_view S)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | (i < S.size() ? static_cast<uint8_t>(S[i]) : 0u);
    return v;
}

// Property data: a length byte and the characters.
constexpr Bytes PString(std::string_view S)
{
    Bytes b;
    b.push_back(static_cast<uint8_t>(S.size()));
    for (char c : S)
        b.push_back(static_cast<uint8_t>(c));
    return b;
}

// Property data: the characters and a zero byte.
constexpr Bytes CString(std::string_view S)
{
    Bytes b;
    for (char c : S)
        b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
    return b;
}

// Property data: a code as this platform stores it (little-endian number).
constexpr Bytes CodeData(std::string_view S)
{
    Bytes b;
    PutU32(b, Code(S));
    return b;
}

constexpr Bytes Raw(std::initializer_list<uint8_t> Values) { return Bytes(Values); }

// One property with an explicit length field (which may lie) and the data, padded to four bytes.
constexpr Bytes PropertyWithLength(std::string_view Key, uint32_t Length, const Bytes& Data, bool Pad = true)
{
    Bytes b;
    PutU32(b, Code("8BIM"));
    PutU32(b, Code(Key));
    PutU32(b, 0);
    PutU32(b, Length);
    Append(b, Data);
    while (Pad && b.size() % 4 != 0)
        b.push_back(0);
    return b;
}

constexpr Bytes Property(std::string_view Key, const Bytes& Data)
{
    return PropertyWithLength(Key, static_cast<uint32_t>(Data.size()), Data);
}

// A property list with an explicit count (which may lie).
constexpr Bytes PiPLWithCount(uint32_t Count, std::initializer_list<Bytes> Properties)
{
    Bytes b;
    PutU16(b, 1);
    PutU32(b, 0);
    PutU32(b, Count);
    for (const Bytes& p : Properties)
        Append(b, p);
    return b;
}

constexpr Bytes PiPL(std::initializer_list<Bytes> Properties)
{
    return PiPLWithCount(static_cast<uint32_t>(Properties.size()), Properties);
}

// An old-style resource: two bytes, then a zero-terminated text.
constexpr Bytes OldString(std::string_view S)
{
    Bytes b{0, 0};
    Append(b, CString(S));
    return b;
}

// Filter-case entries of 4 bytes each for cases 1 to 7.
constexpr Bytes FilterCases(uint8_t Flags1ForCase2 = 0)
{
    Bytes b;
    for (int i = 0; i < 7; ++i) {
        b.push_back(1);
        b.push_back(1);
        b.push_back(i == 1 ? Flags1ForCase2 : 0);
        b.push_back(0);
    }
    return b;
}

struct Resource {
    std::string_view Type;
    uint32_t Id;
    Bytes Data;
};

// The module's resource section: "8BFR", version 1, the entry table, then the data.
constexpr Bytes Section(std::initializer_list<Resource> Resources)
{
    Bytes b;
    for (char c : std::string_view("8BFR"))
        b.push_back(static_cast<uint8_t>(c));
    PutU32(b, 1);
    PutU32(b, static_cast<uint32_t>(Resources.size()));
    uint32_t offset = static_cast<uint32_t>(12 + 20 * Resources.size());
    for (const Resource& r : Resources) {
        for (size_t i = 0; i < 8; ++i)
            b.push_back(i < r.Type.size() ? static_cast<uint8_t>(r.Type[i]) : 0);
        PutU32(b, r.Id);
        PutU32(b, offset);
        PutU32(b, static_cast<uint32_t>(r.Data.size()));
        offset += static_cast<uint32_t>(r.Data.size());
    }
    for (const Resource& r : Resources)
        Append(b, r.Data);
    return b;
}

template <size_t N> constexpr std::array<uint8_t, N> ToArray(const Bytes& B)
{
    std::array<uint8_t, N> a{};
    for (size_t i = 0; i < N && i < B.size(); ++i)
        a[i] = B[i];
    return a;
}

}  // namespace rsrc

// Places the resources in the module's resource section, which the host reads from the file. "retain"
// keeps the section through the linker's garbage collection.
#define PIXTA_MODULE_RESOURCES(...)                                                                     \
    namespace {                                                                                         \
    constexpr auto PixtaMakeResources = [] { return rsrc::Section({__VA_ARGS__}); };                    \
    __attribute__((section(".rsrc8bf"), used, retain)) const std::array<uint8_t, PixtaMakeResources().size()> \
        PixtaResources = rsrc::ToArray<PixtaMakeResources().size()>(PixtaMakeResources());              \
    }
