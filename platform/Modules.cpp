// Module files: kind by magic, the resource section read straight from the ELF file, the dynamic loader,
// the floating-point environment around a plug-in run, physical memory and the paint-only pump.
#include "Modules.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "SysUtils.h"

namespace {

#if defined(__x86_64__)
// The ELF machine number of the build target. On any other target it is EM_NONE, and ModuleKindOf
// then never answers mkNative.
constexpr uint16_t HostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t HostMachine = EM_AARCH64;
#elif defined(__riscv)
constexpr uint16_t HostMachine = EM_RISCV;
#else
constexpr uint16_t HostMachine = EM_NONE;
#endif

// These readers assemble little-endian values byte by byte, so they need no alignment and do not
// depend on the host's byte order.
uint16_t GetU16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t GetU32(const uint8_t* P)
{
    return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
           (static_cast<uint32_t>(P[3]) << 24);
}
uint64_t GetU64(const uint8_t* P) { return GetU32(P) | (static_cast<uint64_t>(GetU32(P + 4)) << 32); }

// Opens a regular file for reading, or answers -1.
int OpenModuleFile(const std::string& FileName)
{
    // OpenRegularFileForRead reports failure by throwing EFOpenError. It becomes -1 here so
    // callers test the TFd for validity instead of catching.
    try {
        return OpenRegularFileForRead(FileName);
    } catch (const EFOpenError&) {
        return -1;
    }
}

bool ReadAt(int Fd, uint64_t Offset, void* Buffer, size_t Count)
{
    auto* p = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        // A read interrupted by a signal is retried, and a partial read advances the position and
        // keeps going. An error or end of file (n == 0) before Count bytes ends with false.
        const ssize_t n = ::pread(Fd, p, Count, static_cast<off_t>(Offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        Offset += static_cast<uint64_t>(n);
        Count -= static_cast<size_t>(n);
    }
    return true;
}

// True when [Offset, Offset + Size) lies inside a file of FileSize bytes.
bool InsideFile(uint64_t Offset, uint64_t Size, uint64_t FileSize)
{
    // Written as a subtraction so it cannot wrap. With Offset 10, Size UINT64_MAX and FileSize
    // 100, the sum would wrap to 9 and pass, but 90 < Size correctly fails.
    return Offset <= FileSize && Size <= FileSize - Offset;
}

// Reads Size bytes at Offset into Out when they lie inside the file and Size is at most Limit.
bool ReadRange(int Fd, uint64_t FileSize, uint64_t Offset, uint64_t Size, uint64_t Limit, std::vector<uint8_t>& Out)
{
    // Limit is checked before the vector is sized, so a huge declared Size never allocates. A zero
    // Size succeeds with an empty Out and reads nothing.
    if (Size > Limit || !InsideFile(Offset, Size, FileSize))
        return false;
    Out.assign(static_cast<size_t>(Size), 0);
    return Size == 0 || ReadAt(Fd, Offset, Out.data(), Out.size());
}

}  // namespace

TModuleKind ModuleKindOf(const uint8_t* Head, size_t Count)
{
    // The MZ check comes before the ELF tests. Fewer than four bytes or no ELF magic gives mkNone.
    // An ELF file with a short header, 32-bit or big-endian, not a shared object (ET_DYN), or
    // built for another machine gives mkForeign.
    if (Count >= 2 && Head[0] == 'M' && Head[1] == 'Z')
        return mkWindows;
    if (Count < SELFMAG || std::memcmp(Head, ELFMAG, SELFMAG) != 0)
        return mkNone;
    if (Count < sizeof(Elf64_Ehdr))
        return mkForeign;
    if (Head[EI_CLASS] != ELFCLASS64 || Head[EI_DATA] != ELFDATA2LSB)
        return mkForeign;
    const uint16_t type = GetU16(Head + offsetof(Elf64_Ehdr, e_type));
    const uint16_t machine = GetU16(Head + offsetof(Elf64_Ehdr, e_machine));
    if (type != ET_DYN || machine != HostMachine || HostMachine == EM_NONE)
        return mkForeign;
    return mkNative;
}

TModuleKind GetModuleKind(const std::string& FileName)
{
    const TFd file(OpenModuleFile(FileName));
    if (!file.Valid())
        return mkNone;
    uint8_t head[sizeof(Elf64_Ehdr)] = {};
    // One unretried read. A file shorter than the header still gets classified from the bytes it
    // has, and an empty or unreadable file gives mkNone.
    const ssize_t n = ::pread(file.Get(), head, sizeof head, 0);
    return n > 0 ? ModuleKindOf(head, static_cast<size_t>(n)) : mkNone;
}

void TModuleResources::Clear()
{
    FSection.clear();
    FEntries.clear();
}

bool TModuleResources::LoadFromFile(const std::string& FileName)
{
    // Clearing first means every early return leaves no resources. False means only that the file
    // cannot be read or is not a native module.
    Clear();
    const TFd file(OpenModuleFile(FileName));
    if (!file.Valid())
        return false;
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || st.st_size < 0)
        return false;
    const auto fileSize = static_cast<uint64_t>(st.st_size);

