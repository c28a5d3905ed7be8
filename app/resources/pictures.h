// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>

namespace kpw {

inline constexpr int GlyphSize = 20;

// The windows' pictures, built into the program as Qt resources (app/resources). kpw58-pictures
// (tools/pictures) drew them once; we have no maker's artwork, only these sizes.
QPixmap appIconPicture(); // 32 x 32 logo mark, also the installed icon
QPixmap logoPicture();    // 174 x 37 logo and name
QPixmap bellGlyph();      // 20 x 20 white bell on red
QPixmap chartGlyph();     // 20 x 20 white line chart on red
QPixmap alarmPicture();   // 30 x 30 white exclamation mark on a red square
QPixmap lampPicture();    // 22 x 22 round green lamp, transparent around it
// 334 x 195: the maker's name, postal address and telephone number. The About window shows only
// its top-left 312 x 153, so everything that matters is there.
QPixmap aboutPicture();

} // namespace kpw
