// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: writes a month (or any number of days) of a cold room's history files, as the
// monitor writes them, for the report's picture, its benchmark and trying kpw58-raport:
//   kpw58-raport-sample FOLDER [DAYS [FIRST_DAY [DESK.sqlite]]]
// One-minute records; five channels held in range but for a door left open, a defrost that ran
// long and a freezer that got too cold; the link was down for three hours once, and a sensor
// read "---" for an afternoon. With DESK.sqlite, an alarm desk's database in which two of the
// excursions were acknowledged (the table kpw58-raport reads).
#include "sample_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimeZone>

#include <cmath>
#include <cstdio>

using namespace kpw;

namespace {

struct Event {
    int day, fromMinute, toMinute, channel, value;
};
// Departures from the room's usual readings: (day, minutes of the day, channel, reading).
const Event Events[] = {{3, 14 * 60 + 10, 14 * 60 + 52, 0, 11},
                        {11, 23 * 60 + 40, 24 * 60 + 35, 1, 12},
                        {19, 4 * 60, 4 * 60 + 25, 3, -27},
                        {26, 9 * 60, 9 * 60 + 18, 0, 10}};

sample::Reading coldRoom(qint64 minute, int day, int minuteOfDay) {
    sample::Reading r;
    const int tl[5] = {2, 2, 12, -25, 15};
    const int th[5] = {8, 8, 20, -15, 24};
    const double wobble = std::sin(double(minute) / 23.0);
    const double daily = std::sin(2 * sample::Pi * minuteOfDay / 1440.0);
    const int measured[5] = {int(std::lround(4.5 + 1.2 * wobble)),
                             int(std::lround(5 + 1.5 * daily)), int(std::lround(16 + 1.5 * daily)),
                             int(std::lround(-19 + wobble)), int(std::lround(19 + 2 * daily))};
    for (int k = 0; k < 5; ++k) {
        r.tl[k] = sample::degrees(tl[k]);
        r.th[k] = sample::degrees(th[k]);
        r.measured[k] = sample::degrees(measured[k]);
        r.mode[k] = QStringLiteral("5");
        r.kind[k] = QStringLiteral("Pt100");
        r.relay[k] = QStringLiteral("WYL");
    }
    for (const Event& e : Events) {
        const int at = (day - e.day) * 1440 + minuteOfDay;
        if (at >= e.fromMinute && at < e.toMinute) r.measured[e.channel] = sample::degrees(e.value);
    }
    if (day == 15 && minuteOfDay >= 13 * 60 && minuteOfDay < 17 * 60)
        r.measured[2] = QStringLiteral("---");
    return r;
}

// Acknowledgements of the door left open (K1) and the defrost across midnight (K2).
bool writeDesk(const QString& path, const QString& controller, const QDate& first) {
    QFile::remove(path);
    bool ok = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("desk"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        ok = db.open() &&
             q.exec(QStringLiteral("CREATE TABLE acknowledgements (controller TEXT, channel TEXT, "
                                   "raised_at INTEGER, acknowledged_at INTEGER, user_name TEXT, "
                                   "comment TEXT)"));
        const struct {
            const Event& event;
            int afterMinutes;
            const char* user;
            const char* comment;
        } acks[] = {
            {Events[0], 14, "Zofia Żółć",
             "Drzwi otwarte przy dostawie; zamknięte, towar sprawdzony"},
            {Events[1], 9, "Jan Kowalski", "Odszranianie przedłużone; serwis powiadomiony"}};
        for (const auto& a : acks) {
            const QDateTime raised = QDateTime(first.addDays(a.event.day - 1), QTime(0, 0, 7),
                                               QTimeZone::systemTimeZone())
                                         .addSecs(60 * a.event.fromMinute);
            q.prepare(QStringLiteral("INSERT INTO acknowledgements VALUES (?, ?, ?, ?, ?, ?)"));
            q.addBindValue(controller);
            q.addBindValue(QStringLiteral("K%1").arg(a.event.channel + 1));
            q.addBindValue(raised.toSecsSinceEpoch());
            q.addBindValue(raised.toSecsSinceEpoch() + 60 * a.afterMinutes);
            q.addBindValue(QString::fromUtf8(a.user));
            q.addBindValue(QString::fromUtf8(a.comment));
            ok = ok && q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("desk"));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "użycie: kpw58-raport-sample KATALOG [DNI [RRRR-MM-DD]]\n");
        return 2;
    }
    const QString dir = args[1];
    const int days = args.size() > 2 ? args[2].toInt() : 31;
    const QDate first =
        args.size() > 3 ? QDate::fromString(args[3], Qt::ISODate) : QDate(2026, 12, 1);
    QDir().mkpath(dir);
    const QLocale locale(QStringLiteral("pl_PL"));
    QFile log(dir + QStringLiteral("/KPW58_Temperatury.csv"));
    QFile alarms(dir + QStringLiteral("/KPW58_Alarmy.txt"));
    if (!log.open(QIODevice::WriteOnly) || !alarms.open(QIODevice::WriteOnly)) return 1;
    QByteArray text = sample::headerLine();
    QByteArray alarmText;
    const QDateTime start(first, QTime(0, 0, 7), QTimeZone::systemTimeZone());
    const qint64 count = qint64(days) * 1440;
    for (qint64 m = 0; m < count; ++m) {
        const QDateTime at = start.addSecs(60 * m);
        const int day = int(first.daysTo(at.date())) + 1;
        const int minuteOfDay = at.time().hour() * 60 + at.time().minute();
        if (day == 8 && minuteOfDay >= 2 * 60 && minuteOfDay < 5 * 60) {
            if (minuteOfDay == 2 * 60)
                alarmText +=
                    sample::alarmLine(at, QStringLiteral("Utracono połączenie #1#"), locale);
            if (minuteOfDay % 30 == 5)
                alarmText += sample::alarmLine(
                    at, QStringLiteral("Nie można nawiązać połączenia #1#"), locale);
            continue;
        }
        const sample::Reading r = coldRoom(m, day, minuteOfDay);
        for (int k = 0; k < 5; ++k)
            if (r.measured[k].toInt() > r.th[k].toInt() && m % 10 == 0 &&
                r.measured[k] != QStringLiteral("---"))
                alarmText += sample::alarmLine(
                    at, QStringLiteral("Przekroczona Temperatura - K%1").arg(k + 1), locale);
        text += sample::recordLine(at, r, locale);
        if (text.size() > (8 << 20)) {
            if (log.write(text) != text.size()) return 1;
            text.clear();
        }
    }
    if (log.write(text) != text.size() || alarms.write(alarmText) != alarmText.size()) return 1;
    if (args.size() > 4 && !writeDesk(args[4], QFileInfo(dir).fileName(), first)) return 1;
    return 0;
}
