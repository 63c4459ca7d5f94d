// Rotated copies of a font: the platform's logical-font record filled from a font and an angle, and
// the font handle made from it.
#pragma once

#include <QFont>
#include <cstdint>
#include <memory>

#include "Graphics.h"

// The platform's font keeps no pitch of its own, so the caller names it.
enum TFontPitch { fpDefault, fpVariable, fpFixed };

constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t FIXED_PITCH = 1;
constexpr uint8_t VARIABLE_PITCH = 2;
constexpr int LF_FACESIZE = 32;

// The platform's logical font (LOGFONT).
struct TLogFont {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;  // tenths of a degree, counter-clockwise
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};
};

// A font handle: the logical font and the Qt font that draws it (unrotated; the angle is the
// escapement, applied where the text is drawn).
class TFontHandle {
public:
    explicit TFontHandle(const TLogFont& LogFont);
    const TLogFont& LogFont() const { return FLogFont; }
    const QFont& Font() const { return FFont; }
    // The escapement in degrees, counter-clockwise.
    double Angle() const { return FLogFont.lfEscapement / 10.0; }

private:
    TLogFont FLogFont;
    QFont FFont;
};

// The logical font of a copy of Font turned by Angle degrees counter-clockwise. A face name longer
// than the record holds is cut to its first 31 characters.
TLogFont RotatedLogFont(const TFont& Font, int Angle, TFontPitch Pitch = fpDefault);
// A new font handle for the rotated copy; the caller owns it.
std::unique_ptr<TFontHandle> CreateRotatedFont(const TFont& Font, int Angle, TFontPitch Pitch = fpDefault);
