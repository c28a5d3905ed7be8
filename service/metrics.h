#pragma once

#include "alarms.h"
#include "field.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace kpw {

// Everything the service tells about one controller. A frame's values are replaced whole
// when the frame is accepted, never field by field, so a scrape never sees half of one.
struct ControllerSnapshot {
    bool linkUp = false;                 // the window would show "Połączono"
    std::optional<ChannelFields> fields; // after the first frame, as the window shows them
    FrameVerdict verdict;                // the alarms' verdict on that frame
    double lastFrameSeconds = 0;         // Unix time of the last accepted frame
    double linkChangedSeconds = 0;       // Unix time linkUp last changed (or start)
    double watchStartedSeconds = 0;      // Unix time the controller was started
    int pollSeconds = 60;
    quint64 frames = 0;
    quint64 connectionFailures = 0;
    quint64 linkLosses = 0;
    quint64 historyWriteErrors = 0;
};

// The controllers' metrics by name, rendered in the Prometheus text format.
class MetricsRegistry {
  public:
    // Writes the controller's lines of every metric family from its snapshot at once,
    // replacing the lines it had, so that a scrape only joins what is written.
    void set(const QString& controller, const ControllerSnapshot& snapshot);
    void remove(const QString& controller) { controllers_.remove(controller); }
    int size() const { return int(controllers_.size()); }

    // The Prometheus text exposition format, version 0.0.4.
    QByteArray render() const;

  private:
    // Per controller, sorted for a stable order of scrapes: its samples of each family.
    QMap<QString, QList<QByteArray>> controllers_;
};

// The content type of render()'s text.
inline constexpr const char* MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace kpw
