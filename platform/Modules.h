// Loadable modules (the filter plug-ins): the kind of a module file by its magic, its resource section
// read from the file without running any of its code, loading and resolving through the dynamic
// loader, and the processor state and machine facts a plug-in run needs.
#pragma once

#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a module file is, judged by its first bytes.
enum TModuleKind {
    mkNone,     // not a module at all (text, too short, unreadable, not a regular file)
    mkNative,   // a shared object this process can load (64-bit ELF for this machine)
    mkWindows,  // a Windows module ("MZ"): cannot run here
    mkForeign   // an ELF file of another class, byte order, machine or type
};

// The kind of the bytes at the start of a file (Count of them available).
TModuleKind ModuleKindOf(const uint8_t* Head, size_t Count);
// The kind of a file; anything but a readable regular file is mkNone. Never blocks on a FIFO.
TModuleKind GetModuleKind(const std::string& FileName);

// The section of a native module that holds its resources, and the container inside it:
//   "8BFR" | u32 version 1 | u32 count | count x {char type[8], u32 id, u32 offset, u32 size} | data
// little-endian, offsets from the section's start. Types are NUL-padded ("PIPL", "PIMI", "_8BFM").
constexpr const char* ModuleResourceSection = ".rsrc8bf";
constexpr uint32_t ModuleResourceVersion = 1;
constexpr size_t ModuleResourceHeaderSize = 12;
constexpr size_t ModuleResourceEntrySize = 20;
// Limits on what is read from a module file.
constexpr uint64_t MaxModuleResourceSection = UINT64_C(16) << 20;
constexpr uint64_t MaxModuleSectionNames = UINT64_C(1) << 20;

struct TModuleResource {
    std::string Type;
    uint32_t Id = 0;
    uint32_t Offset = 0;  // from the section's start, checked against its size
    uint32_t Size = 0;
};

// The resources of one module, in the module's own order.
class TModuleResources {
public:
    // Reads the resource section of a native module file. False when the file is not a native module;
    // a native module without a (readable) resource section gives True and no resources.
    bool LoadFromFile(const std::string& FileName);
    // Reads the container from the section's bytes; entries reaching outside it are left out. False and
    // no resources when the header is missing or of another version.
    bool LoadFromSection(std::vector<uint8_t> Section);
    void Clear();

    int Count() const { return static_cast<int>(FEntries.size()); }
    const TModuleResource& Resource(int Index) const { return FEntries.at(static_cast<size_t>(Index)); }
    const uint8_t* Data(const TModuleResource& Res) const { return FSection.data() + Res.Offset; }
    size_t SectionSize() const { return FSection.size(); }
    // The first resource of that type and identifier, or nullptr.
    const TModuleResource* Find(const std::string& Type, uint32_t Id) const;

private:
    std::vector<uint8_t> FSection;
    std::vector<TModuleResource> FEntries;
};

// A loaded module; nullptr when none.
using HMODULE = void*;

// Loads a native module with its symbols kept private to it, so that every plug-in may export the
// same names. Answers nullptr (and logs why) for anything that is not a native module file.
HMODULE LoadLibrary(const std::string& FileName);
// The address of an exported symbol, or nullptr.
void* GetProcAddress(HMODULE Module, const std::string& Name);
void FreeLibrary(HMODULE Module);

// For the lifetime of the object the floating-point environment is the default one: every exception
// masked, round to nearest, no flags raised. The caller's environment (masks, rounding, flags) comes
// back however the scope is left.
class TFPUEnvironmentScope {
public:
    TFPUEnvironmentScope();
    ~TFPUEnvironmentScope();
    TFPUEnvironmentScope(const TFPUEnvironmentScope&) = delete;
    TFPUEnvironmentScope& operator=(const TFPUEnvironmentScope&) = delete;

private:
    std::fenv_t FSaved;
};

// The machine's physical memory in bytes, as a 32-bit answer: larger amounts give INT32_MAX.
int32_t TotalPhysicalMemory();

// Delivers pending repaints of the application's windows; every other pending event stays queued.
void ProcessPaintMessages();
