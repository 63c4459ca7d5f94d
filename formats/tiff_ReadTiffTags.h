// TIFF structure: the file object that reads the header and the chain of image file directories,
// and the page object that holds one directory's entries and its strip table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "TiffTagNumbers.h"

struct TTiffEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    // A BYTE or SHORT value of count 1 taken from the leading bytes of the value field, otherwise
    // the field read as one 32-bit number, in host order.
    uint32_t Value = 0;
    // The value field as stored in the file, for values of up to four bytes held inline.
    uint8_t Raw[4] = {0, 0, 0, 0};
};

struct TTiffStrip {
    uint32_t Offset = 0;
    uint32_t ByteCount = 0;
};

// A file opened for reading, closed when the object goes; reads never block and never pass the end.
class TTiffHandle {
public:
    // Raises EFOpenError when the file cannot be opened.
    explicit TTiffHandle(const std::string& FileName);
    ~TTiffHandle();
    TTiffHandle(const TTiffHandle&) = delete;
    TTiffHandle& operator=(const TTiffHandle&) = delete;
    // Reads exactly Count bytes at Position; false when they are not all there.
    bool ReadAt(uint64_t Position, void* Buffer, size_t Count) const;
    int64_t Size() const { return FSize; }

private:
    int FHandle = -1;
    int64_t FSize = 0;
};

class TFileTiff;

class TGraphicTiff {
public:
    explicit TGraphicTiff(TFileTiff* AOwner) : Owner(AOwner) {}
    // Reads the directory at Position.
    void ReadIFD(const TTiffHandle& Handle, uint64_t Position);
    // The last entry with the tag, or nullptr.
    const TTiffEntry* FindTag(uint16_t Tag) const;
    // nullptr when there is no strip table or Index is not below StripCount.
    const TTiffStrip* GetStrip(uint32_t Index) const;
    uint32_t StripCount() const { return static_cast<uint32_t>(Strips.size()); }

    uint16_t EntryCount = 0;
    TFileTiff* Owner;
    uint64_t EntriesEnd = 0;
    std::vector<TTiffEntry> Entries;
    uint32_t NextIFD = 0;
    std::vector<TTiffStrip> Strips;

private:
    bool ReadStripArray(const TTiffHandle& Handle, const TTiffEntry& Entry, bool Offsets);
};

class TFileTiff : public TPersistent {
public:
    TFileTiff() = default;
    std::string ClassName() const override { return "TFileTiff"; }

    const std::string& FileName() const { return FFileName; }
    // Reads the header and every page of the file.
    void SetFileName(const std::string& Value);
    int PageCount() const { return static_cast<int>(Pages.size()); }
    // nullptr when Index is not below the page count.
    TGraphicTiff* GetPage(int Index) const;

    // Numbers in the file's byte order.
    uint16_t Read16(const uint8_t* P) const;
    uint32_t Read32(const uint8_t* P) const;
    // Charges Bytes of directory or table data to the file's budget: structures that would add up to
    // more than the file itself holds are overlapping copies of one another and are refused.
    bool Charge(uint64_t Bytes);
    // Charges Bytes of pixel data to a budget of its own: the strips of all pages together hold no
    // more than the file, so pages that name the same strips again (a 16 MB file read 256 times
    // over) are refused instead of being decoded again and again.
    bool ChargeStrips(uint64_t Bytes);
    uint64_t StripBytesLeft() const { return uint64_t(FileSize) - FStripsCharged; }

    int64_t FileSize = 0;
    std::vector<std::unique_ptr<TGraphicTiff>> Pages;
    bool LittleEndian = true;
    bool Valid = false;

private:
    std::string FFileName;
    uint64_t FCharged = 0;
    uint64_t FStripsCharged = 0;
};

// A page chain is read no further than this: the loader refuses the page after the last it can show.
constexpr int TiffMaxPages = 257;

uint32_t SwapLong(uint32_t Value);
// Creates a page, reads the directory at Offset and appends the page.
void AddPage(TFileTiff& File, const TTiffHandle& Handle, uint32_t Offset);
void ClearPages(TFileTiff& File);
