// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a day of one-minute history files into a directory, the way the monitor writes them,
// with a forty-minute outage in the afternoon: the data of the chart's screenshot.
//   kpw58-chart-sample DIR [YYYY-MM-DD]
#include "sample_log.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fputs("Użycie: kpw58-chart-sample KATALOG [RRRR-MM-DD]\n", stderr);
        return 2;
    }
    const QDate day = args.size() > 2 ? QDate::fromString(args[2], Qt::ISODate)
                                      : QDate::currentDate().addDays(-1);
    constexpr qint64 OutageFrom = 14 * 60 + 10;
    constexpr qint64 OutageTo = OutageFrom + 40;
    const bool ok = kpw::sample::writeSampleFiles(
        args[1], QDateTime(day, QTime(0, 0)), 24 * 60, QLocale::system(),
        [](qint64 m) { return m >= OutageFrom && m < OutageTo; });
    return ok ? 0 : 1;
}
