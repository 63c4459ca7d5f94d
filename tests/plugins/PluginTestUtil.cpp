// Module files for the plug-in tests, copies of the test plug-ins, and access to the probe.
#include "PluginTestUtil.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <filesystem>

#include "Files.h"

namespace {

// Reads the test program's own executable and takes the machine field from its ELF header, so that
// the made module files name the machine this program runs on.
uint16_t ThisMachine()
{
    // The test program is a native executable of the machine the modules are for.
    const std::vector<uint8_t> self = ReadFileBytes("/proc/self/exe", 1 << 30);
    // The machine field sits at byte 18 of the ELF header in both classes; the two bytes are
    // joined low byte first. at() throws if the file holds fewer than 20 bytes.
    return static_cast<uint16_t>(self.at(18) | (self.at(19) << 8));
}

}  // namespace

std::vector<uint8_t> MakeModuleFile(const std::vector<uint8_t>& Section, const TModuleFileShape& Shape)
{
    // Layout: ELF header | section data | section names | section headers.
    std::string names;
    // Index 0 of a string table is the empty name, which the all-zero header 0 points at.
    names.push_back('\0');
    const uint32_t strName = static_cast<uint32_t>(names.size());
    names += ".shstrtab";
    names.push_back('\0');
    // With the default name ".rsrc8bf", names is "\0.shstrtab\0.rsrc8bf\0": strName is 1, resName
    // is 11 and the table is 20 bytes long.
    const uint32_t resName = static_cast<uint32_t>(names.size());
    names += Shape.SectionName;
    names.push_back('\0');

    const size_t dataOffset = sizeof(Elf64_Ehdr);
    const size_t namesOffset = dataOffset + Section.size();
    // Section headers start on an 8-byte boundary. With a 12-byte Section: data at 64, names at
    // 76, 76 + 20 = 96, already aligned; with 13 bytes, 97 rounds up to 104.
    const size_t shoff = (namesOffset + names.size() + 7) / 8 * 8;
    // Header 0 is the null entry in both cases. Without the section, Section's bytes are still
    // copied at dataOffset but no header points at them.
    const int sections = Shape.WithSection ? 3 : 2;
    std::vector<uint8_t> out(shoff + static_cast<size_t>(sections) * sizeof(Elf64_Shdr), 0);
    if (!Section.empty())
        std::memcpy(out.data() + dataOffset, Section.data(), Section.size());
    std::memcpy(out.data() + namesOffset, names.data(), names.size());

    std::vector<Elf64_Shdr> headers(static_cast<size_t>(sections));
    std::memset(headers.data(), 0, headers.size() * sizeof(Elf64_Shdr));
    // Header 1 is the name table, matching e_shstrndx = 1 below.
    headers[1].sh_name = strName;
    headers[1].sh_type = SHT_STRTAB;
    headers[1].sh_offset = namesOffset;
    headers[1].sh_size = names.size();
    if (Shape.WithSection) {
        headers[2].sh_name = resName;
        headers[2].sh_type = SHT_PROGBITS;
        headers[2].sh_flags = SHF_ALLOC;
        headers[2].sh_offset = dataOffset;
        headers[2].sh_size = Section.size();
    }
    std::memcpy(out.data() + shoff, headers.data(), headers.size() * sizeof(Elf64_Shdr));

    // Class and byte order change only the ident bytes: the fields are always written in the
    // 64-bit layout and the host's byte order.
    Elf64_Ehdr eh;
    std::memset(&eh, 0, sizeof eh);
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = Shape.Class;
    eh.e_ident[EI_DATA] = Shape.ByteOrder;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = Shape.Type;
    // A negative Machine means this program's machine.
    eh.e_machine = Shape.Machine < 0 ? ThisMachine() : static_cast<uint16_t>(Shape.Machine);
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    eh.e_shoff = shoff;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = static_cast<uint16_t>(sections);
    eh.e_shstrndx = 1;
    std::memcpy(out.data(), &eh, sizeof eh);
    return out;
}

std::string WriteTestFile(const TTempDir& Dir, const std::string& RelativeName, const std::vector<uint8_t>& Data)
{
    const std::string path = Dir.File(RelativeName);
    // Creates the intermediate folders that a nested RelativeName needs.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileAtomically(path, Data);
    return path;
}

std::vector<uint8_t> ReadTestPlugin(const std::string& Module)
{
    return ReadFileBytes(std::string(PIXTA_TEST_PLUGIN_DIR) + "/" + Module);
}

std::string CopyTestPlugin(const TTempDir& Dir, const std::string& Module, const std::string& RelativeName)
{
    return WriteTestFile(Dir, RelativeName, ReadTestPlugin(Module));
}

bool ModuleIsLoaded(const std::string& Path)
{
    // RTLD_NOLOAD never loads anything; it returns a handle, and adds a reference, only when the
    // module is already resident. That is why a successful probe is closed again at once.
    void* h = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return false;
    ::dlclose(h);
    return true;
}

TProbeAccess::TProbeAccess(const std::string& Path)
{
    // The reference taken here keeps the module, and so the block Control points at, mapped until
    // the destructor runs.
    FHandle = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (FHandle != nullptr)
        Control = static_cast<probe::TControl*>(::dlsym(FHandle, "probe_control"));
}

TProbeAccess::~TProbeAccess()
{
    // Drops the reference the constructor took. The host's own reference decides whether the
    // module stays loaded.
    if (FHandle != nullptr)
        ::dlclose(FHandle);
}
