// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A desk on a database of its own in a temporary folder, with a clock the test moves.

#include "alarm_desk.h"
#include "desk_database.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

namespace kpw::test {

// The returned function captures this, so the clock must stay where it is for as long as a desk or
// other user calls it. Moving now is seen at the next call.
struct DeskClock {
    QDateTime now = QDateTime(QDate(2027, 1, 4), QTime(3, 0), Qt::UTC);
    AlarmDesk::Clock function() {
        return [this] { return now; };
    }
};

// One channel's reading as the window would judge it: red above TH.
inline DeskChannel channelReading(double measured, double high = 30, double low = 0) {
    // The limit itself is not over: 30 against a TH of 30 gives false, 31 gives true. Limit texts
    // drop the fraction and are padded to three places, so 30 becomes "030" and 0 becomes "000".
    DeskChannel c;
    c.measured = measured;
    c.high = high;
    c.low = low;
    c.measuredText = QString::number(measured);
    c.highText = QStringLiteral("%1").arg(int(high), 3, 10, QLatin1Char('0'));
    c.lowText = QStringLiteral("%1").arg(int(low), 3, 10, QLatin1Char('0'));
    c.overTemperature = measured > high;
    return c;
}

inline DeskReading readingWith(double k1, double high = 30) {
    DeskReading r;
    // K2 to K5 stay at 20 under a limit of 30, so only K1 can be over temperature.
    for (int i = 0; i < DeskChannelCount; ++i)
        r.channels[size_t(i)] = channelReading(20, 30);
    r.channels[0] = channelReading(k1, high);
    return r;
}

// Member order matters: the desk uses the database and the clock, and being declared after both it
// is destroyed before them.
struct DeskRig {
    QTemporaryDir dir;
    DeskClock clock;
    std::unique_ptr<DeskDatabase> db;
    std::unique_ptr<AlarmDesk> desk;
    QList<DeskControllerConfig> configs;

    explicit DeskRig(QList<DeskControllerConfig> controllers) : configs(std::move(controllers)) {
        open();
    }
    QString path() const { return dir.filePath(QStringLiteral("desk.sqlite")); }
    void open() {
        // The old desk goes first because it still refers to the database replaced on the next
        // line. A second open() acts as a program restart: same file, same configuration, and the
        // clock keeps its time.
        desk.reset();
        db = std::make_unique<DeskDatabase>();
        if (!db->open(path())) qFatal("%s", qPrintable(db->errorText()));
        desk = std::make_unique<AlarmDesk>(*db, clock.function());
        desk->configure(configs);
    }
    // The listed alarm of one condition, or null when it is normal.
    const DeskAlarm* find(const QString& controller, int channel, DeskAlarmKind kind) const {
        for (const DeskAlarm& a : desk->alarms())
            if (a.controller == controller && a.channel == channel && a.kind == kind)
                return desk->alarm(a.id);
        return nullptr;
    }
    // Time jumps in one step and the desk is evaluated once, at the end of it, with no new frame.
    void advance(qint64 seconds) {
        clock.now = clock.now.addSecs(seconds);
        desk->evaluate();
    }
};

inline DeskControllerConfig controllerConfig(const QString& name, int delayMinutes = 0,
                                             double hysteresis = 0) {
    DeskControllerConfig c;
    c.name = name;
    c.pollSeconds = 60;
    c.delayMinutes = delayMinutes;
    c.hysteresisC = hysteresis;
    return c;
}

} // namespace kpw::test
