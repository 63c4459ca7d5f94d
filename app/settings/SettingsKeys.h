// The keys of the settings file: the table of value settings (each declared once with its key,
// where it lives, its default and its range), the menu marks it keeps, and the order of every key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "SettingsBlock.h"

class TForm1;

// A value the window keeps elsewhere than in a field of its settings block: an external
// application's string (an element of a field), its bounds, a panel's size, the file list's folder.
struct TTextAccess {
    std::string (*Get)(const TForm1&);
    void (*Set)(TForm1&, const std::string&);
};
struct TIntAccess {
    int32_t (*Get)(const TForm1&);
    void (*Set)(TForm1&, int32_t);
};

// Where a row's value lives: a field of the window's settings block, or a value the window keeps
// itself. The alternative is also how it is read and written (a Boolean as 1 or 0, a number as
// signed decimal, an unsigned 16-bit number taken modulo 65536, a string as it is).
using TSettingField = std::variant<bool TSettingsBlock::*, int32_t TSettingsBlock::*, uint16_t TSettingsBlock::*,
                                   std::string TSettingsBlock::*, TTextAccess, TIntAccess>;

// What a row needs beyond "reset to the default, load as stored, save as it is".
enum class TSettingRule : uint8_t {
    Plain,
    Clamped,       // a load keeps it in [Minimum, Maximum]: it sizes something
    Folder,        // a load adds the trailing separator to a folder that is not empty
    ListedFolder,  // reset: the start folder; load: the stored folder when it exists, the root otherwise
    ScreenWidth,   // reset: the primary screen's width plus Default; a load keeps it in range
    ScreenHeight,  // the same with the screen's height
    LoadQuality,   // reset and load go through the load-quality cycle, which shows it in the menu
};

constexpr int32_t NoMinimum = std::numeric_limits<int32_t>::min();
constexpr int32_t NoMaximum = std::numeric_limits<int32_t>::max();

// One value setting. Minimum and Maximum are the range the Options dialog offers; a load holds a
// stored value to them only where the rule says so (a value outside the dialog's range otherwise
// stays until the dialog closes, which moves it to the nearest end).
struct TSettingRow {
    const char* Section;
    const char* Key;
    TSettingField Field;
    int32_t Default = 0;
    const char* DefaultText = "";
    int32_t Minimum = NoMinimum;
    int32_t Maximum = NoMaximum;
    TSettingRule Rule = TSettingRule::Plain;
};

// The value settings in file order (the menu marks stand between the colours and the folders).
std::span<const TSettingRow> SettingRows();

// The row of a key; the row of a field. Both raise std::out_of_range for one that has none.
const TSettingRow& SettingRow(const std::string& Section, const std::string& Key);
template <class T> const TSettingRow& SettingRow(T TSettingsBlock::*Field)
{
    for (const TSettingRow& r : SettingRows())
        if (const auto* f = std::get_if<T TSettingsBlock::*>(&r.Field); f && *f == Field)
            return r;
    throw std::out_of_range("no settings row for this field");
}

// One check mark kept in the file: its section, key, the menu item it belongs to (the key's case may
// differ), whether it is a radio item (mark only) or a toggle (applied through its click), and the
// state after a reset.
struct TMenuSettingKey {
    const char* Section;
    const char* Key;
    const char* Item;
    bool Radio;
    bool Default;
};

extern const TMenuSettingKey MenuSettingKeys[];
extern const size_t MenuSettingKeyCount;

// Every (section, key) of the file in the order it is written.
std::vector<std::pair<std::string, std::string>> SettingsKeyOrder();
