// Plug-in catalogue: folder scans, module resources and the property-list reader.
#include "PSPIPL.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "Files.h"
#include "Modules.h"
#include "SysUtils.h"

namespace {

constexpr uint32_t Code(const char (&S)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(S[0])) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(S[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(S[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(S[3]));
}

// Reads up to four bytes little-endian (the way this platform stores a code); missing bytes are 0.
uint32_t GetLittle(const uint8_t* P, size_t Available)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && i < Available; ++i)
        value |= static_cast<uint32_t>(P[i]) << (8 * i);
    return value;
}

// The same four bytes taken in reverse order.
uint32_t GetBig(const uint8_t* P, size_t Available)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | (i < Available ? P[i] : 0u);
    return value;
}

constexpr size_t PIPLHeaderSize = 10;    // 16-bit first value, 32-bit version, 32-bit count
constexpr size_t PIPLPropertyHeader = 16;  // vendor, key, identifier, length

// A length byte, then that many characters; blanks at the start are dropped and count toward the
// length; a zero byte ends the text early.
std::string LengthPrefixedString(const uint8_t* Data, size_t Length)
{
    if (Length == 0)
        return {};
    const size_t take = std::min<size_t>(Data[0], Length - 1);
    size_t i = 1;
    while (i <= take && Data[i] == ' ')
        ++i;
    std::string text;
    for (; i <= take && Data[i] != 0; ++i)
        text.push_back(static_cast<char>(Data[i]));
    return text;
}

// Blanks at the start are dropped; the text ends at a zero byte or with the property's data.
std::string ZeroTerminatedString(const uint8_t* Data, size_t Length)
{
    size_t i = 0;
    while (i < Length && Data[i] == ' ')
        ++i;
    std::string text;
    for (; i < Length && Data[i] != 0; ++i)
        text.push_back(static_cast<char>(Data[i]));
    return text;
}

uint8_t KindIndex(uint32_t KindCode)
{
    for (int i = PluginKindCount - 1; i >= 0; --i)
        if (PluginKindCodes[i] == KindCode)
            return static_cast<uint8_t>(i);
    return UnknownPluginKind;
}

void ApplyProperty(TPIPLProperty Property, const uint8_t* Data, size_t Length, TPSPluginInfo& Info)
{
    switch (Property) {
    case ppKind: Info.Kind = KindIndex(GetLittle(Data, Length)); break;
    case ppName: Info.Name = LengthPrefixedString(Data, Length); break;
    case ppCategory: Info.Category = LengthPrefixedString(Data, Length); break;
    case ppEntryPoint: Info.EntryPoint = ZeroTerminatedString(Data, Length); break;
    case ppFilterCaseInfo:
        std::memcpy(Info.FilterCaseInfo.data(), Data, std::min(Length, FilterCaseInfoSize));
        break;
    case ppVersion: Info.Version = GetBig(Data, Length); break;
    case ppMode: Info.SupportedModes = GetLittle(Data, Length); break;
    case ppEnableInfo: Info.EnableInfo = ZeroTerminatedString(Data, Length); break;
    case ppPriority: return;
    case ppPickerID: Info.PickerID = LengthPrefixedString(Data, Length); break;
    }
    Info.Found = static_cast<uint16_t>(Info.Found | (1u << Property));
}

// The zero-terminated text that starts two bytes into an old-style resource.
std::string OldResourceString(const uint8_t* Data, size_t Size)
{
    std::string text;
    for (size_t i = 2; i < Size && Data[i] != 0; ++i)
        text.push_back(static_cast<char>(Data[i]));
    return text;
}

}  // namespace

const uint32_t PIPLPropertyKeys[PIPLPropertyCount] = {Code("kind"), Code("name"), Code("catg"), Code("wx86"), Code("fici"),
                                                      Code("vers"), Code("mode"), Code("enbl"), Code("prty"), Code("pnme")};

const uint32_t PluginKindCodes[PluginKindCount] = {Code("8BFM"), Code("8BSM"), Code("8BAM"),
                                                   Code("8BEM"), Code("8BIF"), Code("8BCM")};

void ReadPIPLResource(const uint8_t* Data, size_t Size, TPSPluginInfo& Info)
{
    if (Data == nullptr || Size < PIPLHeaderSize)
        return;
    const uint32_t count = GetLittle(Data + 6, 4);
    size_t pos = PIPLHeaderSize;
    // Every property takes at least its header, so the loop ends with the resource whatever the count.
    for (uint32_t i = 0; i < count; ++i) {
        if (Size - pos < PIPLPropertyHeader)
            break;
        const uint32_t key = GetLittle(Data + pos + 4, 4);
        const uint32_t length = GetLittle(Data + pos + 12, 4);
        if (length > Size - pos - PIPLPropertyHeader)
            break;
        const uint8_t* data = Data + pos + PIPLPropertyHeader;
        for (int p = 0; p < PIPLPropertyCount; ++p)
            if (PIPLPropertyKeys[p] == key) {
                ApplyProperty(static_cast<TPIPLProperty>(p), data, length, Info);
                break;
            }
        const uint64_t next = uint64_t{pos} + PIPLPropertyHeader + ((uint64_t{length} + 3) & ~uint64_t{3});
        if (next > Size)
            break;
        pos = static_cast<size_t>(next);
    }
}

