// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm_desk.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kpw {

namespace {

// Turns controller frames, link changes and clock ticks into alarms, and keeps those alarms in
// step in memory and in the database. frameAccepted(), linkChanged() and evaluate() work out
// whether a condition holds and pass it to updateCondition(), which applies the delay and picks
// the next state. Every change of an alarm, including those from acknowledge(), shelve() and
// configure(), goes through store(), which writes first and updates alarms_ and the listed ids
// after. The constructor restores the listed alarms, but frames and link changes are ignored until
// configure() has named their controller.
constexpr qint64 MsPerMinute = 60'000;
constexpr int DewChannel = DeskChannelCount - 1; // K5

// Reads back what timeText() wrote: an empty column becomes an invalid QDateTime, which the rest
// of the code takes as "not set".
QDateTime timeFrom(const QVariant& v) {
    const QString text = v.toString();
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODateWithMs);
}

QString timeText(const QDateTime& t) {
    return t.isValid() ? utcText(t) : QString();
}

} // namespace

// clock_ is declared before audit_, so it is already set when audit_ takes it; the clock argument
// has been moved from by then. The timer starts before configure() is called, and until then a
// tick can only end shelvings, because controllers_ is still empty.
AlarmDesk::AlarmDesk(DeskDatabase& db, Clock clock, QObject* parent)
    : QObject(parent), db_(db), clock_(std::move(clock)), audit_(db, clock_) {
    loadAlarms();
    loadThresholds();
    evaluateTimer_.setInterval(DeskEvaluateIntervalMs);
    connect(&evaluateTimer_, &QTimer::timeout, this, &AlarmDesk::evaluate);
    evaluateTimer_.start();
}

// Ended alarms stay in the table in the normal state and are left out here. A failed query leaves
// the desk with no listed alarms and the reason in errorText().
void AlarmDesk::loadAlarms() {
    QSqlQuery q(db_.handle());
    if (!runQuery(q,
                  QStringLiteral("SELECT id, controller, channel, kind, state, condition_active, "
                                 "since, acknowledged_by, acknowledged_at, comment, shelved_until "
                                 "FROM alarms WHERE state <> ? ORDER BY id"),
                  {stateName(AlarmState::Normal)})) {
        db_.setError(q.lastError().text());
        return;
    }
    while (q.next()) {
        const auto kind = kindFromName(q.value(3).toString());
        const auto state = stateFromName(q.value(4).toString());
        // A row whose kind or state name is not recognised is skipped and stays in the table as it
        // is.
        if (!kind || !state) continue;
        DeskAlarm a;
        a.id = q.value(0).toLongLong();
        a.controller = q.value(1).toString();
        a.channel = q.value(2).toInt();
        a.kind = *kind;
        a.state = *state;
        a.conditionActive = q.value(5).toBool();
        a.since = timeFrom(q.value(6));
        a.acknowledgedBy = q.value(7).toString();
        a.acknowledgedAt = timeFrom(q.value(8));
        a.comment = q.value(9).toString();
        a.shelvedUntil = timeFrom(q.value(10));
        const int slot = slotOf(a.channel, a.kind);
        // store() and updateCondition() index their arrays with the slot unchecked, so a row with
        // a channel out of range must not get into alarms_.
        if (slot < 0) continue;
        // A condition that alarmed before the restart goes on alarming until a frame or the
        // clock says otherwise; it does not wait out its delay a second time.
        ControllerState& held = states_[a.controller];
        held.conditions[size_t(slot)] = {a.conditionActive,
                                         a.conditionActive ? a.since : QDateTime()};
        held.listed[size_t(slot)] = a.id;
        alarms_[a.id] = a;
    }
}

