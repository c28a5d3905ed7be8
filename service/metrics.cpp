/*
 * Keeps the text of each controller's samples ready and joins it into one Prometheus page on
 * request. A table of families pairs each metric's name, type and help with a function that reads
 * its value from a snapshot, and a rule for when it has samples. Storing a snapshot runs the whole
 * table once and keeps one piece of text per family; rendering then reads no snapshot, it puts
 * those pieces under their family headers. The info sample is stored beside them and needs a
 * snapshot to be set first. The configuration's two gauges belong to the registry itself and are
 * formatted at each rendering.
 */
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
    // The line feed that ends a sample is written here, so callers put only the name, labels and
    // one space before the value.
    out += '\n';
}

// The help text goes out unescaped, so a new one must hold no backslash or line feed; double
// quotes are allowed there.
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

// For a controller "boiler" and value 1 this gives kpw58_link_up{controller="boiler"} 1 and a line
// feed. The name must already be UTF-8.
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
    // The channel counts from 0, the label from 1: channel 0 becomes K1 and channel 4 becomes K5.
    // One character is added, so this holds for at most nine channels.
    out += char('1' + channel);
    out += "\"} ";
    appendValue(out, value);
}

// A field's number as the threshold rule reads it; none for "---", a blank and other texts.
std::optional<double> numberOf(const FieldValue& field) {
    if (const auto number = fieldNumber(field.text)) return double(*number);
    return std::nullopt;
}

// Accepts exactly one ASCII digit, so "7" gives 7, while "", "12" and "-" give none and the
// channel gets no sample. The length is tested first because m[0] may not be read from an empty
// text.
std::optional<double> modeNumber(const FieldValue& mode) {
    const QString& m = mode.text;
    if (m.size() != 1 || m[0] < u'0' || m[0] > u'9') return std::nullopt;
    return double(m[0].unicode() - u'0');
}

// A text that relayIsOn cannot decide gives no sample instead of 0, so an unknown relay is not
// reported as off.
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
// When a family has samples of a controller.
enum class Shown {
    Always,
    AfterFirstFrame, // once a frame has come (the alarm gauges: their last state stays)
    FrameTimeKnown,  // once a frame's time is known, from a frame or read back at start
    LiveReadings,    // while the last frame is not stale
};

// A row of Families sets exactly one of the two function pointers. They are plain pointers, so the
// lambdas in the table must capture nothing and work only from their arguments.
struct Family {
    const char* name;
    const char* type;
    const char* help;
    ControllerValue controller = nullptr; // one sample per controller
    Shown shown = Shown::Always;
    ChannelValue channel = nullptr; // one sample per channel (K1..K5)
};

constexpr Family perController(const char* name, const char* type, const char* help,
                               ControllerValue value) {
    return {name, type, help, value, Shown::Always, nullptr};
}
constexpr Family afterFirstFrame(const char* name, const char* type, const char* help,
                                 ControllerValue value) {
    return {name, type, help, value, Shown::AfterFirstFrame, nullptr};
}
// Two conditions apply: the family disappears as a whole when the snapshot is stale, and a single
// channel is left out when its value function returns none.
constexpr Family reading(const char* name, const char* type, const char* help, ChannelValue value) {
    return {name, type, help, nullptr, Shown::LiveReadings, value};
}
// Unlike a reading, such a family ignores staleness: its samples stay from the first frame on.
constexpr Family perChannel(const char* name, const char* type, const char* help,
                            ChannelValue value) {
    return {name, type, help, nullptr, Shown::AfterFirstFrame, value};
}

