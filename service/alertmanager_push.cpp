// SPDX-License-Identifier: GPL-3.0-or-later
#include "alertmanager_push.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace kpw {

namespace {

// Given to network_ as its transfer timeout: a server that stops answering ends the request with
// an error after 10 s without data, so send's finished handler still runs and the failure is told.
constexpr int RequestTimeoutMs = 10'000;

// The returned text becomes the "alertname" label, which the silence matchers compare, so changing
// one leaves alerts and silences already pushed under the old name unmatched. A kind outside the
// cases falls through to the plain name.
const char* alertName(DeskAlarmKind kind) {
    switch (kind) {
    case DeskAlarmKind::OverTemperature:
        return "KPW58OverTemperature";
    case DeskAlarmKind::Dew:
        return "KPW58Dew";
    case DeskAlarmKind::LinkLost:
        return "KPW58LinkLost";
    case DeskAlarmKind::Stale:
        return "KPW58StaleReadings";
    }
    return "KPW58";
}

// Converted to UTC first, so the text carries a "Z" whatever the local zone: 12:00:00.250 at
// +02:00 gives a time of 10:00:00.250Z.
QString rfc3339(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QString degrees(const std::optional<double>& v) {
    return v ? QString::number(*v) + QStringLiteral(" °C") : QStringLiteral("brak odczytu");
}

// The states that have a silence at Alertmanager. alarmHandled uses it to place one and
// alarmChanged to remove it, so a state added here takes effect on both sides.
bool silenced(AlarmState s) {
    return s == AlarmState::ActiveAcknowledged || s == AlarmState::Shelved;
}

// The matchers that pick exactly this alarm's alert.
QJsonArray matchers(const QJsonObject& labels) {
    QJsonArray out;
    // Severity and the configured labels are left out, so editing a controller's labels does not
    // stop a silence from matching. The order matters too: endSilences compares whole arrays,
    // element by element.
    for (const char* name : {"alertname", "controller", "channel", "zrodlo"}) {
        const QString key = QString::fromLatin1(name);
        // An alarm of the whole controller has no channel label, so its silence gets three
        // matchers instead of four.
        if (!labels.contains(key)) continue;
        out.append(QJsonObject{{QStringLiteral("name"), key},
                               {QStringLiteral("value"), labels.value(key)},
                               {QStringLiteral("isRegex"), false},
                               {QStringLiteral("isEqual"), true}});
    }
    return out;
}

} // namespace

QString alarmSummary(const DeskAlarm& a, const AlarmContext& context) {
    switch (a.kind) {
    case DeskAlarmKind::OverTemperature:
        // A channel shown over its threshold without a number ("---" of a sensor that failed)
        // says so, instead of a temperature that reads "brak odczytu".
        if (!context.value)
            return QStringLiteral("Sterownik %1, %2: przekroczona temperatura, brak odczytu "
                                  "temperatury (próg %3)")
                .arg(a.controller, a.channelName(), degrees(context.threshold));
        // The arg call with several texts fills all places in one pass, so a "%2" inside a
        // controller's name is not taken for a placeholder. With 8.5 and 6 it ends "temperatura
        // 8.5 °C powyżej progu 6 °C".
        return QStringLiteral("Sterownik %1, %2: temperatura %3 powyżej progu %4")
            .arg(a.controller, a.channelName(), degrees(context.value), degrees(context.threshold));
    // The dew text names K5 itself and does not look at the alarm's channel.
    case DeskAlarmKind::Dew:
        return QStringLiteral("Sterownik %1, K5: alarm rosy, temperatura %2")
            .arg(a.controller, degrees(context.value));
    case DeskAlarmKind::LinkLost:
        return QStringLiteral("Sterownik %1: utracono połączenie").arg(a.controller);
    case DeskAlarmKind::Stale:
        return QStringLiteral("Sterownik %1: brak nowych odczytów od trzech okresów")
            .arg(a.controller);
    }
    return a.controller;
}

AlertmanagerPush::AlertmanagerPush(AlarmDesk& desk, const QStringList& urls, LogLine log,
                                   QObject* parent)
    : QObject(parent), desk_(desk), log_(std::move(log)) {
    // One closing slash is dropped because send appends paths that begin with one: a base path
    // "/am/" is kept as "/am" and gives "/am/api/v2/alerts".
    for (const QString& u : urls)
        urls_.append(QUrl(u.endsWith(u'/') ? u.chopped(1) : u));
    network_.setTransferTimeout(RequestTimeoutMs);
    connect(&desk_, &AlarmDesk::alarmChanged, this, &AlertmanagerPush::alarmChanged);
    connect(&desk_, &AlarmDesk::alarmHandled, this, &AlertmanagerPush::alarmHandled);
    resend_.setInterval(AlertResendMs);
    connect(&resend_, &QTimer::timeout, this, &AlertmanagerPush::resendAll);
    // The timer's first tick comes a full interval from now, hence the separate single shot below,
    // which waits just until the event loop runs.
    resend_.start();
    // The alarms kept from before a restart fire again at once.
    QTimer::singleShot(0, this, &AlertmanagerPush::resendAll);
}

QJsonObject AlertmanagerPush::labels(const DeskAlarm& a) const {
    QJsonObject l;
    // A controller the desk no longer knows gets no configured labels; its alarm is still pushed
    // with the fixed ones below.
    const auto c = desk_.controllers().find(a.controller);
    if (c != desk_.controllers().end())
        for (const auto& [name, value] : c->second.config.labels)
            l.insert(name, value);
    // Inserted after the configured labels, since insert replaces a value under the same key: a
    // configured "alertname" or "controller" cannot displace the ones the matchers rely on.
    l.insert(QStringLiteral("alertname"), QString::fromLatin1(alertName(a.kind)));
    l.insert(QStringLiteral("controller"), a.controller);
    // A negative channel marks an alarm that belongs to no single channel.
    if (a.channel >= 0) l.insert(QStringLiteral("channel"), a.channelName());
    const bool critical = a.kind == DeskAlarmKind::OverTemperature || a.kind == DeskAlarmKind::Dew;
    l.insert(QStringLiteral("severity"),
             critical ? QStringLiteral("critical") : QStringLiteral("warning"));
    l.insert(QStringLiteral("zrodlo"), QStringLiteral("kpw58d"));
    return l;
}

QJsonObject AlertmanagerPush::alert(const DeskAlarm& a, bool ended) const {
    const AlarmContext context = desk_.context(a);
    const QString summary = alarmSummary(a, context);
    QJsonObject annotations{{QStringLiteral("summary"), summary},
                            {QStringLiteral("stan"), stateName(a.state)},
                            {QStringLiteral("od"), rfc3339(a.since)}};
    // Alertmanager takes annotations as texts only.
    if (context.value)
        annotations.insert(QStringLiteral("wartosc"), QString::number(*context.value));
    if (context.threshold)
        annotations.insert(QStringLiteral("prog"), QString::number(*context.threshold));
    if (context.value || context.threshold)
        annotations.insert(QStringLiteral("jednostka"), QStringLiteral("°C"));
    const QDateTime now = desk_.now();
    // An ended alert gets the present as its end, which resolves it. A listed one is valid for
    // four resend periods: at 60 s, a push at 12:00 lasts until 12:04, so a few lost requests do
    // not end it. The period is read from the timer, so setResendIntervalMs stretches the validity
    // as well.
    const QDateTime ends =
        ended ? now : now.addMSecs(qint64(resend_.interval()) * AlertValidityPeriods);
    return {{QStringLiteral("labels"), labels(a)},
            {QStringLiteral("annotations"), annotations},
            {QStringLiteral("startsAt"), rfc3339(a.since)},
            {QStringLiteral("endsAt"), rfc3339(ends)}};
}

// The alarm already carries its new state here, so the old one has to come as an argument to tell
// that a silence has ended. Any state but Normal is pushed as still firing.
void AlertmanagerPush::alarmChanged(const DeskAlarm& a, AlarmState previous) {
    pushAlerts(QJsonArray{alert(a, a.state == AlarmState::Normal)});
    // The acknowledgement's or shelving's silence ends with it.
    if (silenced(previous) && a.state != previous) endSilences(a);
}

void AlertmanagerPush::alarmHandled(const DeskAlarm& a, const QString& user,
                                    const QString& comment) {
    if (silenced(a.state)) addSilence(a, user, comment);
}

// Sends the whole list as one array, each alarm as firing with a fresh end time. An empty list
// sends no request.
void AlertmanagerPush::resendAll() {
    QJsonArray alerts;
    for (const DeskAlarm& a : desk_.alarms())
        alerts.append(alert(a, false));
    if (!alerts.isEmpty()) pushAlerts(alerts);
}

// Each Alertmanager gets the same body in a request of its own, so one that fails does not hold up
// the others. Nothing is retried here; a listed alarm goes out again with the next resend.
void AlertmanagerPush::pushAlerts(const QJsonArray& alerts) {
    const QByteArray body = QJsonDocument(alerts).toJson(QJsonDocument::Compact);
    for (const QUrl& base : urls_)
        send(base, "POST", QStringLiteral("/api/v2/alerts"), body);
}

void AlertmanagerPush::addSilence(const DeskAlarm& a, const QString& user, const QString& comment) {
    const QDateTime now = desk_.now();
    // A shelving has its own end. An acknowledgement has none, so it gets the distant bound and
    // relies on endSilences to remove it earlier.
    const QDateTime ends =
        a.state == AlarmState::Shelved ? a.shelvedUntil : now.addDays(AcknowledgedSilenceDays);
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("matchers"), matchers(labels(a))},
                                  {QStringLiteral("startsAt"), rfc3339(now)},
                                  {QStringLiteral("endsAt"), rfc3339(ends)},
                                  {QStringLiteral("createdBy"), user},
                                  {QStringLiteral("comment"), comment}})
            .toJson(QJsonDocument::Compact);
    // Copied because the answer comes after this call has returned, when the alarm behind the
    // reference may be gone.
    const qint64 id = a.id;
    for (const QUrl& base : urls_)
        send(base, "POST", QStringLiteral("/api/v2/silences"), body,
             [this, id, base](const QByteArray& answer) {
                 // An answer that is not a JSON object yields an empty text here, and then nothing
                 // is recorded.
                 const QString silence =
                     QJsonDocument::fromJson(answer).object().value(u"silenceID").toString();
                 if (!silence.isEmpty()) silences_[id].append({base, silence});
             });
}

