// SPDX-License-Identifier: GPL-3.0-or-later
// A program whose slot lets an error escape, reached from the event loop in the way its first
// argument names ("timer" or "queued") with the error its second names ("app" or "std").
// It closes the error report as an operator would and prints what the report offered; if the
// program goes on afterwards it says so and ends with 0.
#include "error_report.h"
#include "errors.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

constexpr int CloserPeriodMs = 20;
constexpr int GoneOnAfterMs = 5000;

[[noreturn]] void throwError(const QString& kind) {
    if (kind == QLatin1String("app"))
        throw kpw::ConversionError(QStringLiteral("\"abc\" is an invalid integer"));
    throw std::runtime_error("plain failure");
}

} // namespace

int main(int argc, char** argv) {
    kpw::Application app(argc, argv);
    const QString route = app.arguments().value(1);
    const QString kind = app.arguments().value(2);

    QObject target;
    if (route == QLatin1String("timer"))
        QTimer::singleShot(0, &target, [kind] { throwError(kind); });
    else
        QMetaObject::invokeMethod(
            &target, [kind] { throwError(kind); }, Qt::QueuedConnection);

    QTimer closer;
    closer.setInterval(CloserPeriodMs);
    QObject::connect(&closer, &QTimer::timeout, &app, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        QStringList buttons;
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        std::printf("report: %s | %s | %s\n", qPrintable(box->text()),
                    qPrintable(box->informativeText()), qPrintable(buttons.join(u',')));
        std::fflush(stdout);
        box->buttons().constFirst()->click();
    });
    closer.start();

    QTimer::singleShot(GoneOnAfterMs, &app, [] {
        std::printf("went on\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return app.exec();
}
