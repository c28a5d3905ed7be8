// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// History files written the way the monitor writes them (its own record text and header), with
// temperatures that move through the day: for the chart's tests, benchmark and screenshot.

#include "field.h"
#include "history.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QString>

#include <cmath>
#include <functional>

namespace kpw::sample {

inline constexpr double Pi = 3.14159265358979;

// One controller reading: the thirty field texts in ChannelFields order per channel.
struct Reading {
    QString tl[5], th[5], measured[5], mode[5], kind[5], relay[5];
};

// Three-character temperature texts as the controller sends them ("025", "-05").
inline QString degrees(int value) {
    if (value < 0) return u'-' + QString::number(-value).rightJustified(2, u'0');
    return QString::number(value).rightJustified(3, u'0');
}

// A cold room, an office that overheats in the afternoon, a store, a freezer sensor that fails
// for an hour and a dew-watched corridor; minute is minutes since the start.
inline Reading dayReading(qint64 minute) {
    const double day = std::fmod(double(minute), 1440.0) / 1440.0;
    const double swing = std::sin(2 * Pi * (day - 0.35));
    const double wobble = std::sin(double(minute) / 17.0);
    Reading r;
    const int tl[5] = {2, 18, 12, 8, 15};
    const int th[5] = {8, 25, 20, 14, 24};
    const int measured[5] = {
        int(std::lround(4 + 1.5 * swing + 0.6 * wobble)),
        int(std::lround(22.5 + 4.5 * swing + 0.5 * wobble)), int(std::lround(16 + 1.5 * swing)),
        int(std::lround(11 + 1.2 * wobble)), int(std::lround(19 + 2.5 * swing - 0.5 * wobble))};
    for (int k = 0; k < 5; ++k) {
        r.tl[k] = degrees(tl[k]);
        r.th[k] = degrees(th[k]);
        r.measured[k] = degrees(measured[k]);
        r.mode[k] = k == 4 ? QStringLiteral("9") : QStringLiteral("5");
        r.kind[k] = QStringLiteral("Pt100");
        r.relay[k] = measured[k] > th[k] ? QStringLiteral("WL ") : QStringLiteral("WYL");
    }
    const qint64 inDay = minute % 1440;
    if (inDay >= 200 && inDay < 260) r.measured[3] = QStringLiteral("---");
    return r;
}

// The record line (with CR LF) of a reading taken at the given local time.
inline QByteArray recordLine(const QDateTime& at, const Reading& r, const QLocale& locale) {
    ChannelFields f;
    for (int k = 0; k < 5; ++k) {
        f.etd[k].text = r.tl[k];
        f.etg[k].text = r.th[k];
        f.eot[k].text = r.measured[k];
        f.etp[k].text = r.mode[k];
        f.ercz[k].text = r.kind[k];
        f.esp[k].text = r.relay[k];
    }
    ClockReading reading{at, at.time()};
    return temperatureRecordText(reading, f, locale).toUtf8() + "\r\n";
}

inline QByteArray headerLine() {
    return temperatureLogHeader().toUtf8() + "\r\n";
}

inline QByteArray alarmLine(const QDateTime& at, const QString& message, const QLocale& locale) {
    return ('(' + dateText(at.date(), locale) + ")(" + timeText(at.time(), locale) + ')' + message)
               .toUtf8() +
           "\r\n";
}

// Writes count one-minute records from start into dir's two history files, leaving out the
// minutes that skip() names (the link was down): an alarm line for every channel over its
// threshold and a lost link at the start of every outage. Returns false when a file cannot be
// written.
inline bool writeSampleFiles(const QString& dir, const QDateTime& start, qint64 count,
                             const QLocale& locale, const std::function<bool(qint64)>& skip = {}) {
    QFile log(dir + u'/' + QLatin1String(TemperatureLogName));
    QFile alarms(dir + u'/' + QLatin1String(AlarmLogName));
    if (!log.open(QIODevice::WriteOnly) || !alarms.open(QIODevice::WriteOnly)) return false;
    QByteArray text = headerLine();
    QByteArray alarmText;
    bool down = false;
    for (qint64 m = 0; m < count; ++m) {
        const QDateTime at = start.addSecs(60 * m);
        if (skip && skip(m)) {
            if (!down)
                alarmText += alarmLine(at, QStringLiteral("Utracono połączenie #1#"), locale);
            down = true;
            continue;
        }
        down = false;
        const Reading r = dayReading(m);
        for (int k = 0; k < 5; ++k)
            if (r.relay[k] == QStringLiteral("WL ") && k != 4 && m % 30 == 0)
                alarmText += alarmLine(
                    at, QStringLiteral("Przekroczona Temperatura - K%1").arg(k + 1), locale);
        text += recordLine(at, r, locale);
        if (text.size() > (8 << 20)) {
            if (log.write(text) != text.size()) return false;
            text.clear();
        }
    }
    return log.write(text) == text.size() && alarms.write(alarmText) == alarmText.size();
}

} // namespace kpw::sample
