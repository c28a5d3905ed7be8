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

    // Whether the monitor would show "Połączono" now.
    void setLinkUp(bool up, double nowSeconds);
    void linkLost();
    void connectionFailed();
    void frameAccepted(const ChannelFields& fields, const FrameVerdict& verdict,
                       double frameSeconds);
    void historyWriteFailed();

  private:
    void publish() { registry_.set(controller_, snapshot_); }

    MetricsRegistry& registry_;
    QString controller_;
    ControllerSnapshot snapshot_;
};

} // namespace kpw
