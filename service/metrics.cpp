#include "metrics.h"

#include <functional>
#include <iterator>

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
    {"kpw58_rejected_answers_total", "counter",
     "Answers to status requests that were not accepted as a status frame (garbage, too short, "
     "too long)."},
    {"kpw58_unanswered_requests_total", "counter",
     "Status requests that brought no answer at all."},
    {"kpw58_stale", "gauge",
     "Whether the readings are withheld (1): no frame for three polling periods."},
};
static_assert(std::size(Families) == MetricsRegistry::FamilyCount);

std::optional<double> modeNumber(const ChannelReading& c) {
    const QString& m = c.mode.text;
    if (m.size() != 1 || m[0] < u'0' || m[0] > u'9') return std::nullopt;
    return double(m[0].unicode() - u'0');
}

std::optional<double> relayNumber(const ChannelReading& c) {
    if (const auto on = relayOn(c.relay.text)) return double(*on);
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
    using PerChannel = std::optional<double> (*)(const ChannelReading&);
    auto perChannel = [&](int family, PerChannel value) {
        QByteArray& out = e.lines[size_t(family)];
        out.clear();
        if (!s.channels) return;
        for (int n = 0; n < ChannelCount; ++n)
            if (const auto v = value((*s.channels)[n]))
                appendChannelSample(out, Families[family].name, name, n, *v);
    };
    const std::optional<double> none;
    scalar(0, s.linkUp ? 1.0 : 0.0);
    scalar(1, s.linkChangedSeconds);
    scalar(2, s.watchStartedSeconds);
    scalar(3, double(s.pollSeconds));
    scalar(4, s.lastFrameSeconds > 0 ? std::optional<double>(s.lastFrameSeconds) : none);
    // Stale readings are not told as live: a gap instead of the last frame's values.
    using Reading = std::optional<double> (*)(const ChannelReading&);
    const Reading withheld = [](const ChannelReading&) -> std::optional<double> { return {}; };
    const auto reading = [&](int family, Reading value) {
        perChannel(family, s.stale ? withheld : value);
    };
    reading(5, [](const ChannelReading& c) { return fieldNumber(c.measured.text); });
    reading(6, [](const ChannelReading& c) { return fieldNumber(c.lower.text); });
    reading(7, [](const ChannelReading& c) { return fieldNumber(c.upper.text); });
    reading(8, &modeNumber);
    reading(9, &relayNumber);
    perChannel(10, [](const ChannelReading& c) -> std::optional<double> {
        return overTemperature(c) ? 1.0 : 0.0;
    });
    scalar(11, s.channels ? std::optional<double>(dewAlarm(*s.channels) ? 1.0 : 0.0) : none);
    scalar(12, double(s.frames));
    scalar(13, double(s.connectionFailures));
    scalar(14, double(s.linkLosses));
    scalar(15, double(s.historyWriteErrors));
    scalar(16, double(s.rejectedAnswers));
    scalar(17, double(s.unansweredRequests));
    scalar(18, s.stale ? 1.0 : 0.0);
}

namespace {

// A label value in the text format: backslash, double quote and line feed escaped.
void appendLabelValue(QByteArray& out, const QByteArray& value) {
    for (const char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
}

void appendLabel(QByteArray& out, const QByteArray& name, const QByteArray& value) {
    out += ',';
    out += name;
    out += "=\"";
    appendLabelValue(out, value);
    out += '"';
}

constexpr Family InfoFamily = {"kpw58_controller_info", "gauge",
                               "Where the controller is and the labels its configuration gives "
                               "it; always 1."};
constexpr Family ReloadFamily = {"kpw58_config_last_reload_successful", "gauge",
                                 "Whether the latest reading of the configuration file was good."};
constexpr Family ReloadTimeFamily = {
    "kpw58_config_last_reload_success_timestamp_seconds", "gauge",
    "Unix time of the latest good reading of the configuration file."};

} // namespace

void MetricsRegistry::setInfo(const QString& controller, const ControllerInfo& info) {
    const auto it = controllers_.find(controller);
    if (it == controllers_.end()) return;
    QByteArray& out = it->info;
    out.clear();
    out += InfoFamily.name;
    out += "{controller=\"";
    out += controller.toUtf8();
    out += '"';
    appendLabel(out, "address", info.address);
    appendLabel(out, "port", info.port);
    appendLabel(out, "serial", info.serial);
    for (const auto& [name, value] : info.labels)
        appendLabel(out, name, value.toUtf8());
    out += "} 1\n";
}

void MetricsRegistry::setReloadOutcome(bool successful, double nowSeconds) {
    reloadSuccessful_ = successful;
    if (successful) reloadSuccessSeconds_ = nowSeconds;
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
    appendHeader(out, InfoFamily.name, InfoFamily.type, InfoFamily.help);
    for (const Entry& e : controllers_)
        out += e.info;
    appendHeader(out, ReloadFamily.name, ReloadFamily.type, ReloadFamily.help);
    out += ReloadFamily.name;
    out += ' ';
    appendValue(out, reloadSuccessful_ ? 1 : 0);
    appendHeader(out, ReloadTimeFamily.name, ReloadTimeFamily.type, ReloadTimeFamily.help);
    out += ReloadTimeFamily.name;
    out += ' ';
    appendValue(out, reloadSuccessSeconds_);
    return out;
}

} // namespace kpw
