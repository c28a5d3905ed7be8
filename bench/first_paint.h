// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

// Quits the application once the given window's first paint has been delivered: the quit is
// queued, so the whole first frame is painted before the event loop ends. A window that never
// paints ends the run with exit code 3 after a generous time.
class FirstPaintQuit : public QObject {
  public:
    static constexpr int NoPaintMs = 20000;
    static constexpr int NoPaintExit = 3;

    explicit FirstPaintQuit(QWidget* window) : window_(window) {
        qApp->installEventFilter(this);
        QTimer::singleShot(NoPaintMs, qApp, [] {
            std::fputs("no paint of the main window\n", stderr);
            QCoreApplication::exit(NoPaintExit);
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            painted_ = true;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    stamp();
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    // When the measuring parent names a descriptor in KPW58_FIRST_FRAME_FD, the moment the first
    // frame is complete goes there (CLOCK_MONOTONIC in microseconds, as text), so that start-up
    // can be told apart from the exit that follows it.
    static void stamp() {
        const char* fd = std::getenv("KPW58_FIRST_FRAME_FD");
        if (!fd) return;
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%.0f\n",
                                    double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3);
        if (n > 0 && write(std::atoi(fd), text, size_t(n)) != n)
            std::fputs("the moment of the first frame could not be written\n", stderr);
    }

    QWidget* window_;
    bool painted_ = false;
};
