#pragma once

#include "field.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <array>
#include <optional>

namespace kpw {

// One channel field as the window would show it after the rules and alarms of a frame.
struct FieldState {
    QString text;
    Color color;
};

// The six fields of one channel.
struct ChannelReading {
    FieldState upper;    // TH (etgKn)
    FieldState lower;    // TL (etdKn)
    FieldState mode;     // etpKn
    FieldState measured; // eotKn
    FieldState relay;    // espKn
    FieldState kind;     // erczKn
};

// Everything the service tells about one controller. A frame's values are replaced whole
// when the frame is accepted, never field by field, so a scrape never sees half of one.
struct ControllerSnapshot {
    bool linkUp = false; // the window would show "Połączono"
    std::optional<std::array<ChannelReading, ChannelCount>> channels; // after the first frame
    double lastFrameSeconds = 0;    // Unix time of the last accepted frame
    double linkChangedSeconds = 0;  // Unix time linkUp last changed (or start)
    double watchStartedSeconds = 0; // Unix time the controller was started
    int pollSeconds = 60;
    quint64 frames = 0;
    quint64 connectionFailures = 0;
    quint64 linkLosses = 0;
    quint64 historyWriteErrors = 0;
    quint64 rejectedAnswers = 0;    // answers that were no status frame
    quint64 unansweredRequests = 0; // requests that brought nothing back
    // No frame for three polling periods: the readings are no longer told as if live; the
    // alarm gauges keep their last state.
    bool stale = false;
};

// What kpw58_controller_info tells of a controller: where it is and its own labels.
struct ControllerInfo {
    QByteArray address;
    QByteArray port;
    QByteArray serial;
    QList<QPair<QByteArray, QString>> labels; // names as Prometheus allows, values any text
};

// The thirty fields as they stand, for a snapshot.
std::array<ChannelReading, ChannelCount> channelStates(const ChannelFields& fields);

// The number a field shows, read as the window's threshold rule reads it: leading blanks and
// tabs, one sign, decimal digits. "---", an empty field, a trailing blank and any other text
// give none.
std::optional<double> fieldNumber(const QString& text);
// 1 for a relay that is on ("WL ", "RWL"), 0 for "WYL", none for any other text.
std::optional<int> relayOn(const QString& text);
// The window's over-temperature mark: the measured field in red after rules and alarms.
bool overTemperature(const ChannelReading& channel);
// The dew alarm paints the measured field of K5 maroon.
bool dewAlarm(const std::array<ChannelReading, ChannelCount>& channels);

// The controllers' snapshots by name, rendered in the Prometheus text format.
class MetricsRegistry {
  public:
    // The metric families of the text, each with its samples of every controller.
    static constexpr int FamilyCount = 19;

    // Replaces the controller's snapshot and writes its lines of the text at once, so that a
    // scrape only joins what is written.
    void set(const QString& controller, const ControllerSnapshot& snapshot);
    void remove(const QString& controller) { controllers_.remove(controller); }
    // The info sample of a controller that has a snapshot; kept until it is removed.
    void setInfo(const QString& controller, const ControllerInfo& info);
    // The outcome of the latest reading of the configuration file (at start or reload).
    void setReloadOutcome(bool successful, double nowSeconds);
    const ControllerSnapshot* find(const QString& controller) const {
        const auto it = controllers_.constFind(controller);
        return it == controllers_.constEnd() ? nullptr : &it->snapshot;
    }
    int size() const { return int(controllers_.size()); }

    // The Prometheus text exposition format, version 0.0.4.
    QByteArray render() const;

  private:
    struct Entry {
        ControllerSnapshot snapshot;
        std::array<QByteArray, FamilyCount> lines; // this controller's samples of each family
        QByteArray info;                           // its kpw58_controller_info sample
    };
    QMap<QString, Entry> controllers_; // sorted: a stable order for scrapes
    bool reloadSuccessful_ = true;
    double reloadSuccessSeconds_ = 0;
};

// The content type of render()'s text.
inline constexpr const char* MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace kpw
