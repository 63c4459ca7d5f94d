// Rotated copies of a font.
#include "SkFontUtilities.h"

#include <algorithm>
#include <cstring>

TFontHandle::TFontHandle(const TLogFont& LogFont) : FLogFont(LogFont)
{
    // The platform font maps the face name to one this machine has, and the height to pixels.
    TFont f;
    // The record's name need not end in a NUL, so at most LF_FACESIZE characters are read,
    // stopping at the first NUL.
    f.SetName(std::string(LogFont.lfFaceName, strnlen(LogFont.lfFaceName, LF_FACESIZE)));
    f.SetHeight(LogFont.lfHeight);
    // A weight of 700 or more counts as bold: 700 is bold, 600 is not. Escapement and orientation
    // are not carried into the Qt font.
    f.SetStyle((LogFont.lfWeight >= 700 ? fsBold : 0) | (LogFont.lfItalic ? fsItalic : 0) |
               (LogFont.lfUnderline ? fsUnderline : 0) | (LogFont.lfStrikeOut ? fsStrikeOut : 0));
    FFont = f.ToQFont();
    // Only the low two bits of lfPitchAndFamily hold the pitch; FIXED_PITCH there marks the Qt
    // font fixed-pitch.
    if ((LogFont.lfPitchAndFamily & 3) == FIXED_PITCH)
        FFont.setFixedPitch(true);
}

TLogFont RotatedLogFont(const TFont& Font, int Angle, TFontPitch Pitch)
{
    TLogFont lf;
    lf.lfHeight = Font.Height();
    lf.lfWidth = 0;
    // Escapement is kept in tenths of a degree: 90 becomes 900 and -90 becomes -900.
    lf.lfEscapement = Angle * 10;
    lf.lfOrientation = 0;
    lf.lfWeight = (Font.Style() & fsBold) ? 700 : 400;
    lf.lfItalic = (Font.Style() & fsItalic) ? 1 : 0;
    lf.lfUnderline = (Font.Style() & fsUnderline) ? 1 : 0;
    lf.lfStrikeOut = (Font.Style() & fsStrikeOut) ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = 0;
    lf.lfClipPrecision = 0;
    lf.lfQuality = 0;
    switch (Pitch) {
    case fpVariable: lf.lfPitchAndFamily = VARIABLE_PITCH; break;
    case fpFixed: lf.lfPitchAndFamily = FIXED_PITCH; break;
    default: lf.lfPitchAndFamily = 0; break;
    }
    const std::string& name = Font.Name();
    // At most 31 bytes are copied, so the last byte of the zero-filled array stays NUL and the
    // name is always terminated.
    std::memcpy(lf.lfFaceName, name.data(), std::min<size_t>(name.size(), LF_FACESIZE - 1));
    return lf;
}

std::unique_ptr<TFontHandle> CreateRotatedFont(const TFont& Font, int Angle, TFontPitch Pitch)
{
    return std::make_unique<TFontHandle>(RotatedLogFont(Font, Angle, Pitch));
}
