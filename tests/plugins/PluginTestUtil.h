// Helpers of the plug-in host tests: module files made at test time, copies of the built test plug-ins
// in temporary plug-in folders, and access to the scripted probe once the host has loaded it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ProbeControl.h"
#include "TestUtil.h"

// How a module file made by MakeModuleFile differs from a loadable one.
struct TModuleFileShape {
    uint8_t Class = 2;          // ELFCLASS64
    uint8_t ByteOrder = 1;      // ELFDATA2LSB
    uint16_t Type = 3;          // ET_DYN
    int Machine = -1;           // -1: this machine's
    std::string SectionName = ".rsrc8bf";
    bool WithSection = true;
};

// An ELF file with section headers, a section-name table and one section holding Section. It has no
// code: the catalogue reads it, nothing can run it.
std::vector<uint8_t> MakeModuleFile(const std::vector<uint8_t>& Section, const TModuleFileShape& Shape = {});
// Writes Data to Dir/RelativeName, creating the folders on the way; answers the full path.
std::string WriteTestFile(const TTempDir& Dir, const std::string& RelativeName, const std::vector<uint8_t>& Data);
// Copies a built test plug-in ("probe.8bf") to Dir/RelativeName; answers the full path.
std::string CopyTestPlugin(const TTempDir& Dir, const std::string& Module, const std::string& RelativeName);
std::vector<uint8_t> ReadTestPlugin(const std::string& Module);

// Whether the dynamic loader holds the module at Path.
bool ModuleIsLoaded(const std::string& Path);

// The control block of a probe module that is already loaded (by the host); Control is nullptr when it
// is not. Holds a reference to the module while it lives.
class TProbeAccess {
public:
    explicit TProbeAccess(const std::string& Path);
    ~TProbeAccess();
    TProbeAccess(const TProbeAccess&) = delete;
    TProbeAccess& operator=(const TProbeAccess&) = delete;
    probe::TControl* Control = nullptr;

private:
    void* FHandle = nullptr;
};
