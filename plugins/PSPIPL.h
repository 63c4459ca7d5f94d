// The catalogue of filter plug-ins: one record per plug-in that a module of the plug-in folders declares
// in its property-list (or older) resources, read from the module files without running any of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FolderScan.h"

// Indices of the known property keys; bit (1 << index) of Found says the property was supplied.
enum TPIPLProperty {
    ppKind,
    ppName,
    ppCategory,
    ppEntryPoint,
    ppFilterCaseInfo,
    ppVersion,
    ppMode,
    ppEnableInfo,
    ppPriority,  // known, skipped, never recorded
    ppPickerID
};
constexpr int PIPLPropertyCount = 10;
// The keys in index order, as numbers whose most significant byte is the first character.
extern const uint32_t PIPLPropertyKeys[PIPLPropertyCount];

// Module kinds in table order: filter, selection, import, export, format, colour picker.
constexpr int PluginKindCount = 6;
extern const uint32_t PluginKindCodes[PluginKindCount];
constexpr uint8_t UnknownPluginKind = 255;

constexpr size_t FilterCaseInfoSize = 28;  // seven cases of four bytes

struct TPSPluginInfo {
    uint16_t Found = 0;
    std::string FileName;
    uint8_t Kind = 0;
    uint32_t Version = 0;
    std::string Name;
    std::string Category;
    std::string EntryPoint;
    std::string EnableInfo;
    std::string PickerID;
    uint32_t SupportedModes = 0;
    std::array<uint8_t, FilterCaseInfoSize> FilterCaseInfo{};

    bool Has(TPIPLProperty Property) const { return (Found & (1u << Property)) != 0; }
};

struct TModuleResource;
class TModuleResources;

// The numbered pairs of an old-style module ("PIMI" and "_8BFM" of the same number, the first of
// each kept), from 1 up to the first number of which one is missing: its plug-ins, in number order.
std::vector<std::pair<const TModuleResource*, const TModuleResource*>> OldStylePairs(const TModuleResources& Resources);

// Applies one "PIPL" resource of Size bytes to Info. Everything is bounded by Size: a property list
// that claims more than the resource holds stops at the last property that fits.
void ReadPIPLResource(const uint8_t* Data, size_t Size, TPSPluginInfo& Info);

class TPSPluginList {
public:
    TPSPluginList() = default;
    TPSPluginList(const TPSPluginList&) = delete;
    TPSPluginList& operator=(const TPSPluginList&) = delete;

    // Adds the plug-ins of every "*.8bf" module of Folder (and, when Recursive, of its sub-folders
    // whose names do not begin with "."), then sorts the whole list by category, then name.
    void ScanDirectory(const std::string& Folder, bool Recursive);
    // Appends the plug-ins one module declares, in the module's resource order; nothing when the
    // file is not a module this machine can load.
    void AddPluginFile(const std::string& FileName);
    // Merges another catalogue (the local plug-in folder's) into this one: for each entry of Other, in
    // its order, whose Name no entry of this list has at that moment (exact comparison), every plug-in
    // of that entry's module is appended as AddPluginFile does, without sorting. BeforeEach runs before
    // each entry of Other is examined.
    void AddUnlistedPlugins(const TPSPluginList& Other, const std::function<void()>& BeforeEach = nullptr);
    // Raises ERangeError for an index outside 0 .. Count - 1.
    TPSPluginInfo* GetPlugin(int Index) const;
    int Count() const { return static_cast<int>(FList.size()); }

private:
    void ScanFolder(const std::string& Folder, bool Recursive, std::set<TFileIdentity>& Entered);
    void Sort();

    std::vector<std::unique_ptr<TPSPluginInfo>> FList;
    std::string FModuleName;  // the module being read
};