// Besides choosing what is visible, this guards the use of s.fields: familyLines dereferences it
// for channel families, so these must use a rule that demands a frame, as AfterFirstFrame and
// LiveReadings do. A channel family with Always would read an empty optional.
bool shown(Shown when, const ControllerSnapshot& s) {
    switch (when) {
    case Shown::Always:
        return true;
    case Shown::AfterFirstFrame:
        return bool(s.fields);
    case Shown::FrameTimeKnown:
        // Zero, the field's initial value, means that no frame time is known. This does not look
        // at s.fields, so a time can be shown before the first frame's values exist.
        return s.lastFrameSeconds > 0;
    case Shown::LiveReadings:
        return s.fields && !s.stale;
    }
    return false;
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
    {"kpw58_last_frame_timestamp_seconds", "gauge",
     "Unix time of the last accepted status frame (also one before the service's start).",
     [](const ControllerSnapshot& s) { return s.lastFrameSeconds; }, Shown::FrameTimeKnown},
    reading("kpw58_temperature_celsius", "gauge", "Measured temperature of the channel.",
            [](const ChannelFields& f, const FrameVerdict&, int n) {
                return numberOf(f.eot[size_t(n)]);
            }),
    reading("kpw58_threshold_low_celsius", "gauge", "Lower threshold TL of the channel.",
            [](const ChannelFields& f, const FrameVerdict&, int n) {
                return numberOf(f.etd[size_t(n)]);
            }),
    reading("kpw58_threshold_high_celsius", "gauge", "Upper threshold TH of the channel.",
            [](const ChannelFields& f, const FrameVerdict&, int n) {
                return numberOf(f.etg[size_t(n)]);
            }),
    reading("kpw58_mode", "gauge", "Relay mode of the channel (0 to 9).",
            [](const ChannelFields& f, const FrameVerdict&, int n) {
                return modeNumber(f.etp[size_t(n)]);
            }),
    reading("kpw58_relay_on", "gauge", "Whether the channel's relay is on (1) or off (0).",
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
                  "Links lost after a connection: the watchdog, the controller closing it, or "
                  "a request left unanswered.",
                  [](const ControllerSnapshot& s) { return double(s.linkLosses); }),
    perController("kpw58_history_write_errors_total", "counter",
                  "History lines (alarm log or temperature log) that could not be written.",
                  [](const ControllerSnapshot& s) { return double(s.historyWriteErrors); }),
    perController("kpw58_rejected_answers_total", "counter",
                  "Answers to status requests that were not accepted as a status frame "
                  "(garbage, too short, too long).",
                  [](const ControllerSnapshot& s) { return double(s.rejectedAnswers); }),
    perController("kpw58_unanswered_requests_total", "counter",
                  "Status requests that brought no answer at all.",
                  [](const ControllerSnapshot& s) { return double(s.unansweredRequests); }),
    perController("kpw58_stale", "gauge",
                  "Whether the readings are withheld (1): no frame for three polling periods.",
                  [](const ControllerSnapshot& s) { return flag(s.stale); }),
};
// Also the length of every entry's list of lines: position f there belongs to row f of Families.
constexpr qsizetype FamilyCount = qsizetype(std::size(Families));

// This controller's samples of one family.
QByteArray familyLines(const Family& family, const QByteArray& controller,
                       const ControllerSnapshot& s) {
    QByteArray out;
    // An empty result means that the family has no samples for this controller now; its header is
    // still written by render.
    if (!shown(family.shown, s)) return out;
    if (family.controller) {
        appendSample(out, family.name, controller, family.controller(s));
        return out;
    }
    // Channels are decided one by one: if only K2's temperature reads "---", the lines of the
    // other channels are still written.
    for (int n = 0; n < ChannelCount; ++n)
        if (const auto value = family.channel(*s.fields, s.verdict, n))
            appendChannelSample(out, family.name, controller, n, *value);
    return out;
}

// A label value in the text format: backslash, double quote and line feed escaped.
void appendLabelValue(QByteArray& out, const QByteArray& value) {
    // Working byte by byte is sound for UTF-8, since no byte of a multi-byte character equals one
    // of the three ASCII characters sought. For example, a"b becomes a\"b.
    for (const char c : value) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
}

