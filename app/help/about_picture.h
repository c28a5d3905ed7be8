#pragma once

#include <QPixmap>

namespace kpw {

inline constexpr int AboutPictureWidth = 334;
inline constexpr int AboutPictureHeight = 195;

// The About window's picture: the maker's name, postal address and telephone number, drawn at
// 334 x 195. The window shows only its top-left 312 x 153, so everything that matters is there.
QPixmap DrawAboutPicture();

} // namespace kpw
