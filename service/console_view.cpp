/*
 * Turns one controller's snapshot into the JSON the console's pages read. conditionsOf lists what
 * is wrong at a given moment, standingOf reduces that list to its worst level, and controllerView
 * sets both beside the link, the times and the channel fields. No state is kept here: the caller
 * passes the snapshot and the current Unix time, so the age of a reading is judged anew on each
 * call.
 */
#include "console_view.h"

#include "session.h"

namespace kpw {

QString standingName(Standing standing) {
    switch (standing) {
    case Standing::Ok:
        return QStringLiteral("ok");
    case Standing::NoData:
        return QStringLiteral("no_data");
    case Standing::Stale:
        return QStringLiteral("stale");
    case Standing::LinkLost:
        return QStringLiteral("link_lost");
    case Standing::Alarm:
        return QStringLiteral("alarm");
    }
    return {};
}

// Before the first frame the age counts from the start of the watch, so a controller that never
// answers turns stale too. The snapshot's own stale flag is not read here. An age of exactly
// StalePeriods polling periods is not yet stale.
bool isStale(const ControllerSnapshot& s, double now) {
    const double since = s.fields ? s.lastFrameSeconds : s.watchStartedSeconds;
    return now - since > double(StalePeriods) * s.pollSeconds;
}

QList<Condition> conditionsOf(const ControllerSnapshot& s, double now) {
    QList<Condition> out;
    if (s.fields) {
        // Dew belongs to no single reading, so it goes under the last channel's index. The verdict
        // is read only once a frame has filled it.
        if (s.verdict.dew) out.append({QStringLiteral("dew"), ChannelCount - 1});
        for (int n = 0; n < ChannelCount; ++n)
            if (s.verdict.overTemperature[size_t(n)])
                out.append({QStringLiteral("over_temperature"), n});
    }
    if (!s.linkUp) out.append({QStringLiteral("link_lost"), -1});
    if (isStale(s, now)) out.append({QStringLiteral("stale"), -1});
    return out;
}

// Any kind other than link_lost and stale counts as an alarm, a newly added one included. With
// stale and dew together, max(2, 4) gives Alarm, so the enumerators must stay in order of
// severity.
Standing standingOf(const ControllerSnapshot& s, double now) {
    Standing worst = s.fields ? Standing::Ok : Standing::NoData;
    for (const Condition& c : conditionsOf(s, now)) {
        const Standing next = c.kind == u"link_lost" ? Standing::LinkLost
                              : c.kind == u"stale"   ? Standing::Stale
                                                     : Standing::Alarm;
        worst = std::max(worst, next);
    }
    return worst;
}

QString cssColor(Color color) {
    const quint32 v = color.value;
    // Swaps the red and blue bytes and leaves green in place: 0x00FF0000 becomes 0x0000FF, whose
    // hex text "ff" is padded to six digits, giving "#0000FF".
    const quint32 rgb = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    return u'#' + QString::number(rgb, 16).rightJustified(6, u'0').toUpper();
}

namespace {

QJsonObject fieldJson(const FieldValue& f) {
    return {{QStringLiteral("text"), f.text}, {QStringLiteral("color"), cssColor(f.color)}};
}

// The JSON names of the quantities, in the order of Quantities.
constexpr std::array<const char*, QuantityCount> QuantityKeys = {"th",       "tl",    "mode",
                                                                 "measured", "relay", "kind"};

QJsonObject fieldsJson(const ChannelFields& fields) {
    QJsonObject out;
    for (int q = 0; q < QuantityCount; ++q) {
        QJsonArray five;
        for (const FieldValue& f : fields.group(Quantities[size_t(q)]))
            five.append(fieldJson(f));
        // The key is taken by the same index as the quantity, so QuantityKeys and Quantities must
        // change together.
        out.insert(QLatin1String(QuantityKeys[size_t(q)]), five);
    }
    return out;
}

// Zero or less means that no time is known; null keeps a page from showing it as a date in 1970.
QJsonValue seconds(double value) {
    return value > 0 ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject controllerView(const QString& name, const QList<QPair<QString, QString>>& labels,
                           const ControllerSnapshot& s, double now) {
    QJsonArray labelJson;
    for (const auto& [key, value] : labels)
        labelJson.append(QJsonArray{key, value});
    const LinkLook look = s.linkUp ? connectedLook() : disconnectedLook();
    QJsonArray conditions;
    for (const Condition& c : conditionsOf(s, now))
        conditions.append(QJsonObject{
            {QStringLiteral("kind"), c.kind},
            {QStringLiteral("channel"), c.channel < 0 ? QJsonValue() : QJsonValue(c.channel)}});
    const Standing standing = standingOf(s, now);
    QJsonObject out{
        {QStringLiteral("name"), name},
        {QStringLiteral("labels"), labelJson},
        {QStringLiteral("link"),
         QJsonObject{{QStringLiteral("up"), s.linkUp},
                     {QStringLiteral("text"), look.statusCaption},
                     {QStringLiteral("color"), cssColor(look.statusColor)},
                     {QStringLiteral("textColor"), cssColor(clYellow)},
                     {QStringLiteral("since"), seconds(s.linkChangedSeconds)}}},
        {QStringLiteral("lastFrame"), s.fields ? seconds(s.lastFrameSeconds) : QJsonValue()},
        {QStringLiteral("period"), s.pollSeconds},
        {QStringLiteral("stale"), isStale(s, now)},
        {QStringLiteral("standing"), standingName(standing)},
        {QStringLiteral("severity"), int(standing)},
        {QStringLiteral("conditions"), conditions},
        {QStringLiteral("frames"), double(s.frames)},
    };
    // Without a frame the key is absent, not empty, and lastFrame is null.
    if (s.fields) out.insert(QStringLiteral("fields"), fieldsJson(*s.fields));
    return out;
}

} // namespace kpw
