// The pure rules of the image and save commands: the sepia tone, the letter-boxing frame of "Resize
// to Thumbnail", and the kind and name a save uses.
#pragma once

#include <cstdint>
#include <string>

#include "Raster32.h"
#include "pixtaJPegExif.h"

// The sepia tone over a greyscale bitmap: red gains twice the depth, green the depth, each capped at
// 255, the sums taken modulo 65536 as the 16-bit depth setting gives them; blue and alpha stay.
void ApplySepiaTone(TBitmap32& Bitmap, uint16_t Depth);

// Where a Width x Height picture lies when letter-boxed into a square frame of FrameSize: the full
// frame for a square picture, the full height and a centred truncated width for a portrait, the
// full width and a centred truncated height for a landscape.
TRect FramePictureRect(int Width, int Height, int FrameSize);
// Letter-boxes Source into a square frame of Width (the height is ignored when it differs) filled
// with FillColor, and assigns the frame to Dest, which may be Source itself. Nothing when disabled.
void LetterboxIntoFrame(bool Enabled, int Width, int Height, TColor32 FillColor, TStretchFilter Filter,
                        TBitmap32& Source, TBitmap32& Dest);

// What a JPEG save does with the embedded thumbnails of the kept EXIF segments.
enum TSavedThumbnails : uint8_t { stKeep, stRenew, stRemove };
// Makes the kept segments of a JPEG describe the picture a save writes from Pixels: every EXIF
// segment's stored picture size becomes Pixels' size, and its thumbnail is kept, made anew from
// Pixels, or removed (a thumbnail that cannot be made anew is removed too). Unless the thumbnails
// are kept (the pixels are those read), every other picture the segments carry goes
// (RemoveEmbeddedPreviews), and so does everything after the end with its names
// (RemoveAllAfterEnd); with them kept, only a picture after the end goes (RemovePicturesAfterEnd),
// and what else followed the end is written after the new one when Segments hold the scan data.
void DescribeSavedPixels(tJPegStructure& Segments, const TBitmap32& Pixels, TSavedThumbnails Thumbnails);

// The kind a save writes for this file name, by its extension (case ignored); an unlisted or
// missing extension keeps CurrentKind.
uint8_t SaveKindOfFileName(const std::string& FileName, uint8_t CurrentKind);
// The file name a save proposes: with auto-rename "batch_" is put in front.
std::string SaveTargetName(const std::string& FileName, bool AutoRename);
