// The keys of the settings file: the menu marks it keeps and the order of every key in the file.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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

// The five external applications after a reset (and after "&Reset" on the Options dialog's page).
struct TExternalApplicationDefault {
    const char* Name;
    const char* File;
    const char* Param;
};
extern const TExternalApplicationDefault ExternalApplicationDefaults[5];
extern const size_t MenuSettingKeyCount;

// Every (section, key) of the file in the order it is written.
std::vector<std::pair<std::string, std::string>> SettingsKeyOrder();
