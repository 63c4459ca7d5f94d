// Formatting and text helpers.
#include "SysUtils.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <vector>

std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // Measuring with a null buffer gives the length without the terminator, e.g. 5 for "%d" with
    // 12345; the copy is needed because vsnprintf consumes the va_list it is given.
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    // A zero length or a negative result (an encoding error) yields an empty string.
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, args);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

std::string UpperCase(std::string s)
{
    // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string LowerCase(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    // Every byte up to the space counts as blank, so tabs, newlines and other control bytes are
    // trimmed too.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}
