// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58-pictures: draws the program's pictures once into the PNGs that the program loads as Qt
// resources, and the logo mark into the installed icons (hicolor PNGs and the scalable SVG), so
// that the window icon and the installed icon are one picture. Run it after changing the
// drawing code and commit what it writes (the build target kpw58_update_pictures does both
// directories of the source tree):
//     kpw58-pictures RESOURCES_DIR ICONS_DIR
#include "picture_drawing.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <array>
#include <cstdio>
#include <utility>

namespace {

using namespace kpw::drawing;

constexpr std::array InstalledIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};
const QString IconName = QStringLiteral("com.example.kpw58");

bool save(const QPixmap& picture, const QString& path) {
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Drawing needs no screen, only the fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RESOURCES_DIR ICONS_DIR\n", argv[0]);
        return 2;
    }
    const QDir resources(QString::fromLocal8Bit(argv[1]));
    const QDir icons(QString::fromLocal8Bit(argv[2]));

    const std::pair<const char*, QPixmap> pictures[] = {
        {"icon.png", drawAppIcon()},     {"logo.png", drawLogo()},   {"bell.png", drawBellGlyph()},
        {"chart.png", drawChartGlyph()}, {"alarm.png", drawAlarm()}, {"lamp.png", drawLamp()},
        {"about.png", drawAbout()},
    };
    bool ok = true;
    for (const auto& [name, picture] : pictures)
        ok = save(picture, resources.filePath(QString::fromLatin1(name))) && ok;
    for (int size : InstalledIconSizes)
        ok = save(drawAppIcon(size),
                  icons.filePath(IconName + QStringLiteral("-%1.png").arg(size))) &&
             ok;

    QFile svg(icons.filePath(IconName + QStringLiteral(".svg")));
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) || svg.write(markSvg()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    std::printf("%s\n", qPrintable(svg.fileName()));
    return ok ? 0 : 1;
}
