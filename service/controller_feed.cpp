#include "controller_feed.h"

namespace kpw {

ControllerFeed::ControllerFeed(MetricsRegistry& registry, QString controller, int pollSeconds,
                               double nowSeconds)
    : registry_(registry), controller_(std::move(controller)) {
    snapshot_.pollSeconds = pollSeconds;
    snapshot_.watchStartedSeconds = nowSeconds;
    snapshot_.linkChangedSeconds = nowSeconds;
    publish();
}

ControllerFeed::~ControllerFeed() {
    registry_.remove(controller_);
}

void ControllerFeed::setLinkUp(bool up, double nowSeconds) {
    if (snapshot_.linkUp == up) return;
    snapshot_.linkUp = up;
    snapshot_.linkChangedSeconds = nowSeconds;
    publish();
}

void ControllerFeed::linkLost() {
    ++snapshot_.linkLosses;
    publish();
}

void ControllerFeed::connectionFailed() {
    ++snapshot_.connectionFailures;
    publish();
}

void ControllerFeed::frameAccepted(const ChannelFields& fields, const FrameVerdict& verdict,
                                   double frameSeconds) {
    ++snapshot_.frames;
    snapshot_.fields = fields;
    snapshot_.verdict = verdict;
    snapshot_.lastFrameSeconds = frameSeconds;
    publish();
}

void ControllerFeed::historyWriteFailed() {
    ++snapshot_.historyWriteErrors;
    publish();
}

} // namespace kpw