    uint8_t head[sizeof(Elf64_Ehdr)] = {};
    if (fileSize < sizeof head || !ReadAt(file.Get(), 0, head, sizeof head))
        return false;
    if (ModuleKindOf(head, sizeof head) != mkNative)
        return false;

    // From here on the file is a module; whatever is wrong with its sections only means no resources.
    const uint64_t shoff = GetU64(head + offsetof(Elf64_Ehdr, e_shoff));
    const uint16_t shentsize = GetU16(head + offsetof(Elf64_Ehdr, e_shentsize));
    const uint16_t shnum = GetU16(head + offsetof(Elf64_Ehdr, e_shnum));
    const uint16_t shstrndx = GetU16(head + offsetof(Elf64_Ehdr, e_shstrndx));
    // Entries at least as large as Elf64_Shdr keep the field reads below inside each entry.
    // Requiring shstrndx < shnum keeps header(shstrndx) inside the table.
    if (shoff == 0 || shnum == 0 || shentsize < sizeof(Elf64_Shdr) || shstrndx >= shnum)
        return true;

    std::vector<uint8_t> table;
    // Both factors are 16-bit, so the 64-bit product cannot overflow. Its largest value is 65535 ×
    // 65535, about 4.3 GB. Here only the file's size bounds the read.
    if (!ReadRange(file.Get(), fileSize, shoff, uint64_t{shnum} * shentsize, UINT64_MAX, table))
        return true;
    auto header = [&](unsigned Index) { return table.data() + static_cast<size_t>(Index) * shentsize; };
    auto sectionOffset = [](const uint8_t* H) { return GetU64(H + offsetof(Elf64_Shdr, sh_offset)); };
    auto sectionSize = [](const uint8_t* H) { return GetU64(H + offsetof(Elf64_Shdr, sh_size)); };
    auto sectionType = [](const uint8_t* H) { return GetU32(H + offsetof(Elf64_Shdr, sh_type)); };

    std::vector<uint8_t> names;
    const uint8_t* strHeader = header(shstrndx);
    // A SHT_NOBITS section occupies no file bytes, so its offset and size name nothing to read.
    if (sectionType(strHeader) == SHT_NOBITS ||
        !ReadRange(file.Get(), fileSize, sectionOffset(strHeader), sectionSize(strHeader), MaxModuleSectionNames, names))
        return true;

    const size_t wantedLength = std::strlen(ModuleResourceSection);
    for (unsigned i = 0; i < shnum; ++i) {
        const uint8_t* h = header(i);
        const uint32_t nameOffset = GetU32(h + offsetof(Elf64_Shdr, sh_name));
        // Demands at least wantedLength + 1 bytes from nameOffset so the terminator test below
        // stays inside names. For example, with 20 bytes, wantedLength 5 and offset 14, six bytes
        // remain and index 19 is the last one read.
        if (nameOffset >= names.size() || names.size() - nameOffset <= wantedLength)
            continue;
        const char* name = reinterpret_cast<const char*>(names.data()) + nameOffset;
        // The terminator test makes this an exact name match, not a prefix match.
        if (std::memcmp(name, ModuleResourceSection, wantedLength) != 0 || name[wantedLength] != '\0')
            continue;
        // The first section with the wanted name decides. If it is empty-in-file, too large or
        // unreadable, the search ends with no resources.
        if (sectionType(h) == SHT_NOBITS)
            return true;
        std::vector<uint8_t> section;
        if (ReadRange(file.Get(), fileSize, sectionOffset(h), sectionSize(h), MaxModuleResourceSection, section))
            LoadFromSection(std::move(section));
        return true;
    }
    return true;
}

