#include "metrics.h"

#include "convert.h"

#include <functional>
#include <iterator>

namespace kpw {

namespace {

// Controller names are letters, digits, "_" and "-": no label value needs escaping.
void appendValue(QByteArray& out, double value) {
    // Counts, readings and flags are whole numbers: written without the floating-point path.
    if (value == double(qint64(value)) && value < 1e15 && value > -1e15)
        out += QByteArray::number(qint64(value));
    else
        out += QByteArray::number(value, 'g', 15);
    out += '\n';
}

void appendHeader(QByteArray& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void appendSample(QByteArray& out, const char* name, const QByteArray& controller, double value) {
    out += name;
    out += "{controller=\"";
    out += controller;
    out += "\"} ";
    appendValue(out, value);
}

void appendChannelSample(QByteArray& out, const char* name, const QByteArray& controller,
                         int channel, double value) {
    out += name;
    out += "{controller=\"";
    out += controller;
    out += "\",channel=\"K";
    out += char('1' + channel);
    out += "\"} ";
    appendValue(out, value);
}

} // namespace

namespace {

struct Family {
    const char* name;
    const char* type;
    const char* help;
};

// The families in the order of the text; MetricsRegistry::FamilyCount of them.
constexpr Family Families[] = {
    {"kpw58_link_up", "gauge",
     "Whether the link to the controller is up (1) or down (0), as the monitor's status "
     "\"Połączono\" shows it."},
    {"kpw58_link_changed_timestamp_seconds", "gauge",
     "Unix time of the last change of kpw58_link_up, or of the start of watching."},
    {"kpw58_watch_started_timestamp_seconds", "gauge",
     "Unix time at which the service started watching the controller."},
    {"kpw58_poll_period_seconds", "gauge", "Period of the automatic status requests, in seconds."},
    {"kpw58_last_frame_timestamp_seconds", "gauge", "Unix time of the last accepted status frame."},
    {"kpw58_temperature_celsius", "gauge", "Measured temperature of the channel."},
    {"kpw58_threshold_low_celsius", "gauge", "Lower threshold TL of the channel."},
    {"kpw58_threshold_high_celsius", "gauge", "Upper threshold TH of the channel."},
    {"kpw58_mode", "gauge", "Relay mode of the channel (0 to 9)."},
    {"kpw58_relay_on", "gauge", "Whether the channel's relay is on (1) or off (0)."},
    {"kpw58_over_temperature", "gauge",
     "Whether the monitor marks the channel's temperature red: over its upper threshold or its "
     "relay in the alarm position."},
    {"kpw58_dew_alarm", "gauge", "Whether the last frame raised the dew alarm (channel K5)."},
    {"kpw58_frames_total", "counter", "Accepted status frames."},
    {"kpw58_connection_failures_total", "counter", "Connection attempts that failed."},
    {"kpw58_link_losses_total", "counter",
     "Links lost after a connection: the watchdog or the controller closing it."},
    {"kpw58_history_write_errors_total", "counter",
     "History lines (alarm log or temperature log) that could not be written."},
};
static_assert(std::size(Families) == MetricsRegistry::FamilyCount);

// A field's number as the threshold rule reads it; none for "---", a blank and other texts.
std::optional<double> numberOf(const FieldValue& field) {
    if (const auto number = fieldNumber(field.text)) return double(*number);
    return std::nullopt;
}

std::optional<double> modeNumber(const FieldValue& mode) {
    const QString& m = mode.text;
    if (m.size() != 1 || m[0] < u'0' || m[0] > u'9') return std::nullopt;
    return double(m[0].unicode() - u'0');
}

std::optional<double> relayNumber(const FieldValue& relay) {
    if (const auto on = relayIsOn(relay.text)) return *on ? 1.0 : 0.0;
    return std::nullopt;
}

} // namespace

void MetricsRegistry::set(const QString& controller, const ControllerSnapshot& s) {
    Entry& e = controllers_[controller];
    e.snapshot = s;
    const QByteArray name = controller.toUtf8();
    auto scalar = [&](int family, std::optional<double> value) {
        QByteArray& out = e.lines[size_t(family)];
        out.clear();
        if (value) appendSample(out, Families[family].name, name, *value);
    };
    using PerChannel = std::function<std::optional<double>(int channel)>;
    auto perChannel = [&](int family, const PerChannel& value) {
        QByteArray& out = e.lines[size_t(family)];
        out.clear();
        if (!s.fields) return;
        for (int n = 0; n < ChannelCount; ++n)
            if (const auto v = value(n))
                appendChannelSample(out, Families[family].name, name, n, *v);
    };
    const auto field = [&s](Quantity q, int n) -> const FieldValue& { return s.fields->at(q, n); };
    const std::optional<double> none;
    scalar(0, s.linkUp ? 1.0 : 0.0);
    scalar(1, s.linkChangedSeconds);
    scalar(2, s.watchStartedSeconds);
    scalar(3, double(s.pollSeconds));
    scalar(4, s.fields ? std::optional<double>(s.lastFrameSeconds) : none);
    perChannel(5, [&](int n) { return numberOf(field(Quantity::Measured, n)); });
    perChannel(6, [&](int n) { return numberOf(field(Quantity::Tl, n)); });
    perChannel(7, [&](int n) { return numberOf(field(Quantity::Th, n)); });
    perChannel(8, [&](int n) { return modeNumber(field(Quantity::Mode, n)); });
    perChannel(9, [&](int n) { return relayNumber(field(Quantity::Relay, n)); });
    perChannel(10, [&](int n) -> std::optional<double> {
        return s.verdict.overTemperature[size_t(n)] ? 1.0 : 0.0;
    });
    scalar(11, s.fields ? std::optional<double>(s.verdict.dew ? 1.0 : 0.0) : none);
    scalar(12, double(s.frames));
    scalar(13, double(s.connectionFailures));
    scalar(14, double(s.linkLosses));
    scalar(15, double(s.historyWriteErrors));
}

QByteArray MetricsRegistry::render() const {
    qsizetype size = 0;
    for (const Entry& e : controllers_)
        for (const QByteArray& lines : e.lines)
            size += lines.size();
    QByteArray out;
    out.reserve(size + 4096);
    for (int f = 0; f < FamilyCount; ++f) {
        appendHeader(out, Families[f].name, Families[f].type, Families[f].help);
        for (const Entry& e : controllers_)
            out += e.lines[size_t(f)];
    }
    return out;
}

} // namespace kpw
