#pragma once

#include <span>

namespace kpw::pixels {

// One picture's pixels: premultiplied ARGB32 rows of width * 4 bytes, as QImage keeps them.
struct Picture {
    const char* file; // the PNG it was made from, e.g. "logo.png"
    int width;
    int height;
    const unsigned char* argb;
};

// Every picture, made at build time from the committed PNG files.
extern const std::span<const Picture> all;

} // namespace kpw::pixels
