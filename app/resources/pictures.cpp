#include "pictures.h"

#include "picture_pixels.h"

#include <QImage>

#include <cstring>

namespace kpw {

namespace {

// The picture made from the given PNG; the pixels stay in the program's read-only data, and
// QPixmap takes its own copy.
QPixmap picture(const char* file) {
    for (const pixels::Picture& p : pixels::all)
        if (std::strcmp(p.file, file) == 0)
            return QPixmap::fromImage(QImage(p.argb, p.width, p.height, p.width * 4,
                                             QImage::Format_ARGB32_Premultiplied));
    return {};
}

} // namespace

QPixmap appIconPicture() {
    return picture("icon.png");
}

QPixmap logoPicture() {
    return picture("logo.png");
}

QPixmap bellGlyph() {
    return picture("bell.png");
}

QPixmap chartGlyph() {
    return picture("chart.png");
}

QPixmap alarmPicture() {
    return picture("alarm.png");
}

QPixmap lampPicture() {
    return picture("lamp.png");
}

QPixmap aboutPicture() {
    return picture("about.png");
}

} // namespace kpw
