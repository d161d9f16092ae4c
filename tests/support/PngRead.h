// Reads a PNG picture back for the tests that look at what the program or a browser drew.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// A PNG file's red, green, blue, alpha pixels, top row first; empty when it cannot be read.
inline std::vector<uint8_t> ReadPngRgba(const std::string &file, int32_t *width, int32_t *height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> rgba;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0)
        return rgba;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0)
    {
        png_image_free(&image);
        return {};
    }
    *width = static_cast<int32_t>(image.width);
    *height = static_cast<int32_t>(image.height);
    return rgba;
}
