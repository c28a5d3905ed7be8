// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's pixels, for comparing two builds byte for byte: the first frame as the
// program paints it (read back from the window's backing store) and the window drawn again by
// QWidget::grab(), then the same after the frame view is opened and a frame with every field
// is shown, and after the frame view is closed again. Each picture is written as NAME.png and
// as NAME.rgba (its raw 32-bit pixels) into the folder given on the command line.
// Usage: kpw58-first-frame-dump OUTDIR
#include "error_report.h"
#include "program.h"
#include "session.h"
#include "unit1.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int SettleMs = 100;
constexpr int NoPaintMs = 20000;

void save(const QString& dir, const char* name, const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QString base = dir + QLatin1Char('/') + QLatin1String(name);
    image.save(base + QStringLiteral(".png"));
    QFile raw(base + QStringLiteral(".rgba"));
    if (raw.open(QIODevice::WriteOnly))
        raw.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    std::printf("%s %dx%d\n", name, image.width(), image.height());
}

void saveWindow(const QString& dir, const char* name, kpw::TForm1& form) {
    QScreen* screen = form.screen();
    save(dir, (QByteArray(name) + "-screen").constData(),
         screen->grabWindow(form.winId()).toImage());
    save(dir, (QByteArray(name) + "-grab").constData(), form.grab().toImage());
}

// A status frame: every field with text in its quantity's colours, as a decoded frame gives.
kpw::ChannelFields everyField() {
    kpw::ChannelFields f;
    const char* const texts[] = {"21.5", "-4.0", "105.3", "0.0", "37.9"};
    for (int n = 0; n < kpw::ChannelCount; ++n) {
        f.etg[size_t(n)].text = QString::fromLatin1(texts[n]);
        f.etd[size_t(n)].text = QStringLiteral("-10.5");
        f.etp[size_t(n)].text = QStringLiteral("Grzanie");
        f.eot[size_t(n)].text = QString::fromLatin1(texts[(n + 2) % 5]);
        f.eot[size_t(n)].color = n % 2 ? kpw::clRed : kpw::clLime;
        f.esp[size_t(n)].text = n % 2 ? QStringLiteral("Zał.") : QStringLiteral("Wył.");
        f.ercz[size_t(n)].text = QStringLiteral("Pt100");
    }
    return f;
}

class FirstPaint : public QObject {
  public:
    explicit FirstPaint(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    bool painted() const { return painted_; }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_)
            painted_ = true;
        return false;
    }

  private:
    QWidget* window_;
    bool painted_ = false;
};

void settle() {
    QEventLoop loop;
    QTimer::singleShot(SettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    kpw::Application app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: kpw58-first-frame-dump OUTDIR\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const auto form = kpw::startProgram();
    FirstPaint first(form.get());
    QEventLoop wait;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
        if (first.painted()) wait.quit();
    });
    poll.start(0);
    QTimer::singleShot(NoPaintMs, &wait, [&] { wait.exit(3); });
    if (wait.exec() != 0) return 3;
    poll.stop();
    settle();
    saveWindow(dir, "1-first", *form);

    form->PokazramkeClick();
    form->showLook(kpw::connectedLook());
    form->showReceived(
        QStringLiteral("#01 21.5 -10.5 105.3 0.0 37.9 Pt100 Zał. Wył. Grzanie ąęłóśżźćń "
                       "WWW 0123456789"));
    form->showFields(everyField());
    form->setLampVisible(true);
    form->setAlarmVisible(true);
    settle();
    saveWindow(dir, "2-frame-view", *form);

    form->SchowajramkeClick();
    form->showLook(kpw::disconnectedLook());
    settle();
    saveWindow(dir, "3-frame-view-closed", *form);
    return 0;
}