// Restores the last thresholds seen, so that a change made while the desk was not running is
// audited on the next frame. A channel without a row keeps thresholdsKnown false, and its first
// thresholds become the baseline without an audit row.
void AlarmDesk::loadThresholds() {
    QSqlQuery q(db_.handle());
    runQuery(q, QStringLiteral("SELECT controller, channel, low, high FROM thresholds"), {});
    while (q.next()) {
        const int channel = q.value(1).toInt();
        if (channel < 0 || channel >= DeskChannelCount) continue;
        ControllerState& state = states_[q.value(0).toString()];
        state.thresholds[size_t(channel)] = {q.value(2).toString(), q.value(3).toString()};
        state.thresholdsKnown[size_t(channel)] = true;
    }
}

// Builds the new controller map beside the old one, so that a controller that stays keeps its last
// reading, link state and stale flag and only its config is replaced. If a name comes twice, the
// later config wins.
void AlarmDesk::configure(const QList<DeskControllerConfig>& configs, const QString& summary) {
    const QDateTime now = clock_();
    std::map<QString, DeskController> next;
    for (const DeskControllerConfig& config : configs) {
        auto old = controllers_.find(config.name);
        DeskController c;
        if (old != controllers_.end()) {
            c = old->second;
        } else {
            // A new controller counts as down from now on, since linkUp starts false. Both times
            // give updateTimeConditions() a starting point, so a controller that never connects
            // still raises its alarms.
            c.watchedSince = now;
            c.linkDownSince = now;
        }
        c.config = config;
        next[config.name] = c;
    }
    if (!summary.isEmpty()) {
        AuditEntry e;
        e.action = QStringLiteral("config_reload");
        e.comment = summary;
        if (!audit_.append(e)) Q_EMIT storageFailed(db_.errorText());
    }
    controllers_ = std::move(next);
    // The alarms of a controller that is no longer watched end: nothing can clear them now.
    QList<DeskAlarm> orphans;
    // store() erases ended alarms from alarms_, so they are copied out first instead of being
    // changed inside this loop.
    for (const auto& [id, a] : alarms_)
        if (!controllers_.count(a.controller)) orphans.append(a);
    for (DeskAlarm a : orphans) {
        const AlarmState previous = a.state;
        a.state = AlarmState::Normal;
        a.conditionActive = false;
        store(a, previous, {}, QStringLiteral("alarm"),
              QStringLiteral("sterownik usunięty z konfiguracji"));
    }
    // Runs after the orphans are stored. Dropping the state also forgets the thresholds in memory,
    // so a controller configured again later in the same run starts with a fresh baseline.
    for (auto it = states_.begin(); it != states_.end();)
        it = controllers_.count(it->first) ? std::next(it) : states_.erase(it);
    Q_EMIT changed();
}

void AlarmDesk::frameAccepted(const QString& controller, const DeskReading& reading) {
    auto it = controllers_.find(controller);
    if (it == controllers_.end()) return;
    DeskController& c = it->second;
    ControllerState& state = states_[controller];
    const QDateTime now = clock_();
    // Compares with the thresholds of the frame before, so it needs state.thresholds as that frame
    // left them.
    auditThresholds(controller, state, reading);
    c.last = reading;
    c.lastFrameAt = now;
    for (int i = 0; i < DeskChannelCount; ++i) {
        const DeskChannel& ch = reading.channels[size_t(i)];
        bool raw = ch.overTemperature;
        // The deadband: an over-temperature clears only once the reading is the configured
        // degrees below the upper threshold.
        const double band = c.config.hysteresisFor(i);
        // Must be read before updateCondition() overwrites raw. It is also true for a condition
        // still waiting out its delay, so the deadband holds that one too.
        const bool held = state.conditions[size_t(i)].raw;
        if (!raw && held && band > 0 && ch.measured && ch.high)
            raw = *ch.measured > *ch.high - band;
        updateCondition(c, state, i, DeskAlarmKind::OverTemperature, raw, now);
    }
    updateCondition(c, state, DewChannel, DeskAlarmKind::Dew, reading.dew, now);
    // lastFrameAt is now by this point, so a stale alarm clears with this frame and does not wait
    // for the next tick.
    updateTimeConditions(c, state, now);
    Q_EMIT controllerChanged(controller);
    Q_EMIT changed();
}

