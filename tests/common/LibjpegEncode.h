// JPEG streams written by libjpeg itself with settings the program's own encoder never uses (other
// sampling factors, colour spaces, four components): files other writers make.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

// Width x Height pixels of Components samples each, given in colour space In: Setup adjusts the
// settings after libjpeg's defaults (quality 95), FillRow writes the samples of one row.
inline std::vector<uint8_t> EncodeWithLibjpeg(int Width, int Height, int Components, J_COLOR_SPACE In,
                                              const std::function<void(jpeg_compress_struct&)>& Setup,
                                              const std::function<void(int Row, uint8_t* Samples)>& FillRow)
{
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = static_cast<JDIMENSION>(Width);
    c.image_height = static_cast<JDIMENSION>(Height);
    c.input_components = Components;
    c.in_color_space = In;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (Setup)
        Setup(c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(Width) * static_cast<size_t>(Components));
    while (c.next_scanline < c.image_height) {
        FillRow(static_cast<int>(c.next_scanline), row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buf, buf + size);
    std::free(buf);
    return out;
}
