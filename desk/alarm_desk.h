// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audit_trail.h"
#include "desk_database.h"
#include "desk_types.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

namespace kpw {

// How often the desk looks at the clock for delays, stale readings, lost links and the end of
// a shelving.
inline constexpr int DeskEvaluateIntervalMs = 1000;
// No frame for this many polling periods: the readings are stale.
inline constexpr int StalePeriods = 3;
// The longest shelving: a week.
inline constexpr int MaxShelveMinutes = 7 * 24 * 60;

// What the desk knows of one controller now.
struct DeskController {
    DeskControllerConfig config;
    bool linkUp = false;
    QDateTime watchedSince;
    QDateTime linkDownSince; // valid while the link is down
    QDateTime lastFrameAt;
    std::optional<DeskReading> last;
    bool stale = false;
};

// The site's alarm desk: an alarm per condition of each controller (over-temperature per
// channel, dew, link lost, stale readings) through its states, with a delay before a condition
// alarms and a deadband before an over-temperature clears. Every transition, acknowledgement
// and shelving is written to the database with its audit row in one transaction, so the state
// survives restarts and reloads.
class AlarmDesk final : public QObject {
    Q_OBJECT
  public:
    using Clock = std::function<QDateTime()>;
    enum class Outcome { Done, NotFound, WrongState, BadInput, StorageFailed };

    // The database must be open; the listed alarms are read from it.
    AlarmDesk(DeskDatabase& db, Clock clock = &QDateTime::currentDateTimeUtc,
              QObject* parent = nullptr);

    // The controllers to watch. Alarms of a controller no longer configured end. summary, when
    // given, is audited as a configuration reload.
    void configure(const QList<DeskControllerConfig>& controllers, const QString& summary = {});
    void frameAccepted(const QString& controller, const DeskReading& reading);
    void linkChanged(const QString& controller, bool up);
    // Delays, stale readings, lost links and shelvings that end; a timer calls it every second.
    void evaluate();

    Outcome acknowledge(qint64 id, const QString& user, const QString& comment);
    Outcome shelve(qint64 id, const QString& user, int minutes, const QString& comment);

    // The listed alarms (every state but normal), oldest first.
    QList<DeskAlarm> alarms() const;
    const DeskAlarm* alarm(qint64 id) const;
    const std::map<QString, DeskController>& controllers() const { return controllers_; }
    AlarmContext context(const DeskAlarm& alarm) const;
    AuditTrail& audit() { return audit_; }
    DeskDatabase& database() { return db_; }
    QDateTime now() const { return clock_(); }
    // The last storage problem, for the service's log.
    QString errorText() const { return db_.errorText(); }

  Q_SIGNALS:
    // Something that a list of alarms or controllers shows has changed.
    void changed();
    // One controller's reading or link changed.
    void controllerChanged(const QString& controller);
    // An alarm's state changed (to normal as well).
    void alarmChanged(const kpw::DeskAlarm& alarm, kpw::AlarmState previous);
    // An alarm was acknowledged or shelved by a person.
    void alarmHandled(const kpw::DeskAlarm& alarm, const QString& user, const QString& comment);
    // Storage failed; the desk goes on in memory.
    void storageFailed(const QString& message);

  private:
    struct Condition {
        bool raw = false;       // the condition holds in the latest frame or at this moment
        QDateTime pendingSince; // since when it holds, while it waits out its delay
    };
    // The conditions of one controller: K1..K5 over-temperature, dew, link lost, stale.
    static constexpr int ConditionSlots = DeskChannelCount + 3;
    struct ControllerState {
        std::array<Condition, ConditionSlots> conditions;
        std::array<qint64, ConditionSlots> listed{}; // the listed alarm's id, or 0
        std::array<QPair<QString, QString>, DeskChannelCount> thresholds; // TL, TH seen last
        std::array<bool, DeskChannelCount> thresholdsKnown{};
    };
    static int slotOf(int channel, DeskAlarmKind kind);

    void loadAlarms();
    void loadThresholds();
    void auditThresholds(const QString& controller, ControllerState& state,
                         const DeskReading& reading);
    void updateCondition(const DeskController& c, ControllerState& state, int channel,
                         DeskAlarmKind kind, bool raw, const QDateTime& now);
    void updateTimeConditions(DeskController& c, ControllerState& state, const QDateTime& now);
    void endShelvings(const QDateTime& now);
    // Writes the alarm and its audit row together; the alarm in memory changes only then.
    bool store(DeskAlarm next, AlarmState previous, const QString& user, const QString& action,
               const QString& comment);

    DeskDatabase& db_;
    Clock clock_;
    AuditTrail audit_;
    std::map<QString, DeskController> controllers_;
    std::map<QString, ControllerState> states_; // by controller, beside controllers_
    std::map<qint64, DeskAlarm> alarms_;        // listed, by id
    QTimer evaluateTimer_;
};

} // namespace kpw