void AlertmanagerPush::endSilences(const DeskAlarm& a) {
    const auto known = silences_.find(a.id);
    if (known != silences_.end()) {
        // Each id is deleted at the Alertmanager that issued it, which is why the base is stored
        // beside it.
        for (const auto& [base, silence] : known->second)
            send(base, "DELETE", QStringLiteral("/api/v2/silence/%1").arg(silence), {});
        silences_.erase(known);
        return;
    }
    // Made before a restart: found by the alarm's labels and the desk's mark.
    const QJsonArray wanted = matchers(labels(a));
    for (const QUrl& base : urls_) {
        QUrlQuery filter;
        // Gives one "filter" item per matcher, such as controller="A", all under the same key. The
        // encoded query travels inside the path text and send splits it off again.
        for (const QJsonValue& m : wanted)
            filter.addQueryItem(
                QStringLiteral("filter"),
                QStringLiteral("%1=\"%2\"").arg(m[u"name"].toString(), m[u"value"].toString()));
        send(base, "GET", QStringLiteral("/api/v2/silences?") + filter.toString(QUrl::FullyEncoded),
             {}, [this, base, wanted](const QByteArray& answer) {
                 for (const QJsonValue& s : QJsonDocument::fromJson(answer).array()) {
                     const QJsonObject o = s.toObject();
                     // The query merely narrows the list. Silences that have expired, or whose
                     // matchers differ in any element, are left alone.
                     if (o[u"status"][u"state"].toString() != u"active" ||
                         o[u"matchers"].toArray() != wanted)
                         continue;
                     send(base, "DELETE",
                          QStringLiteral("/api/v2/silence/%1").arg(o[u"id"].toString()), {});
                 }
             });
    }
}