void AlarmDesk::linkChanged(const QString& controller, bool up) {
    auto it = controllers_.find(controller);
    // Repeated reports of the same link state are dropped. Otherwise each further "down" would
    // restart linkDownSince and the link might never count as lost.
    if (it == controllers_.end() || it->second.linkUp == up) return;
    DeskController& c = it->second;
    const QDateTime now = clock_();
    c.linkUp = up;
    c.linkDownSince = up ? QDateTime() : now;
    updateTimeConditions(c, states_[controller], now);
    Q_EMIT controllerChanged(controller);
    Q_EMIT changed();
}

// Does the work that depends on time passing and not on a new frame. controllerChanged() is
// emitted only when the stale flag flips; alarm changes are announced by store().
void AlarmDesk::evaluate() {
    const QDateTime now = clock_();
    endShelvings(now);
    for (auto& [name, c] : controllers_) {
        ControllerState& state = states_[name];
        const bool wasStale = c.stale;
        updateTimeConditions(c, state, now);
        if (wasStale != c.stale) Q_EMIT controllerChanged(name);
        // Conditions that wait out their delay.
        for (int slot = 0; slot < DeskChannelCount + 1; ++slot)
            if (state.conditions[size_t(slot)].raw && !state.listed[size_t(slot)])
                updateCondition(c, state, slot < DeskChannelCount ? slot : DewChannel,
                                slot < DeskChannelCount ? DeskAlarmKind::OverTemperature
                                                        : DeskAlarmKind::Dew,
                                true, now);
    }
}

// Both tests are strict. With a poll period of 10 s, the link counts as lost after more than 10 s
// down and the readings as stale after more than 30 s without a frame. Any delay from delayFor()
// then runs on top of that.
void AlarmDesk::updateTimeConditions(DeskController& c, ControllerState& state,
                                     const QDateTime& now) {
    const qint64 periodMs = qint64(c.config.pollSeconds) * 1000;
    const bool lost =
        !c.linkUp && c.linkDownSince.isValid() && c.linkDownSince.msecsTo(now) > periodMs;
    // Before the first frame, the age is counted from when watching began.
    const QDateTime lastSign = c.lastFrameAt.isValid() ? c.lastFrameAt : c.watchedSince;
    c.stale = lastSign.isValid() && lastSign.msecsTo(now) > StalePeriods * periodMs;
    updateCondition(c, state, -1, DeskAlarmKind::LinkLost, lost, now);
    updateCondition(c, state, -1, DeskAlarmKind::Stale, c.stale, now);
}

// Maps a condition to its index in the ControllerState arrays. With five channels,
// over-temperature takes 0 to 4, dew 5, link lost 6 and stale 7. Dew has a slot of its own, so it
// can be listed together with an over-temperature on the same channel. A new kind needs a slot
// here and a larger ConditionSlots.
int AlarmDesk::slotOf(int channel, DeskAlarmKind kind) {
    switch (kind) {
    case DeskAlarmKind::OverTemperature:
        return channel >= 0 && channel < DeskChannelCount ? channel : -1;
    case DeskAlarmKind::Dew:
        return DeskChannelCount;
    case DeskAlarmKind::LinkLost:
        return DeskChannelCount + 1;
    case DeskAlarmKind::Stale:
        return DeskChannelCount + 2;
    }
    return -1;
}