// Starts with a comma, so it can only follow a label already written. The name is copied
// unescaped; only the value is escaped.
void appendLabel(QByteArray& out, const QByteArray& name, const QByteArray& value) {
    out += ',';
    out += name;
    out += "=\"";
    appendLabelValue(out, value);
    out += '"';
}

// The families outside the per-controller rows: the info sample and the configuration's.
constexpr Family InfoFamily = {"kpw58_controller_info", "gauge",
                               "Where the controller is and the labels its configuration gives "
                               "it; always 1."};
// This row and the next have neither value function: they lend only name, type and help to
// appendGlobal and must not be passed to familyLines.
constexpr Family ReloadFamily = {"kpw58_config_last_reload_successful", "gauge",
                                 "Whether the latest reading of the configuration file was good."};
constexpr Family ReloadTimeFamily = {
    "kpw58_config_last_reload_success_timestamp_seconds", "gauge",
    "Unix time of the latest good reading of the configuration file."};

// Header and sample can be written together because the family has a single sample, without
// labels, for the whole service.
void appendGlobal(QByteArray& out, const Family& family, double value) {
    appendHeader(out, family.name, family.type, family.help);
    out += family.name;
    out += ' ';
    appendValue(out, value);
}

} // namespace

// The lines are fixed at this moment: a snapshot that turns stale changes the page only when it is
// set again with the flag raised. An existing info sample is kept.
void MetricsRegistry::set(const QString& controller, const ControllerSnapshot& s) {
    const QByteArray name = controller.toUtf8();
    Entry& e = controllers_[controller];
    e.snapshot = s;
    e.lines.resize(FamilyCount);
    for (qsizetype f = 0; f < FamilyCount; ++f)
        e.lines[f] = familyLines(Families[f], name, s);
    // Called last, so a listener that looks the controller up finds the new snapshot. The test is
    // needed because calling an empty std::function throws.
    if (changed_) changed_(controller);
}

// Without an entry for the controller the call does nothing, so set must come first. Removing a
// controller drops its info too, which then has to be given again. The change listener is not
// called.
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
    // The configured names join the four labels above in one sample, where a label name may occur
    // only once.
    for (const auto& [label, value] : info.labels)
        appendLabel(out, label, value.toUtf8());
    out += "} 1\n";
}

// A failed reading leaves the time alone: after a good one at 1000 and a failed one at 2000, the
// page shows 0 for success and 1000 for the time.
void MetricsRegistry::setReloadOutcome(bool successful, double nowSeconds) {
    reloadSuccessful_ = successful;
    if (successful) reloadSuccessSeconds_ = nowSeconds;
}

QByteArray MetricsRegistry::render() const {
    qsizetype size = 0;
    for (const Entry& e : controllers_) {
        size += e.info.size();
        for (const QByteArray& l : e.lines)
            size += l.size();
    }
    QByteArray out;
    // The sum covers only the stored samples; the extra room is for headers and the global gauges.
    // It is an estimate that saves reallocations, as the array grows when needed.
    out.reserve(size + 4096);
    // Families are the outer loop because the format wants all samples of a metric in one group
    // under its header. Indexing e.lines is valid because entries are created only in set, which
    // fills all positions.
    for (qsizetype f = 0; f < FamilyCount; ++f) {
        appendHeader(out, Families[f].name, Families[f].type, Families[f].help);
        for (const Entry& e : controllers_)
            out += e.lines[f];
    }
    // A controller whose info was never set adds an empty text here, so it simply has no info
    // sample.
    appendHeader(out, InfoFamily.name, InfoFamily.type, InfoFamily.help);
    for (const Entry& e : controllers_)
        out += e.info;
    appendGlobal(out, ReloadFamily, flag(reloadSuccessful_));
    appendGlobal(out, ReloadTimeFamily, reloadSuccessSeconds_);
    return out;
}

} // namespace kpw
