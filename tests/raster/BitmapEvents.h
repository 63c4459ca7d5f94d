// A recorder of a bitmap's notifications for tests that check what a change announces.
#pragma once

#include <string>
#include <vector>

#include "Raster32.h"

// Every notification of a bitmap, in order: "A" + rectangle, "C", "R"; handle changes are counted.
// Detaches itself when it goes, as a bitmap announces its own destruction through OnResize.
struct TBitmapEvents {
    std::vector<std::string> Log;
    TBitmap32* Bitmap = nullptr;
    int Handles = 0;
    TBitmapEvents() = default;
    TBitmapEvents(const TBitmapEvents&) = delete;
    TBitmapEvents& operator=(const TBitmapEvents&) = delete;
    ~TBitmapEvents()
    {
        if (Bitmap) {
            Bitmap->OnAreaChanged = nullptr;
            Bitmap->OnChange = nullptr;
            Bitmap->OnResize = nullptr;
            Bitmap->OnHandleChanged = nullptr;
        }
    }
    void Attach(TBitmap32& B)
    {
        Bitmap = &B;
        B.OnAreaChanged = [this](TObject*, const TRect& R) {
            Log.push_back("A" + std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) +
                          "," + std::to_string(R.Bottom));
        };
        B.OnChange = [this](TObject*) { Log.push_back("C"); };
        B.OnResize = [this](TObject*) { Log.push_back("R"); };
        B.OnHandleChanged = [this](TObject*) { ++Handles; };
    }
};