void AlertmanagerPush::send(const QUrl& base, const QByteArray& method, const QString& path,
                            const QByteArray& body, std::function<void(const QByteArray&)> done) {
    QUrl url = base;
    // Without a query q is -1, and left(-1) returns the whole path. The query is set in strict
    // mode because it arrives already percent-encoded.
    const qsizetype q = path.indexOf(u'?');
    url.setPath(base.path() + path.left(q));
    if (q >= 0) url.setQuery(path.mid(q + 1), QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network_.sendCustomRequest(request, method, body);
    // With this object as context the handler is dropped if the object goes first; base and done
    // are captured by value because they must outlive the call.
    connect(reply, &QNetworkReply::finished, this, [this, reply, base, done] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 0 means no HTTP answer came at all, as with a refused connection or a timeout. An
        // HTTP error also sets reply->error(), but goes on to the branch below, which can quote
        // the server's own text.
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            answeredBy(base, reply->errorString());
            return;
        }
        const QByteArray answer = reply->readAll();
        if (status >= 400) {
            answeredBy(base, QStringLiteral("HTTP %1: %2")
                                 .arg(status)
                                 .arg(QString::fromUtf8(answer.left(200)).trimmed()));
            return;
        }
        answeredBy(base, {});
        ++answered_;
        if (done) done(answer);
    });
}

// A failing Alertmanager is told once, and again when it answers.
void AlertmanagerPush::answeredBy(const QUrl& base, const QString& problem) {
    // The address is the key in failing_, so each Alertmanager fails and recovers on its own: ten
    // failures in a row give one line, and the first good answer after them one more.
    const QString name = base.toString();
    if (!problem.isEmpty()) {
        if (!failing_.contains(name))
            log_(QStringLiteral("kpw58d: Alertmanager %1: %2").arg(name, problem));
        failing_.insert(name);
    } else if (failing_.remove(name)) {
        log_(QStringLiteral("kpw58d: Alertmanager %1 znów odpowiada").arg(name));
    }
}

} // namespace kpw
