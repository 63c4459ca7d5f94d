// Field types and tag numbers of TIFF image file directories. An EXIF segment holds the same directories, so the
// TIFF reader, the EXIF reader and patchers and the application all spell a tag by these names.
// The EXIF reader's table of tag names knows many more; only the tags that are looked for or
// written are here.
#pragma once

#include <cstdint>

// Field types of a directory entry.
enum : uint16_t {
    ttByte = 1,
    ttAscii = 2,
    ttShort = 3,
    ttLong = 4,
    ttRational = 5,
    ttSByte = 6,
    ttUndefined = 7,
    ttSShort = 8,
    ttSLong = 9,
    ttSRational = 10,
    ttFloat = 11,
    ttDouble = 12,
    ttIfd = 13,
};

enum : uint16_t {
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometricInterpretation = 262,
    tagDocumentName = 269,
    tagImageDescription = 270,
    tagMake = 271,
    tagModel = 272,
    tagStripOffsets = 273,
    tagOrientation = 274,  // 0x0112
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagXResolution = 282,
    tagYResolution = 283,
    tagPlanarConfiguration = 284,
    tagResolutionUnit = 296,
    tagSoftware = 305,
    tagDateTime = 306,
    tagArtist = 315,
    tagColorMap = 320,
    tagTileWidth = 322,
    tagTileLength = 323,
    tagTileOffsets = 324,
    tagTileByteCounts = 325,
    tagSubIfds = 330,  // 0x014A: the offsets of further IFDs (a TIFF's reduced pictures)
    tagExtraSamples = 338,
    tagThumbnailOffset = 513,  // JPEGInterchangeFormat: where IFD1's JPEG thumbnail starts
    tagThumbnailLength = 514,  // JPEGInterchangeFormatLength
    tagBatteryLevel = 33423,
    tagCopyright = 33432,
    tagExposureTime = 33434,
    tagFNumber = 33437,
    tagExifOffset = 34665,
    tagExposureProgram = 34850,
    tagGpsInfo = 34853,
    tagISOSpeedRatings = 34855,
    tagSelfTimerMode = 34859,
    tagExifVersion = 36864,
    tagDateTimeOriginal = 36867,
    tagDateTimeDigitized = 36868,
    tagBrightnessValue = 37379,
    tagExposureBiasValue = 37380,
    tagMaxApertureValue = 37381,
    tagSubjectDistance = 37382,
    tagMeteringMode = 37383,
    tagLightSource = 37384,
    tagFlash = 37385,
    tagFocalLength = 37386,
    tagMakerNote = 37500,
    tagUserComment = 37510,
    tagPixelXDimension = 40962,  // the picture's size in the EXIF sub-IFD
    tagPixelYDimension = 40963,
    tagInteropOffset = 40965,
    tagExposureMode = 41986,
    tagWhiteBalance = 41987,
    tagFocalLengthIn35mmFilm = 41989,
};