// The one place where a condition, as opposed to a person or the end of a shelving, moves an
// alarm. It is called repeatedly with the same raw value, so it must store only on a real
// transition; otherwise every frame or tick would add an audit row.
void AlarmDesk::updateCondition(const DeskController& c, ControllerState& state, int channel,
                                DeskAlarmKind kind, bool raw, const QDateTime& now) {
    const int slot = slotOf(channel, kind);
    Condition& cond = state.conditions[size_t(slot)];
    // Only the rising edge starts the delay. A condition that drops out even once starts its wait
    // from zero.
    if (raw && !cond.raw) cond.pendingSince = now;
    if (!raw) cond.pendingSince = QDateTime();
    cond.raw = raw;
    const qint64 listedId = state.listed[size_t(slot)];
    if (!raw && !listedId) return; // the common case: nothing holds, nothing listed
    const auto found = listedId ? alarms_.find(listedId) : alarms_.end();
    // Points into alarms_, which store() changes or erases from, so each branch below works on a
    // copy.
    const DeskAlarm* a = found == alarms_.end() ? nullptr : &found->second;
    const qint64 delayMs = qint64(c.config.delayFor(channel)) * MsPerMinute;
    // An alarm that is already active skips the delay; a new one or one coming back has to wait.
    // With a 5 minute delay, a condition from 10:00:00 alarms at the first call from 10:05:00 on
    // (300000 ms). A delay of 0 alarms at once, because 0 >= 0.
    const bool alarming =
        raw && ((a && a->conditionActive) || cond.pendingSince.msecsTo(now) >= delayMs);
    if (alarming) {
        if (!a) {
            DeskAlarm n;
            n.controller = c.config.name;
            n.channel = channel;
            n.kind = kind;
            n.state = AlarmState::ActiveUnacknowledged;
            n.conditionActive = true;
            n.since = now;
            store(n, AlarmState::Normal, {}, QStringLiteral("alarm"), {});
        } else if (!a->conditionActive || a->state == AlarmState::ClearedUnacknowledged) {
            DeskAlarm n = *a;
            n.conditionActive = true;
            // A shelved alarm keeps its state here and only conditionActive changes;
            // endShelvings() reads that flag later.
            if (n.state == AlarmState::ClearedUnacknowledged)
                n.state = AlarmState::ActiveUnacknowledged;
            store(n, a->state, {}, QStringLiteral("alarm"),
                  QStringLiteral("warunek wystąpił ponownie"));
        }
        return;
    }
    // raw here means that the condition still waits out its delay, so nothing has changed yet.
    if (raw || !a || !a->conditionActive) return;
    DeskAlarm n = *a;
    n.conditionActive = false;
    // An unacknowledged alarm stays listed until someone acknowledges it, while an acknowledged
    // one ends now. A shelved one matches neither line and stays shelved.
    if (n.state == AlarmState::ActiveUnacknowledged) n.state = AlarmState::ClearedUnacknowledged;
    if (n.state == AlarmState::ActiveAcknowledged) n.state = AlarmState::Normal;
    store(n, a->state, {}, QStringLiteral("alarm"), QStringLiteral("warunek ustąpił"));
}

// Ending alarms are collected first because store() may erase from alarms_.
void AlarmDesk::endShelvings(const QDateTime& now) {
    QList<DeskAlarm> ending;
    for (const auto& [id, a] : alarms_)
        if (a.state == AlarmState::Shelved && a.shelvedUntil.isValid() && a.shelvedUntil <= now)
            ending.append(a);
    for (DeskAlarm a : ending) {
        // An alarm acknowledged before it was shelved also comes back as unacknowledged if its
        // condition still holds, so it has to be acknowledged again.
        a.state = a.conditionActive ? AlarmState::ActiveUnacknowledged : AlarmState::Normal;
        a.shelvedUntil = QDateTime();
        store(a, AlarmState::Shelved, {}, QStringLiteral("shelve_end"), {});
    }
}

