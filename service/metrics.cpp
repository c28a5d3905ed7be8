#include "metrics.h"

#include <functional>

namespace kpw {

std::array<ChannelReading, ChannelCount> channelStates(const ChannelFields& fields) {
    auto state = [](const Field* f) { return FieldState{f->text(), f->color()}; };
    std::array<ChannelReading, ChannelCount> channels;
    for (int n = 0; n < ChannelCount; ++n)
        channels[n] = {state(fields.etg[n]), state(fields.etd[n]), state(fields.etp[n]),
                       state(fields.eot[n]), state(fields.esp[n]), state(fields.ercz[n])};
    return channels;
}

std::optional<double> fieldNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return std::nullopt;
    double value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

std::optional<int> relayOn(const QString& text) {
    if (text == u"WL " || text == u"RWL") return 1;
    if (text == u"WYL") return 0;
    return std::nullopt;
}

bool overTemperature(const ChannelReading& channel) {
    return channel.measured.color == clRed;
}

bool dewAlarm(const std::array<ChannelReading, ChannelCount>& channels) {
    return channels[ChannelCount - 1].measured.color == clMaroon;
}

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

QByteArray MetricsRegistry::render() const {
    QByteArray out;
    out.reserve(256 + controllers_.size() * 3000);
    QList<QByteArray> names;
    names.reserve(controllers_.size());
    for (auto it = controllers_.constBegin(); it != controllers_.constEnd(); ++it)
        names.append(it.key().toUtf8());

    using Scalar = std::function<std::optional<double>(const ControllerSnapshot&)>;
    auto scalar = [&](const char* name, const char* type, const char* help, const Scalar& value) {
        appendHeader(out, name, type, help);
        int i = 0;
        for (auto it = controllers_.constBegin(); it != controllers_.constEnd(); ++it, ++i)
            if (const auto v = value(*it)) appendSample(out, name, names[i], *v);
    };
    using PerChannel = std::function<std::optional<double>(const ChannelReading&)>;
    auto perChannel = [&](const char* name, const char* help, const PerChannel& value) {
        appendHeader(out, name, "gauge", help);
        int i = 0;
        for (auto it = controllers_.constBegin(); it != controllers_.constEnd(); ++it, ++i) {
            if (!it->channels) continue;
            for (int n = 0; n < ChannelCount; ++n)
                if (const auto v = value((*it->channels)[n]))
                    appendChannelSample(out, name, names[i], n, *v);
        }
    };

    scalar("kpw58_link_up", "gauge",
           "Whether the link to the controller is up (1) or down (0), as the monitor's status "
           "\"Połączono\" shows it.",
           [](const ControllerSnapshot& s) { return s.linkUp ? 1.0 : 0.0; });
    scalar("kpw58_link_changed_timestamp_seconds", "gauge",
           "Unix time of the last change of kpw58_link_up, or of the start of watching.",
           [](const ControllerSnapshot& s) { return s.linkChangedSeconds; });
    scalar("kpw58_watch_started_timestamp_seconds", "gauge",
           "Unix time at which the service started watching the controller.",
           [](const ControllerSnapshot& s) { return s.watchStartedSeconds; });
    scalar("kpw58_poll_period_seconds", "gauge",
           "Period of the automatic status requests, in seconds.",
           [](const ControllerSnapshot& s) { return double(s.pollSeconds); });
    scalar("kpw58_last_frame_timestamp_seconds", "gauge",
           "Unix time of the last accepted status frame.",
           [](const ControllerSnapshot& s) -> std::optional<double> {
               if (!s.channels) return std::nullopt;
               return s.lastFrameSeconds;
           });
    perChannel("kpw58_temperature_celsius", "Measured temperature of the channel.",
               [](const ChannelReading& c) { return fieldNumber(c.measured.text); });
    perChannel("kpw58_threshold_low_celsius", "Lower threshold TL of the channel.",
               [](const ChannelReading& c) { return fieldNumber(c.lower.text); });
    perChannel("kpw58_threshold_high_celsius", "Upper threshold TH of the channel.",
               [](const ChannelReading& c) { return fieldNumber(c.upper.text); });
    perChannel("kpw58_mode", "Relay mode of the channel (0 to 9).",
               [](const ChannelReading& c) -> std::optional<double> {
                   const QString& m = c.mode.text;
                   if (m.size() != 1 || m[0] < u'0' || m[0] > u'9') return std::nullopt;
                   return double(m[0].unicode() - u'0');
               });
    perChannel("kpw58_relay_on", "Whether the channel's relay is on (1) or off (0).",
               [](const ChannelReading& c) -> std::optional<double> {
                   if (const auto on = relayOn(c.relay.text)) return double(*on);
                   return std::nullopt;
               });
    perChannel("kpw58_over_temperature",
               "Whether the monitor marks the channel's temperature red: over its upper "
               "threshold or its relay in the alarm position.",
               [](const ChannelReading& c) { return overTemperature(c) ? 1.0 : 0.0; });
    scalar("kpw58_dew_alarm", "gauge", "Whether the last frame raised the dew alarm (channel K5).",
           [](const ControllerSnapshot& s) -> std::optional<double> {
               if (!s.channels) return std::nullopt;
               return dewAlarm(*s.channels) ? 1.0 : 0.0;
           });
    scalar("kpw58_frames_total", "counter", "Accepted status frames.",
           [](const ControllerSnapshot& s) { return double(s.frames); });
    scalar("kpw58_connection_failures_total", "counter", "Connection attempts that failed.",
           [](const ControllerSnapshot& s) { return double(s.connectionFailures); });
    scalar("kpw58_link_losses_total", "counter",
           "Links lost after a connection: the watchdog or the controller closing it.",
           [](const ControllerSnapshot& s) { return double(s.linkLosses); });
    scalar("kpw58_history_write_errors_total", "counter",
           "History lines (alarm log or temperature log) that could not be written.",
           [](const ControllerSnapshot& s) { return double(s.historyWriteErrors); });
    return out;
}

} // namespace kpw
