// The main window's description as data: the rows of the main menu and of the tool bar buttons.
#pragma once

#include <cstddef>

class TForm1;
class TObject;

enum TMenuFlag : unsigned {
    mfDisabled = 1u << 0,
    mfHidden = 1u << 1,
    mfChecked = 1u << 2,  // marked in the description
    mfRadio = 1u << 3,
    mfToggle = 1u << 4,   // an option whose click flips its own mark
    mfSubmenu = 1u << 5,  // opens a drop-down (filled at run time where it has no rows)
};

using TFormHandler = void (TForm1::*)(TObject* Sender);

// One menu item. Parent "MainMenu1" puts it on the menu bar; a Caption of "-" makes a separator
// whose Hint is its section caption. HandlerName is the description's handler; Handler is bound
// once the command exists (items without one keep the option behaviour: a toggle flips its mark,
// a radio item marks itself).
struct TMenuRow {
    const char* Name;
    const char* Parent;
    const char* Caption;
    const char* ShortCut;
    unsigned Flags;
    int GroupIndex;
    const char* Hint;
    const char* HandlerName;
    TFormHandler Handler;
};

extern const TMenuRow MenuTable[];
extern const size_t MenuTableSize;

// The tool buttons under the file list: each clicks one menu item.
struct TToolButtonRow {
    const char* Name;
    int Left;
    int ImageIndex;
    const char* ItemName;
};

extern const TToolButtonRow ToolButtonTable[];
extern const size_t ToolButtonTableSize;
