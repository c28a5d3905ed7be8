#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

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
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    QWidget* window_;
    bool painted_ = false;
};
