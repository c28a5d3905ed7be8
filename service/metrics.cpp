#include "metrics.h"

#include "convert.h"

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

double flag(bool set) {
    return set ? 1.0 : 0.0;
}

using ControllerValue = double (*)(const ControllerSnapshot&);
// A channel's value once a frame has come; none: the channel has no sample.
using ChannelValue = std::optional<double> (*)(const ChannelFields&, const FrameVerdict&,
                                               int channel);

// One metric family: its name, type and help, and the function that reads its value, with
// which samples it has. A new metric is one more row of Families.
struct Family {
    const char* name;
    const char* type;
    const char* help;
    ControllerValue controller = nullptr; // one sample per controller
    bool afterFirstFrame = false;         // ... only once a frame has come
    ChannelValue channel = nullptr;       // one sample per channel (K1..K5)
};

constexpr Family perController(const char* name, const char* type, const char* help,
                               ControllerValue value) {
    return {name, type, help, value, false, nullptr};
}
constexpr Family afterFirstFrame(const char* name, const char* type, const char* help,
                                 ControllerValue value) {
    return {name, type, help, value, true, nullptr};
}
constexpr Family perChannel(const char* name, const char* type, const char* help,
                            ChannelValue value) {
    return {name, type, help, nullptr, true, value};
}

// The families in the order of the text.
constexpr Family Families[] = {
    perController("kpw58_link_up", "gauge",
                  "Whether the link to the controller is up (1) or down (0), as the monitor's "
                  "status \"Połączono\" shows it.",
                  [](const ControllerSnapshot& s) { return flag(s.linkUp); }),
    perController("kpw58_link_changed_timestamp_seconds", "gauge",
                  "Unix time of the last change of kpw58_link_up, or of the start of watching.",
                  [](const ControllerSnapshot& s) { return s.linkChangedSeconds; }),
    perController("kpw58_watch_started_timestamp_seconds", "gauge",
                  "Unix time at which the service started watching the controller.",
                  [](const ControllerSnapshot& s) { return s.watchStartedSeconds; }),
    perController("kpw58_poll_period_seconds", "gauge",
                  "Period of the automatic status requests, in seconds.",
                  [](const ControllerSnapshot& s) { return double(s.pollSeconds); }),
    afterFirstFrame("kpw58_last_frame_timestamp_seconds", "gauge",
                    "Unix time of the last accepted status frame.",
                    [](const ControllerSnapshot& s) { return s.lastFrameSeconds; }),
    perChannel("kpw58_temperature_celsius", "gauge", "Measured temperature of the channel.",
               [](const ChannelFields& f, const FrameVerdict&, int n) {
                   return numberOf(f.eot[size_t(n)]);
               }),
    perChannel("kpw58_threshold_low_celsius", "gauge", "Lower threshold TL of the channel.",
               [](const ChannelFields& f, const FrameVerdict&, int n) {
                   return numberOf(f.etd[size_t(n)]);
               }),
    perChannel("kpw58_threshold_high_celsius", "gauge", "Upper threshold TH of the channel.",
               [](const ChannelFields& f, const FrameVerdict&, int n) {
                   return numberOf(f.etg[size_t(n)]);
               }),
    perChannel("kpw58_mode", "gauge", "Relay mode of the channel (0 to 9).",
               [](const ChannelFields& f, const FrameVerdict&, int n) {
                   return modeNumber(f.etp[size_t(n)]);
               }),
    perChannel("kpw58_relay_on", "gauge", "Whether the channel's relay is on (1) or off (0).",
               [](const ChannelFields& f, const FrameVerdict&, int n) {
                   return relayNumber(f.esp[size_t(n)]);
               }),
    perChannel("kpw58_over_temperature", "gauge",
               "Whether the monitor marks the channel's temperature red: over its upper "
               "threshold or its relay in the alarm position.",
               [](const ChannelFields&, const FrameVerdict& v, int n) -> std::optional<double> {
                   return flag(v.overTemperature[size_t(n)]);
               }),
    afterFirstFrame("kpw58_dew_alarm", "gauge",
                    "Whether the last frame raised the dew alarm (channel K5).",
                    [](const ControllerSnapshot& s) { return flag(s.verdict.dew); }),
    perController("kpw58_frames_total", "counter", "Accepted status frames.",
                  [](const ControllerSnapshot& s) { return double(s.frames); }),
    perController("kpw58_connection_failures_total", "counter", "Connection attempts that failed.",
                  [](const ControllerSnapshot& s) { return double(s.connectionFailures); }),
    perController("kpw58_link_losses_total", "counter",
                  "Links lost after a connection: the watchdog or the controller closing it.",
                  [](const ControllerSnapshot& s) { return double(s.linkLosses); }),
    perController("kpw58_history_write_errors_total", "counter",
                  "History lines (alarm log or temperature log) that could not be written.",
                  [](const ControllerSnapshot& s) { return double(s.historyWriteErrors); }),
};
constexpr qsizetype FamilyCount = qsizetype(std::size(Families));

// This controller's samples of one family.
QByteArray familyLines(const Family& family, const QByteArray& controller,
                       const ControllerSnapshot& s) {
    QByteArray out;
    if (family.afterFirstFrame && !s.fields) return out;
    if (family.controller) {
        appendSample(out, family.name, controller, family.controller(s));
        return out;
    }
    for (int n = 0; n < ChannelCount; ++n)
        if (const auto value = family.channel(*s.fields, s.verdict, n))
            appendChannelSample(out, family.name, controller, n, *value);
    return out;
}

} // namespace

void MetricsRegistry::set(const QString& controller, const ControllerSnapshot& s) {
    const QByteArray name = controller.toUtf8();
    QList<QByteArray>& lines = controllers_[controller];
    lines.resize(FamilyCount);
    for (qsizetype f = 0; f < FamilyCount; ++f)
        lines[f] = familyLines(Families[f], name, s);
}

QByteArray MetricsRegistry::render() const {
    qsizetype size = 0;
    for (const QList<QByteArray>& lines : controllers_)
        for (const QByteArray& l : lines)
            size += l.size();
    QByteArray out;
    out.reserve(size + 4096);
    for (qsizetype f = 0; f < FamilyCount; ++f) {
        appendHeader(out, Families[f].name, Families[f].type, Families[f].help);
        for (const QList<QByteArray>& lines : controllers_)
            out += lines[f];
    }
    return out;
}

} // namespace kpw
