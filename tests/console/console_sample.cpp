// Writes DAYS days of one-minute history files that end now into a folder, the way the
// monitor writes them, with an hour's outage every ten days: a controller's past for the web
// console's tests, screenshots and benchmark.
//   kpw58-console-sample DIR DAYS
#include "sample_log.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool ok = false;
    const int days = args.size() > 2 ? args[2].toInt(&ok) : 0;
    if (!ok || days < 1 || days > 3660) {
        std::fputs("Użycie: kpw58-console-sample KATALOG DNI (1-3660)\n", stderr);
        return 2;
    }
    constexpr qint64 MinutesPerDay = 24 * 60;
    constexpr qint64 OutageEvery = 10 * MinutesPerDay;
    constexpr qint64 OutageMinutes = 60;
    const qint64 count = days * MinutesPerDay;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-60 * count);
    return kpw::sample::writeSampleFiles(
               args[1], QDateTime(start.date(), QTime(start.time().hour(), start.time().minute())),
               count, QLocale::system(),
               [](qint64 m) { return m % OutageEvery >= OutageEvery - OutageMinutes; })
               ? 0
               : 1;
}
