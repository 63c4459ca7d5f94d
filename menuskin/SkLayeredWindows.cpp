// The start-up lookup of the layered-window function.
#include "SkLayeredWindows.h"

#include "Menus.h"

TSetLayeredWindowAttributes SkSetLayeredWindowAttributes = nullptr;

namespace {
bool Available = false;
}

void InitSkLayeredWindows(bool Offered)
{
    // Available is set from the pointer in the same call, so after each lookup the two agree.
    SkSetLayeredWindowAttributes = Offered ? &SetLayeredWindowAttributes : nullptr;
    Available = SkSetLayeredWindowAttributes != nullptr;
}

bool LayeredWindowsAvailable() { return Available; }