std::vector<std::pair<const TModuleResource*, const TModuleResource*>> OldStylePairs(const TModuleResources& Resources)
{
    // One pass over the table, the first resource of each number kept: numbers above half the
    // table's size cannot be reached, as every number below them needs its pair too. Asking the
    // table for each number in turn searched it whole each time.
    const size_t reachable = static_cast<size_t>(Resources.Count()) / 2 + 1;
    std::vector<const TModuleResource*> pimi(reachable + 1, nullptr), filter(reachable + 1, nullptr);
    for (int i = 0; i < Resources.Count(); ++i) {
        const TModuleResource& res = Resources.Resource(i);
        if (res.Id == 0 || res.Id > reachable)
            continue;
        std::vector<const TModuleResource*>* slots = res.Type == "PIMI" ? &pimi : res.Type == "_8BFM" ? &filter : nullptr;
        if (slots && !(*slots)[res.Id])
            (*slots)[res.Id] = &res;
    }
    std::vector<std::pair<const TModuleResource*, const TModuleResource*>> pairs;
    for (size_t n = 1; n <= reachable && pimi[n] && filter[n]; ++n)
        pairs.emplace_back(pimi[n], filter[n]);
    return pairs;
}

void TPSPluginList::ScanDirectory(const std::string& Folder, bool Recursive)
{
    std::set<TFileIdentity> entered;
    ScanFolder(Folder, Recursive, entered);
    // Once for the whole tree: the sort is stable, so this is the order that sorting after every
    // folder gave, without sorting the whole list again for each of a thousand folders.
    Sort();
}

void TPSPluginList::ScanFolder(const std::string& Folder, bool Recursive, std::set<TFileIdentity>& Entered)
{
    const std::string dir = IncludeTrailingPathDelimiter(Folder);
    // A folder reached a second time (through a link back up the tree) contributes nothing again.
    TFileIdentity id;
    if (GetFileIdentity(dir, id) && !Entered.insert(id).second)
        return;
    const std::vector<TFolderEntry> entries = ListFolder(dir);
    for (const TFolderEntry& e : entries)
        if (SameText(ExtractFileExt(e.Name), ".8bf"))
            AddPluginFile(dir + e.Name);
    if (Recursive)
        for (const TFolderEntry& e : entries)
            if (e.IsDirectory && e.Name[0] != '.')
                ScanFolder(dir + e.Name, true, Entered);
}

void TPSPluginList::AddPluginFile(const std::string& FileName)
{
    FModuleName = FileName;
    TModuleResources resources;
    if (!resources.LoadFromFile(FileName))
        return;
    bool hasPIPL = false;
    // Property lists that add up to more than their section holds name the same bytes again: a
    // module of a million entries over one list would make a million plug-ins.
    uint64_t read = 0;
    for (int i = 0; i < resources.Count(); ++i) {
        const TModuleResource& res = resources.Resource(i);
        if (res.Type != "PIPL")
            continue;
        hasPIPL = true;
        read += res.Size;
        if (read > resources.SectionSize())
            break;
        auto info = std::make_unique<TPSPluginInfo>();
        ReadPIPLResource(resources.Data(res), res.Size, *info);
        // A list without one known property describes nothing that could be offered or run.
        if (info->Found == 0)
            continue;
        info->FileName = FModuleName;
        FList.push_back(std::move(info));
    }
    if (hasPIPL)
        return;
    // Older modules: numbered pairs, the first missing pair ends them.
    uint32_t number = 0;
    for (const auto& [pimi, filter] : OldStylePairs(resources)) {
        auto info = std::make_unique<TPSPluginInfo>();
        info->Name = OldResourceString(resources.Data(*filter), filter->Size);
        info->Category = OldResourceString(resources.Data(*pimi), pimi->Size);
        info->EntryPoint = "ENTRYPOINT" + std::to_string(++number);
        info->FileName = FModuleName;
        FList.push_back(std::move(info));
    }
}

void TPSPluginList::AddUnlistedPlugins(const TPSPluginList& Other, const std::function<void()>& BeforeEach)
{
    // The names listed so far, those added on the way included, looked up rather than searched for
    // each plug-in of the other list.
    std::unordered_set<std::string> listed;
    for (const auto& p : FList)
        listed.insert(p->Name);
    for (int j = 0; j < Other.Count(); ++j) {
        if (BeforeEach)
            BeforeEach();
        const TPSPluginInfo& local = *Other.FList[static_cast<size_t>(j)];
        if (listed.count(local.Name) != 0)
            continue;
        const size_t before = FList.size();
        AddPluginFile(local.FileName);
        for (size_t k = before; k < FList.size(); ++k)
            listed.insert(FList[k]->Name);
    }
}

TPSPluginInfo* TPSPluginList::GetPlugin(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw ERangeError(Format("List index out of bounds (%d)", Index));
    return FList[static_cast<size_t>(Index)].get();
}

void TPSPluginList::Sort()
{
    // Byte order, case-sensitive; a stable sort so that equal entries keep the order they were found in.
    std::stable_sort(FList.begin(), FList.end(), [](const auto& A, const auto& B) {
        if (const int c = A->Category.compare(B->Category); c != 0)
            return c < 0;
        return A->Name.compare(B->Name) < 0;
    });
}
