// A home of its own for each test program, so that a test run leaves the user's home as it was.
#pragma once

// Makes a fresh folder in the temporary folder, removed when the process ends, and points HOME and
// the XDG folders of configuration, cache, data and state into it: what Qt (the file dialogs'
// history), fontconfig, the window manager and the desktop's tools keep for a user lands there,
// also from the programs the tests start, which inherit it. Called first thing in main, before
// anything reads them; the runtime folder is PrepareTestRuntimeDir's.
void PrepareTestHome();
