// The texts of the information field and the three status bars, the number formatting they share,
// and the placement of the miniature inset: pure functions of the facts the main window gathers.
#pragma once

#include <cstdint>
#include <string>

#include "Types.h"
#include "pixtaJPegExif.h"

// The platform's general real-number text: up to 15 significant digits, no trailing zeros, fixed
// notation from 0.00001 up to 15 integer digits, else "1.5E20" / "1E-7".
std::string FloatToStrGeneral(double Value, char DecimalSeparator = '.');
// Multiplied by 1000, rounded half to even, divided by 1000.
double RoundTo3(double Value);

// "Max.Quality", "Med.Quality", "Low.Quality" for 0, 1, 2, else "???.Quality".
std::string DecodeQualityWord(int Quality);
// "1/250 Sec", "2.5 Sec", "2'30"" ; empty when the time is 0 or not a number.
std::string ExposureTimeText(double Seconds, char DecimalSeparator = '.');
// The word of an EXIF orientation 1..8; empty for any other value.
std::string OrientationText(int Orientation);

// What the information field shows, gathered from the current image record, its file and EXIF data.
struct TImageInfoFacts {
    bool HasImage = false;  // the view has a bitmap that is not empty
    bool Modified = false;
    std::string FileName;
    int DecodeQuality = 0;
    std::string FileDate;   // empty when the file is gone
    int64_t FileSize = 0;   // 0 when the file is gone
    int Width = 0;
    int Height = 0;
    // JPEG structure
    bool JpegValid = false;
    bool HasAPP1 = false;
    bool HasAPP13 = false;
    bool HasCOM = false;
    bool HasComment = false;  // the comment segments held text
    std::string Comment;
    tExifResultData Exif;  // the values of the current image record
};

// The whole text of the information field, lines ended by CR LF.
std::string BuildImageInfoText(const TImageInfoFacts& Facts, char DecimalSeparator = '.');

// The image status bar.
struct TImageStatusFacts {
    bool HasView = true;
    int ListIndex = -1;
    int ListCount = 0;
    int DecodeQuality = 0;
    bool FileExists = false;
    int64_t FileSize = 0;
    bool HasBitmap = true;
    int Width = 0;
    int Height = 0;
    bool OverExposureShown = false;
    bool UnderExposureShown = false;
    // The file's data was cut off or corrupt: the picture holds only what could be decoded.
    bool Damaged = false;
    std::string FileName;
};
std::string ImageStatusText(const TImageStatusFacts& Facts, char DecimalSeparator = '.');

// The selection status bar: "Crop: 200x 100px (1:0.5)(1:2)"; empty without a layer or a mode.
std::string LayerStatusText(bool HasLayer, bool CropMode, bool ZoomMode, float Left, float Top, float Right,
                            float Bottom, char DecimalSeparator = '.');

// How the view shows its bitmap, as far as the scale status bar tells them apart.
enum TScaleShown { ssActualSize, ssStretched, ssFreeScale, ssFit };
// The scale status bar: " 100%", " 110%", " Fit ", "*unknown*".
std::string ScaleStatusText(TScaleShown Mode, float Scale);

// Where the whole image (SourceWidth x SourceHeight) lies in a miniature of Width x Height.
TRect MiniatureRect(int Width, int Height, int SourceWidth, int SourceHeight);
