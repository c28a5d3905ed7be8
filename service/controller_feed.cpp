/*
 * Keeps the running record of one controller and publishes it to the registry. Events update the
 * private snapshot, and publish() then hands over the whole of it, so counters and readings from
 * one event appear together. The registry is held by reference and must outlive the feed, whose
 * destructor removes the entry.
 */
#include "controller_feed.h"

namespace kpw {

// After this many polling periods without an accepted frame the readings are withheld.
constexpr int StalePeriods = 3;

ControllerFeed::ControllerFeed(MetricsRegistry& registry, QString controller, int pollSeconds,
                               double nowSeconds)
    : registry_(registry), controller_(std::move(controller)) {
    snapshot_.pollSeconds = pollSeconds;
    snapshot_.watchStartedSeconds = nowSeconds;
    snapshot_.linkChangedSeconds = nowSeconds;
    // With pollSeconds 60 this is 180000 ms; the qint64 factor keeps a long period from
    // overflowing int.
    staleAfterMs_ = StalePeriods * 1000 * qint64(pollSeconds);
    publish();
}

ControllerFeed::~ControllerFeed() {
    registry_.remove(controller_);
}

void ControllerFeed::setLinkUp(bool up, double nowSeconds) {
    // A repeated state must not move linkChangedSeconds, which tells since when the link has been
    // as it is.
    if (snapshot_.linkUp == up) return;
    snapshot_.linkUp = up;
    snapshot_.linkChangedSeconds = nowSeconds;
    publish();
}

// Only counts the loss; linkUp changes through setLinkUp alone.
void ControllerFeed::linkLost() {
    ++snapshot_.linkLosses;
    publish();
}

void ControllerFeed::connectionFailed() {
    ++snapshot_.connectionFailures;
    publish();
}

void ControllerFeed::frameAccepted(const ChannelFields& fields, const FrameVerdict& verdict,
                                   double frameSeconds, qint64 nowMs, const QString& frameText) {
    ++snapshot_.frames;
    snapshot_.frameText = frameText;
    snapshot_.fields = fields;
    snapshot_.verdict = verdict;
    snapshot_.lastFrameSeconds = frameSeconds;
    snapshot_.stale = false;
    lastFrameAtMs_ = nowMs;
    publish();
}

void ControllerFeed::historyWriteFailed(int lines) {
    snapshot_.historyWriteErrors += quint64(lines);
    publish();
}

void ControllerFeed::answerRejected() {
    ++snapshot_.rejectedAnswers;
    publish();
}

void ControllerFeed::requestUnanswered() {
    ++snapshot_.unansweredRequests;
    publish();
}

void ControllerFeed::restoreLastFrame(double frameSeconds) {
    // A time read back from the log must not replace that of a frame received since.
    if (snapshot_.frames > 0) return;
    snapshot_.lastFrameSeconds = frameSeconds;
    publish();
}

void ControllerFeed::checkStale(qint64 nowMs) {
    // The flag is set once per silence, until frameAccepted clears it; the last fields stay in the
    // snapshot.
    if (!snapshot_.fields || snapshot_.stale || nowMs - lastFrameAtMs_ < staleAfterMs_) return;
    snapshot_.stale = true;
    publish();
}

} // namespace kpw