// next is a copy, and the lambda captures it by reference, so the id given by the INSERT is there
// for the audit row, the maps and the signals. When writing fails, memory stays as it was and only
// storageFailed() is emitted.
bool AlarmDesk::store(DeskAlarm next, AlarmState previous, const QString& user,
                      const QString& action, const QString& comment) {
    const bool ok = db_.transaction([&] {
        const QDateTime now = clock_();
        if (next.id == 0) {
            QSqlQuery q(db_.handle());
            if (!runQuery(q,
                          QStringLiteral("INSERT INTO alarms (controller, channel, kind, state, "
                                         "condition_active, since) VALUES (?, ?, ?, ?, ?, ?)"),
                          {next.controller, next.channel, kindName(next.kind),
                           stateName(next.state), next.conditionActive ? 1 : 0,
                           timeText(next.since)})) {
                db_.setError(q.lastError().text());
                return false;
            }
            next.id = q.lastInsertId().toLongLong();
        } else if (!db_.exec(
                       QStringLiteral("UPDATE alarms SET state = ?, condition_active = ?, "
                                      "acknowledged_by = COALESCE(?, ''), "
                                      "acknowledged_at = COALESCE(?, ''), "
                                      "comment = COALESCE(?, ''), "
                                      "shelved_until = COALESCE(?, ''), "
                                      "ended = COALESCE(?, '') "
                                      "WHERE id = ?"),
                       {stateName(next.state), next.conditionActive ? 1 : 0, next.acknowledgedBy,
                        timeText(next.acknowledgedAt), next.comment, timeText(next.shelvedUntil),
                        next.state == AlarmState::Normal ? timeText(now) : QString(), next.id})) {
            return false;
        }
        AuditEntry e;
        e.user = user;
        e.action = action;
        e.subject = QStringLiteral("#%1 %2").arg(next.id).arg(next.subject());
        e.oldState = stateName(previous);
        e.newState = stateName(next.state);
        e.comment = comment;
        // Runs inside this transaction, so a failed audit row makes the whole change fail.
        return audit_.append(e);
    });
    if (!ok) {
        Q_EMIT storageFailed(db_.errorText());
        return false;
    }
    const int slot = slotOf(next.channel, next.kind);
    // The controller may have no entry in states_, so the listed id is updated only if there is
    // one.
    const auto state = states_.find(next.controller);
    if (next.state == AlarmState::Normal) {
        alarms_.erase(next.id);
        if (state != states_.end()) state->second.listed[size_t(slot)] = 0;
    } else {
        alarms_[next.id] = next;
        if (state != states_.end()) state->second.listed[size_t(slot)] = next.id;
    }
    // Emitted only after both maps are updated, so receivers that query the desk see the new
    // state.
    Q_EMIT alarmChanged(next, previous);
    Q_EMIT changed();
    return true;
}

// Acknowledging an active alarm keeps it listed until its condition clears; acknowledging a
// cleared one ends it. Shelved and already acknowledged alarms give WrongState. The comment is
// mandatory, and one of blanks alone counts as empty.
AlarmDesk::Outcome AlarmDesk::acknowledge(qint64 id, const QString& user, const QString& comment) {
    const auto it = alarms_.find(id);
    if (it == alarms_.end()) return Outcome::NotFound;
    if (comment.trimmed().isEmpty()) return Outcome::BadInput;
    DeskAlarm n = it->second;
    const AlarmState previous = n.state;
    if (previous == AlarmState::ActiveUnacknowledged)
        n.state = AlarmState::ActiveAcknowledged;
    else if (previous == AlarmState::ClearedUnacknowledged)
        n.state = AlarmState::Normal;
    else
        return Outcome::WrongState;
    n.acknowledgedBy = user;
    n.acknowledgedAt = clock_();
    n.comment = comment.trimmed();
    if (!store(n, previous, user, QStringLiteral("acknowledge"), n.comment))
        return Outcome::StorageFailed;
    Q_EMIT alarmHandled(n, user, n.comment);
    return Outcome::Done;
}

// Any listed alarm that is not already shelved can be shelved, so a running shelving cannot be
// extended. minutes must be from 1 to MaxShelveMinutes.
AlarmDesk::Outcome AlarmDesk::shelve(qint64 id, const QString& user, int minutes,
                                     const QString& comment) {
    const auto it = alarms_.find(id);
    if (it == alarms_.end()) return Outcome::NotFound;
    if (comment.trimmed().isEmpty() || minutes < 1 || minutes > MaxShelveMinutes)
        return Outcome::BadInput;
    DeskAlarm n = it->second;
    const AlarmState previous = n.state;
    if (previous == AlarmState::Shelved) return Outcome::WrongState;
    n.state = AlarmState::Shelved;
    // Widened before multiplying because addSecs() takes 64-bit seconds; 90 minutes give 5400.
    n.shelvedUntil = clock_().addSecs(qint64(minutes) * 60);
    n.comment = comment.trimmed();
    if (!store(n, previous, user, QStringLiteral("shelve"),
               QStringLiteral("%1 min: %2").arg(minutes).arg(n.comment)))
        return Outcome::StorageFailed;
    Q_EMIT alarmHandled(n, user, n.comment);
    return Outcome::Done;
}

