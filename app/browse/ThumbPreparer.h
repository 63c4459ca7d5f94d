// How the thumbnail loader turns one file into its list picture: the file's kind by extension and
// leading bytes (JPEG, PNG, BMP, TIFF in that order); JPEG files only have their frame header read
// and a DCT scale chosen, the others are decoded and reduced to the list's width at once.
#pragma once

#include <string>

#include "ThumbLoaderCore.h"

class TFileThumbPreparer : public TThumbPreparer {
public:
    std::unique_ptr<TThumbItem> Prepare(const std::string& Path, int ListWidth, const TDecodeStop& Stop) override;
};

// The frame size of a JPEG file from its SOF segment, reading no further than that segment (the
// segments before it are skipped, not read). False when the file has no usable frame header.
bool ReadJpegFrameSize(const std::string& Path, int& Width, int& Height);
