// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "errors.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace kpw {

// Where a handler's uncaught error goes: the application-wide error report.
using ErrorReport = std::function<void(const QString& message)>;

// Runs one handler to its end; an error it raises ends it and goes to the report, so the
// event loop and the program's state survive it.
template <typename Handler> void runGuarded(const ErrorReport& report, Handler&& handler) {
    try {
        handler();
    } catch (const AppError& e) {
        report(e.message());
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    }
}

// Wires one handler to a signal through the error report. The handler never starts again
// inside its own unfinished call (as it would if a modal loop ran beneath it): the event is
// held and the handler runs once more, with the arguments of the call it interrupted, as soon
// as that call has ended, so nothing is lost; received bytes wait in the component until
// then, a held tick comes a little late. The handler takes the signal's first arguments, as
// a slot would.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connectGuarded(const Sender* sender, Signal signal, const QObject* context,
                                       ErrorReport report, Handler handler) {
    struct Guard {
        bool running = false;
        bool held = false;
    };
    auto guard = std::make_shared<Guard>();
    return QObject::connect(
        sender, signal, context,
        [ guard, report = std::move(report), handler = std::move(handler) ]<typename... Args>(
            const Args&... args) requires std::invocable<const Handler&, const Args&...> {
            if (guard->running) {
                guard->held = true;
                return;
            }
            guard->running = true;
            struct Release {
                Guard& g;
                ~Release() { g.running = false; }
            } release{*guard};
            do {
                guard->held = false;
                runGuarded(report, [&] { handler(args...); });
            } while (guard->held);
        });
}

// At most one error report at a time. A report is opened from the event loop once the handler
// that raised the error has ended, never inside it: its modal loop then has no handler beneath
// it, so no handler starts again inside its own unfinished call, and polling, the watchdog and
// the logs go on while it is open. An error raised while a report waits or is open is folded
// into it: the report shows how many more came and the latest message, so none is lost and a
// steady failure never piles up boxes (nor stack frames).
class ReportGate {
  public:
    // Runs one report to its end, e.g. a modal box with its own event loop. It reads first(),
    // more() and latest() and may set onFolded to refresh itself when another error comes.
    using Show = std::function<void(ReportGate& gate)>;

    explicit ReportGate(Show show) : show_(std::move(show)) {}
    ReportGate(const ReportGate&) = delete;
    ReportGate& operator=(const ReportGate&) = delete;

    void raise(const QString& message) {
        if (waiting_ || open_) {
            ++more_;
            latest_ = message;
            if (onFolded) onFolded();
            return;
        }
        waiting_ = true;
        first_ = message;
        more_ = 0;
        latest_.clear();
        QMetaObject::invokeMethod(
            &anchor_, [this] { open(); }, Qt::QueuedConnection);
    }

    // The report the gate waits to open or has open.
    const QString& first() const { return first_; }
    int more() const { return more_; }
    const QString& latest() const { return latest_; }
    bool isOpen() const { return open_; }

    // Set by the open report; cleared when it ends.
    std::function<void()> onFolded;

  private:
    void open() {
        waiting_ = false;
        open_ = true;
        show_(*this);
        open_ = false;
        onFolded = nullptr;
    }

    Show show_;
    QObject anchor_; // queued openings die with the gate
    bool waiting_ = false;
    bool open_ = false;
    QString first_;
    int more_ = 0;
    QString latest_;
};

} // namespace kpw