// alarms_ is ordered by id, which gives the oldest first.
QList<DeskAlarm> AlarmDesk::alarms() const {
    QList<DeskAlarm> out;
    out.reserve(qsizetype(alarms_.size()));
    for (const auto& [id, a] : alarms_)
        out.append(a);
    return out;
}

// The pointer leads into alarms_ and is valid only until that alarm ends; copy the alarm to keep
// it longer.
const DeskAlarm* AlarmDesk::alarm(qint64 id) const {
    const auto it = alarms_.find(id);
    return it == alarms_.end() ? nullptr : &it->second;
}

// Gives the values of the latest frame, not those at the time the alarm began. Link lost and stale
// alarms have channel -1 and get an empty context, which also keeps -1 from being used as an
// index.
AlarmContext AlarmDesk::context(const DeskAlarm& a) const {
    const auto c = controllers_.find(a.controller);
    if (c == controllers_.end() || !c->second.last || a.channel < 0) return {};
    const DeskChannel& ch = c->second.last->channels[size_t(a.channel)];
    if (a.kind == DeskAlarmKind::OverTemperature) return {ch.measured, ch.high};
    if (a.kind == DeskAlarmKind::Dew) return {ch.measured, std::nullopt};
    return {};
}

void AlarmDesk::auditThresholds(const QString& controller, ControllerState& state,
                                const DeskReading& reading) {
    for (int i = 0; i < DeskChannelCount; ++i) {
        const DeskChannel& ch = reading.channels[size_t(i)];
        QPair<QString, QString>& known = state.thresholds[size_t(i)];
        const bool first = !state.thresholdsKnown[size_t(i)];
        // The common case, first: the texts as they were in the last frame.
        if (!first && known.first == ch.lowText && known.second == ch.highText) continue;
        const QPair<QString, QString> now{ch.lowText.trimmed(), ch.highText.trimmed()};
        // A frame without either threshold says nothing about a change, so the known values stay.
        if (now.first.isEmpty() && now.second.isEmpty()) continue;
        // Reached when the texts differ only by surrounding blanks, since known holds trimmed
        // text.
        if (!first && known == now) continue;
        // A threshold changed on the controller itself: audited without a user.
        if (!first) {
            auto changedOne = [&](const char* name, const QString& was, const QString& is) {
                if (was == is) return;
                AuditEntry e;
                e.action = QStringLiteral("threshold");
                e.subject = controller;
                e.oldState = was;
                e.newState = is;
                // The three texts go into one arg() call, so a "%1" inside a threshold text is not
                // taken for a placeholder. A TH going from 8.0 to 8.5 on the first channel gives
                // "K1 TH 8.0 → 8.5".
                e.comment = QStringLiteral("K%1 %2 %3 → %4")
                                .arg(i + 1)
                                .arg(QString::fromLatin1(name), was, is);
                if (!audit_.append(e)) Q_EMIT storageFailed(db_.errorText());
            };
            changedOne("TL", known.first, now.first);
            changedOne("TH", known.second, now.second);
        }
        known = now;
        state.thresholdsKnown[size_t(i)] = true;
        if (!db_.exec(QStringLiteral("INSERT OR REPLACE INTO thresholds (controller, channel, "
                                     "low, high) VALUES (?, ?, COALESCE(?, ''), COALESCE(?, ''))"),
                      {controller, i, now.first, now.second}))
            Q_EMIT storageFailed(db_.errorText());
    }
}

} // namespace kpw
