// The settings-file engine: an initialisation file of "[section]" and "key=value" lines kept in
// memory, read and changed with the profile-string rules, and written back whole and atomically.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SysUtils.h"

// A settings file that could not be written: "Unable to write to <path>".
class EIniFileException : public Exception { using Exception::Exception; };

// The integer rule of the settings file: signed decimal, or hexadecimal after "$" or after "0x"/"0X"
// when more than those two characters follow; anything else (and numbers outside 32 bits) gives Default.
int32_t ProfileStrToInt(const std::string& Text, int32_t Default);

class TIniFile {
public:
    // Longest value a read returns, as the profile functions' 2048-character buffer allows.
    static constexpr size_t MaxValueLength = 2047;
    // Largest file read: settings files are small; anything bigger is refused, never loaded whole.
    static constexpr int64_t MaxFileSize = INT64_C(4) << 20;

    // Reads the file when it exists; raises EReadError when it is larger than MaxFileSize.
    explicit TIniFile(std::string FileName);

    const std::string& FileName() const { return FFileName; }

    // Sections and keys compare without regard to case after trimming; values come back trimmed
    // and cut to MaxValueLength characters. The first matching section and key win.
    std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
    int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;
    bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
    bool SectionExists(const std::string& Section) const;
    bool ValueExists(const std::string& Section, const std::string& Ident) const;

    // Replaces the value of an existing key in place; a missing key is appended to its section,
    // a missing section to the end of the file. Every other line is kept as it was.
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
    void WriteBool(const std::string& Section, const std::string& Ident, bool Value);

    // Writes the whole file through the atomic writer, with at most the permission bits of
    // ModeMask; raises EIniFileException "Unable to write to %s" when that fails.
    void UpdateFile() const;
    unsigned ModeMask = 0644;

    // The file's text as it would be written (tests and diagnostics).
    std::string Text() const;
    void SetText(const std::string& Text);

private:
    struct TLine {
        std::string Raw;
    };
    // Index of the section header line, or -1.
    int FindSection(const std::string& Section) const;
    // Index of the key line within the section that starts at SectionLine, or -1.
    int FindKey(int SectionLine, const std::string& Ident) const;
    // One past the section's last line (the next header or the end of the file).
    int SectionEnd(int SectionLine) const;

    std::string FFileName;
    std::vector<std::string> FLines;
    std::string FEol = "\n";
};
