// The settings block: the main window's value settings in one record, each field named after its
// key in the settings file. The settings table (SettingsKeys.h) declares each field once with its
// key, default and range; ResetSettings gives them their defaults when the window is created.
#pragma once

#include <cstdint>
#include <string>

struct TSettingsBlock {
    bool magnifier_interpolate = false;
    int32_t magnifier_size = 0;
    int32_t magnifier_rotation = 0;
    int32_t magnifier_magnification = 0;
    bool thumbnail_padded = false;
    int32_t thumbnail_width = 0;
    int32_t thumbnail_height = 0;
    int32_t thumbnail_padcolor = 0;
    uint16_t effect_sepia_depth = 0;
    std::string externalapplication_name[5];
    std::string externalapplication_file[5];
    std::string externalapplication_param[5];
    std::string copymoveToFolder;
    int32_t myFontColor_form = 0, myBackColor_form = 0, myFontColor_exifinfo = 0, myBackColor_exifinfo = 0,
            myFontColor_mainimage = 0, myBackColor_mainimage = 0, myFontColor_thumbnails = 0,
            myBackColor_thumbnails = 0, myFontColor_directory = 0, myBackColor_directory = 0,
            myFontColor_memobox = 0, myBackColor_memobox = 0, myFontColor_Histogram = 0,
            myBackColor_Histogram = 0, myFontColor_miniimage = 0, myBackColor_miniimage = 0,
            myBackColor_ContactSheet = 0, myFill_Color_LayerCrop = 0, myFrameColor_LayerCrop = 0,
            myFill_Color_LayerZoom = 0, myFrameColor_LayerZoom = 0, myFill_Color_LayerRest = 0,
            myFrameColor_LayerRest = 0;
    std::string PSpluginDirectory;  // with its trailing "/" when not empty
    int32_t saveJpegQuality = 0;
    int32_t loadJpegQuality = 0;
    int32_t myThumbnailwidth = 0;
    int32_t myMiniImagewidth = 0;
    int32_t histogram_width = 0;
    // Computed from histogram_width, never stored.
    int32_t histogram_height = 0;
    int32_t thumbnailDimension = 0;
};
