#pragma once

#include "metrics.h"

#include <QString>

namespace kpw {

// Follows one controller's link and frames and keeps its snapshot in the registry: each event
// changes a copy, which then replaces the registry's whole.
class ControllerFeed {
  public:
    ControllerFeed(MetricsRegistry& registry, QString controller, int pollSeconds,
                   double nowSeconds);
    ~ControllerFeed();
    ControllerFeed(const ControllerFeed&) = delete;
    ControllerFeed& operator=(const ControllerFeed&) = delete;

    // The readings are withheld this long after the last frame; three polling periods by default.
    void setStaleAfterMs(qint64 ms) { staleAfterMs_ = ms; }
    // Withholds the readings once their time is up; nowMs on a monotonic clock, as for
    // frameAccepted. Called now and then (a sweep over every controller, not a timer each).
    void checkStale(qint64 nowMs);
    // Whether the monitor would show "Połączono" now.
    void setLinkUp(bool up, double nowSeconds);
    void linkLost();
    void connectionFailed();
    void frameAccepted(const ChannelFields& fields, const FrameVerdict& verdict,
                       double frameSeconds, qint64 nowMs = 0, const QString& frameText = {});
    void historyWriteFailed(int lines = 1);
    void answerRejected();
    void requestUnanswered();
    // The time of the last frame accepted before this watch began (read back from the
    // controller's temperature log), so that a restart forgets no staleness.
    void restoreLastFrame(double frameSeconds);

  private:
    void publish() { registry_.set(controller_, snapshot_); }

    MetricsRegistry& registry_;
    QString controller_;
    ControllerSnapshot snapshot_;
    qint64 staleAfterMs_;
    qint64 lastFrameAtMs_ = 0; // monotonic
};

} // namespace kpw
