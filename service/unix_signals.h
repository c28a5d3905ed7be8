// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kpw {

// SIGHUP, SIGTERM and SIGINT turned into Qt signals: the handler only writes the signal's
// number into a pipe, and the event loop reads it from there.
class UnixSignals final : public QObject {
    Q_OBJECT
  public:
    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

    // False when the pipe or the handlers could not be set up (errno tells why).
    bool isReady() const { return notifier_ != nullptr; }

  Q_SIGNALS:
    void reloadRequested();
    void stopRequested(int signalNumber);

  private:
    void readPipe();
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kpw
