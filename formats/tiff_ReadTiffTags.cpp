// TIFF structure: header, directory chain, entries and strip tables, read with positioned reads
// that are checked against the file's size.
#include "tiff_ReadTiffTags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "Files.h"

// ---- TTiffHandle ----

TTiffHandle::TTiffHandle(const std::string& FileName) : FHandle(OpenRegularFileForRead(FileName))
{
    struct stat st {};
    if (::fstat(FHandle, &st) == 0)
        FSize = st.st_size;
}

TTiffHandle::~TTiffHandle()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

bool TTiffHandle::ReadAt(uint64_t Position, void* Buffer, size_t Count) const
{
    if (Position > uint64_t(FSize) || Count > uint64_t(FSize) - Position)
        return false;
    auto* out = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        const ssize_t n = ::pread(FHandle, out, Count, static_cast<off_t>(Position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        Count -= static_cast<size_t>(n);
        Position += static_cast<uint64_t>(n);
    }
    return true;
}

// ---- Free routines ----

uint32_t SwapLong(uint32_t Value)
{
    return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

void AddPage(TFileTiff& File, const TTiffHandle& Handle, uint32_t Offset)
{
    auto page = std::make_unique<TGraphicTiff>(&File);
    page->ReadIFD(Handle, Offset);
    File.Pages.push_back(std::move(page));
}

void ClearPages(TFileTiff& File) { File.Pages.clear(); }

// ---- TGraphicTiff ----

const TTiffEntry* TGraphicTiff::FindTag(uint16_t Tag) const
{
    for (auto it = Entries.rbegin(); it != Entries.rend(); ++it)
        if (it->Tag == Tag)
            return &*it;
    return nullptr;
}

const TTiffStrip* TGraphicTiff::GetStrip(uint32_t Index) const
{
    return Index < Strips.size() ? &Strips[Index] : nullptr;
}

bool TGraphicTiff::ReadStripArray(const TTiffHandle& Handle, const TTiffEntry& Entry, bool Offsets)
{
    // Each table is read in its own field type, as writers store them: SHORT or LONG, held in the
    // entry itself when the whole table fits in four bytes.
    const size_t size = Entry.Type == ttShort ? 2 : 4;
    const uint64_t bytes = uint64_t(Entry.Count) * size;
    std::vector<uint8_t> table;
    if (bytes <= 4) {
        table.assign(Entry.Raw, Entry.Raw + bytes);
    } else {
        table.resize(static_cast<size_t>(bytes));
        if (!Handle.ReadAt(Entry.Value, table.data(), table.size()))
            return false;
    }
    for (uint32_t i = 0; i < Entry.Count; ++i) {
        const uint8_t* p = table.data() + size_t(i) * size;
        const uint32_t v = size == 2 ? Owner->Read16(p) : Owner->Read32(p);
        (Offsets ? Strips[i].Offset : Strips[i].ByteCount) = v;
    }
    return true;
}

void TGraphicTiff::ReadIFD(const TTiffHandle& Handle, uint64_t Position)
{
    Entries.clear();
    Strips.clear();
    EntryCount = 0;
    NextIFD = 0;
    uint8_t countBytes[2];
    if (!Handle.ReadAt(Position, countBytes, 2)) {
        EntriesEnd = Position;
        return;
    }
    EntryCount = Owner->Read16(countBytes);
    EntriesEnd = Position + 2 + uint64_t(EntryCount) * 12;
    std::vector<uint8_t> raw(size_t(EntryCount) * 12);
    // A directory whose entries do not all lie in the file, or that repeats bytes another
    // directory already took, is read as empty.
    const bool whole = Owner->Charge(raw.size() + 6) && Handle.ReadAt(Position + 2, raw.data(), raw.size());
    if (!whole) {
        EntryCount = 0;
        return;
    }
    Entries.resize(EntryCount);
    for (size_t i = 0; i < EntryCount; ++i) {
        const uint8_t* p = raw.data() + i * 12;
        TTiffEntry& e = Entries[i];
        e.Tag = Owner->Read16(p);
        e.Type = Owner->Read16(p + 2);
        e.Count = Owner->Read32(p + 4);
        std::copy(p + 8, p + 12, e.Raw);
        if (e.Count == 1 && e.Type == ttShort)
            e.Value = Owner->Read16(p + 8);
        else if (e.Count == 1 && e.Type == ttByte)
            e.Value = p[8];
        else
            e.Value = Owner->Read32(p + 8);
    }

    const TTiffEntry* counts = FindTag(tagStripByteCounts);
    const TTiffEntry* offsets = FindTag(tagStripOffsets);
    // A table outside the file, of another type, or over bytes another table already took leaves
    // the page without strips; the table in memory is then never larger than the file.
    auto tableFits = [this](const TTiffEntry& e) {
        if (e.Type != ttShort && e.Type != ttLong)
            return false;
        const uint64_t bytes = uint64_t(e.Count) * (e.Type == ttShort ? 2 : 4);
        return bytes <= 4 || Owner->Charge(bytes);
    };
    if (counts && offsets && counts->Count == offsets->Count && counts->Count > 0 && tableFits(*counts) &&
        tableFits(*offsets)) {
        Strips.resize(counts->Count);
        if (!ReadStripArray(Handle, *counts, false) || !ReadStripArray(Handle, *offsets, true))
            Strips.clear();
    }

    uint8_t next[4];
    if (Handle.ReadAt(EntriesEnd, next, 4))
        NextIFD = Owner->Read32(next);
}

// ---- TFileTiff ----

uint16_t TFileTiff::Read16(const uint8_t* P) const
{
    return LittleEndian ? static_cast<uint16_t>(P[0] | (P[1] << 8)) : static_cast<uint16_t>((P[0] << 8) | P[1]);
}

uint32_t TFileTiff::Read32(const uint8_t* P) const
{
    return LittleEndian ? (uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24))
                        : ((uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | uint32_t(P[3]));
}

bool TFileTiff::Charge(uint64_t Bytes)
{
    if (Bytes > uint64_t(FileSize) || FCharged + Bytes > uint64_t(FileSize))
        return false;
    FCharged += Bytes;
    return true;
}

bool TFileTiff::ChargeStrips(uint64_t Bytes)
{
    if (Bytes > StripBytesLeft())
        return false;
    FStripsCharged += Bytes;
    return true;
}

TGraphicTiff* TFileTiff::GetPage(int Index) const
{
    return Index >= 0 && Index < PageCount() ? Pages[static_cast<size_t>(Index)].get() : nullptr;
}

void TFileTiff::SetFileName(const std::string& Value)
{
    if (Value.empty()) {
        ClearPages(*this);
        FFileName.clear();
        FileSize = 0;
        Valid = false;
        return;
    }
    if (Value == FFileName)
        return;
    ClearPages(*this);
    Valid = false;
    FCharged = 0;
    FStripsCharged = 0;
    if (!FileExists(Value))
        return;
    std::unique_ptr<TTiffHandle> handle;
    try {
        handle = std::make_unique<TTiffHandle>(Value);
    } catch (const EFOpenError&) {
        return;
    }
    FileSize = handle->Size();
    if (FileSize < 8)
        return;
    uint8_t header[8];
    if (!handle->ReadAt(0, header, 8))
        return;
    if (header[0] == 'I' && header[1] == 'I')
        LittleEndian = true;
    else if (header[0] == 'M' && header[1] == 'M')
        LittleEndian = false;
    else
        return;
    Valid = Read16(header + 2) == 42;
    FFileName = Value;
    if (!Valid)
        return;
    // The chain ends at an offset already read (a cycle) and after one page more than the loader
    // can show. A directory past the end of the file (a cut-off file) is a page without entries,
    // which the loader reports.
    std::set<uint32_t> visited;
    uint32_t offset = Read32(header + 4);
    while (offset >= 8 && PageCount() < TiffMaxPages && visited.insert(offset).second) {
        AddPage(*this, *handle, offset);
        offset = Pages.back()->NextIFD;
    }
}