bool TModuleResources::LoadFromSection(std::vector<uint8_t> Section)
{
    Clear();
    // Expected layout: four magic bytes, a 32-bit version at 4 and a 32-bit entry count at 8, then
    // fixed-size entries. Each entry holds a type of up to 8 NUL-padded bytes, then Id, Offset and
    // Size as 32-bit values at 8, 12 and 16.
    if (Section.size() < ModuleResourceHeaderSize || std::memcmp(Section.data(), "8BFR", 4) != 0 ||
        GetU32(Section.data() + 4) != ModuleResourceVersion)
        return false;
    FSection = std::move(Section);
    // A count larger than the table that fits in the section stops at the last whole entry.
    const uint64_t room = (FSection.size() - ModuleResourceHeaderSize) / ModuleResourceEntrySize;
    const uint64_t count = std::min<uint64_t>(GetU32(FSection.data() + 8), room);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = FSection.data() + ModuleResourceHeaderSize + i * ModuleResourceEntrySize;
        TModuleResource res;
        res.Type.assign(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 8));
        res.Id = GetU32(e + 8);
        res.Offset = GetU32(e + 12);
        res.Size = GetU32(e + 16);
        // Offset and Size are relative to the section's start. Entries whose data would lie
        // outside it are dropped silently.
        if (!InsideFile(res.Offset, res.Size, FSection.size()))
            continue;
        FEntries.push_back(std::move(res));
    }
    return true;
}

const TModuleResource* TModuleResources::Find(const std::string& Type, uint32_t Id) const
{
    // Linear search; when entries repeat a type and Id, the earliest one wins.
    for (const TModuleResource& res : FEntries)
        if (res.Id == Id && res.Type == Type)
            return &res;
    return nullptr;
}

HMODULE LoadLibrary(const std::string& FileName)
{
    // The loader itself would wait on a FIFO and try anything; only native module files go to it.
    if (GetModuleKind(FileName) != mkNative) {
        qInfo("Plug-in module %s is not a module for this machine", FileName.c_str());
        return nullptr;
    }
    // A bare name would make the loader search the library path instead of taking this file.
    const std::string path = FileName.find('/') == std::string::npos ? "./" + FileName : FileName;
    // RTLD_NOW binds every symbol at load, so unresolved symbols fail here rather than at a later
    // call. RTLD_LOCAL keeps the module's symbols from serving modules loaded afterwards.
    HMODULE module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = ::dlerror();
        qInfo("Cannot load plug-in module %s: %s", FileName.c_str(), why ? why : "unknown error");
    }
    return module;
}

void* GetProcAddress(HMODULE Module, const std::string& Name)
{
    if (Module == nullptr || Name.empty())
        return nullptr;
    ::dlerror();
    return ::dlsym(Module, Name.c_str());
}

void FreeLibrary(HMODULE Module)
{
    if (Module != nullptr)
        ::dlclose(Module);
}

TFPUEnvironmentScope::TFPUEnvironmentScope()
{
    // The caller's environment is saved and the default one installed for the plug-in run. The
    // destructor restores the saved one, undoing whatever rounding or exception settings the
    // plug-in left.
    std::fegetenv(&FSaved);
    std::fesetenv(FE_DFL_ENV);
}

TFPUEnvironmentScope::~TFPUEnvironmentScope() { std::fesetenv(&FSaved); }

int32_t TotalPhysicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // long double keeps the product from overflowing long. The byte count is clamped, so any
    // machine with 2 GiB or more, 4 GiB for example, reports INT32_MAX.
    const long double bytes = static_cast<long double>(pages) * static_cast<long double>(pageSize);
    return bytes >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

void ProcessPaintMessages()
{
    // Only pending update requests are delivered, so paints happen but no input is handled.
    // Without an application object nothing is done.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}
