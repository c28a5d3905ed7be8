// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm_desk.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>

namespace kpw {

// Listed alarms are sent again this often, each valid for a few of these periods, so that
// Alertmanager keeps them firing while the service runs and lets them end if it stops.
inline constexpr int AlertResendMs = 60'000;
inline constexpr int AlertValidityPeriods = 4;
// A silence for an acknowledged alarm lasts until the alarm ends (then it is removed); this is
// only its outer bound.
inline constexpr qint64 AcknowledgedSilenceDays = 365;

// The alert's one-line Polish summary: the controller, the channel, the reading and its
// threshold, and "brak odczytu" in place of a reading the controller did not give.
QString alarmSummary(const DeskAlarm& alarm, const AlarmContext& context);

// Pushes the desk's alarms to one or more Alertmanagers through their client API: every listed
// alarm as an alert (POST /api/v2/alerts), ended when it returns to normal; an acknowledgement
// or a shelving as a silence of that alarm's labels by that person (POST /api/v2/silences),
// removed when it ends. Alertmanager does the routing, grouping, repeats and clustering.
class AlertmanagerPush final : public QObject {
    Q_OBJECT
  public:
    using LogLine = std::function<void(const QString&)>;
    AlertmanagerPush(AlarmDesk& desk, const QStringList& urls, LogLine log,
                     QObject* parent = nullptr);
    void setResendIntervalMs(int ms) { resend_.setInterval(ms); }

    // The labels and the alert of an alarm as they are pushed.
    QJsonObject labels(const DeskAlarm& alarm) const;
    QJsonObject alert(const DeskAlarm& alarm, bool ended) const;
    // Requests sent and answered well, for tests.
    int answered() const { return answered_; }

  private:
    void alarmChanged(const DeskAlarm& alarm, AlarmState previous);
    void alarmHandled(const DeskAlarm& alarm, const QString& user, const QString& comment);
    void resendAll();
    void pushAlerts(const QJsonArray& alerts);
    void addSilence(const DeskAlarm& alarm, const QString& user, const QString& comment);
    void endSilences(const DeskAlarm& alarm);
    void send(const QUrl& base, const QByteArray& method, const QString& path,
              const QByteArray& body, std::function<void(const QByteArray&)> done = {});
    void answeredBy(const QUrl& base, const QString& problem);

    AlarmDesk& desk_;
    QList<QUrl> urls_;
    LogLine log_;
    QNetworkAccessManager network_;
    QTimer resend_;
    std::map<qint64, QList<QPair<QUrl, QString>>> silences_; // per alarm: where, which id
    QSet<QString> failing_; // Alertmanagers whose failure has been told
    int answered_ = 0;
};

} // namespace kpw
