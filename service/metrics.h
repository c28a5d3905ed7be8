#pragma once

#include "alarms.h"
#include "field.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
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
    quint64 rejectedAnswers = 0;    // answers that were no status frame
    quint64 unansweredRequests = 0; // requests that brought nothing back
    // No frame for three polling periods: the readings are no longer told as if live; the
    // alarm gauges keep their last state.
    bool stale = false;
    QString frameText; // the last accepted frame's 72 characters
};

// What kpw58_controller_info tells of a controller: where it is and its own labels.
struct ControllerInfo {
    QByteArray address;
    QByteArray port;
    QByteArray serial;
    QList<QPair<QByteArray, QString>> labels; // names as Prometheus allows, values any text
};

// The controllers' metrics by name, rendered in the Prometheus text format.
class MetricsRegistry {
  public:
    // Writes the controller's lines of every metric family from its snapshot at once,
    // replacing the lines it had, so that a scrape only joins what is written.
    void set(const QString& controller, const ControllerSnapshot& snapshot);
    // The info sample of a controller that has a snapshot; kept until it is removed.
    void setInfo(const QString& controller, const ControllerInfo& info);
    // The outcome of the latest reading of the configuration file (at start or reload).
    void setReloadOutcome(bool successful, double nowSeconds);
    void remove(const QString& controller) {
        controllers_.remove(controller);
        if (changed_) changed_(controller);
    }
    // Told the name of each controller whose snapshot was set or removed, after the change.
    void setChangeListener(std::function<void(const QString&)> changed) {
        changed_ = std::move(changed);
    }
    const ControllerSnapshot* find(const QString& controller) const {
        const auto it = controllers_.constFind(controller);
        return it == controllers_.constEnd() ? nullptr : &it->snapshot;
    }
    // Every controller's snapshot, in the order of names.
    template <typename Visit> void forEach(Visit visit) const {
        for (auto it = controllers_.cbegin(); it != controllers_.cend(); ++it)
            visit(it.key(), it->snapshot);
    }
    int size() const { return int(controllers_.size()); }

    // The Prometheus text exposition format, version 0.0.4.
    QByteArray render() const;

  private:
    struct Entry {
        ControllerSnapshot snapshot;
        QList<QByteArray> lines; // its samples of each family
        QByteArray info;         // its kpw58_controller_info sample
    };
    // Per controller, sorted for a stable order of scrapes.
    QMap<QString, Entry> controllers_;
    bool reloadSuccessful_ = true;
    double reloadSuccessSeconds_ = 0;
    std::function<void(const QString&)> changed_;
};

// The content type of render()'s text.
inline constexpr const char* MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace kpw
