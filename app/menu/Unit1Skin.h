// The main window's owner-drawn main menu as its description configures it.
#pragma once

#include "SkinMenus.h"

// The main menu component MainMenu1, owned by Owner: standard look, captioned gradient separators that
// show each separator's hint, no side bar, pictures from the window's image list.
TSkBarMainMenu* CreateMainMenu1(TComponent* Owner);
