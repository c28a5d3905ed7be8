// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the real main window while the watchdog's echo waits for an answer that will never
// come: the program ends at once, and writes no lost-link line on its way out.
//
// The window runs in a child process of this same program, started under `unshare -n` with
// KPW58_NETNS_SCENARIO set: it brings up the loopback of its own throw-away network namespace,
// drops echo requests there with nftables, connects the window to a loopback controller, waits
// until an echo is pending and closes the window. The test process measures when the child is
// gone and reads the alarm log it left.
#include "error_report.h"
#include "history.h"
#include "secondary_windows.h"
#include "simulator.h"
#include "unit1.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "netns_helper.h"

#include <cstdio>

using nstools::cannotSetUp;
using nstools::monotonicMs;
using nstools::print;
using nstools::setUp;

namespace {

constexpr int HelperProcessLimitMs = 60000;
constexpr int WaitMs = 5000;
// A short period brings the first echo soon; its limit stays the real one.
constexpr int ShortWatchdogMs = 100;
// How soon after the close the process must be gone.
constexpr qint64 GoneWithinMs = 1000;

// ---- helper mode: runs inside the new network namespace ----

int runWindow(int argc, char** argv) {
    if (const int refused = nstools::refuseOutsideOwnNamespace()) return refused;
    QString failed = setUp(QStringLiteral("ip"), {"link", "set", "lo", "up"});
    if (failed.isEmpty())
        failed = setUp(QStringLiteral("nft"), {"-f", "-"},
                       nstools::dropEchoRequestsRules("kpw58_closing_test"));
    if (!failed.isEmpty()) return cannotSetUp(failed);

    // The window exactly as the program builds it, with its error report written out.
    kpw::Application app(argc, argv);
    kpw::TForm1 form([](const QString& message) {
        std::fprintf(stderr, "error report: %s\n", qPrintable(message));
    });
    kpw::SecondaryWindows secondary = kpw::createSecondaryWindows(&form);
    form.setSecondaryWindows(secondary.all());
    form.show();

    kpw::ControllerSimulator sim;
    sim.setSerial(QStringLiteral("12345"));
    if (!sim.listen()) return cannotSetUp(QStringLiteral("the simulator cannot listen"));
    form.findChild<QLineEdit*>(QStringLiteral("EDIT_IP"))->setText(QStringLiteral("127.0.0.1"));
    form.findChild<QLineEdit*>(QStringLiteral("Edit_Port"))->setText(QString::number(sim.port()));
    form.findChild<QLineEdit*>(QStringLiteral("Edit_SN"))->setText(QStringLiteral("12345"));
    form.session().setPeriods(kpw::MillisecondsPerMinute, ShortWatchdogMs, kpw::LampLitMs);
    form.findChild<QPushButton*>(QStringLiteral("Polacz"))->click();
    kpw::Session& monitor = form.session();
    if (!QTest::qWaitFor([&] { return monitor.isConnected(); }, WaitMs)) {
        std::fprintf(stderr, "no connection to the controller\n");
        return 2;
    }
    const bool pending = QTest::qWaitFor([&] { return monitor.isEchoPending(); }, WaitMs);
    print("pending", pending);

    // The title bar's close, once the event loop runs.
    QTimer::singleShot(0, &form, [&form] {
        print("closing_at", monotonicMs());
        form.close();
    });
    const int code = app.exec();
    print("loop_ended_at", monotonicMs());
    return code;
}

} // namespace

class TestClosing : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void closingDuringAnEcho();
};

void TestClosing::closingDuringAnEcho() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    nstools::NamespaceRun run;
    run.scenario = QStringLiteral("close during an echo");
    run.limitMs = HelperProcessLimitMs;
    run.workingDirectory = dir.path();
    const nstools::ChildResult result = nstools::runInNamespace(run);
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QVERIFY2(!result.errors.contains(QLatin1String("error report")), qPrintable(result.errors));

    const qint64 goneAt = result.endedAtMs;
    const auto& values = result.values;
    QCOMPARE(values.value(QStringLiteral("pending")), QStringLiteral("1"));
    const qint64 closingAt = values.value(QStringLiteral("closing_at")).toLongLong();
    QVERIFY(closingAt > 0);
    QVERIFY2(goneAt - closingAt < GoneWithinMs,
             qPrintable(QStringLiteral("gone %1 ms after the close").arg(goneAt - closingAt)));
    qInfo("the program was gone %lld ms after the close (its event loop ended after %lld ms)",
          goneAt - closingAt,
          values.value(QStringLiteral("loop_ended_at")).toLongLong() - closingAt);

    QFile log(QDir(dir.path()).filePath(QString::fromLatin1(kpw::AlarmLogName)));
    QVERIFY2(log.open(QIODevice::ReadOnly), "the window made no alarm log");
    QCOMPARE(QString::fromUtf8(log.readAll()), QString());
}

int main(int argc, char** argv) {
    if (nstools::isNamespaceChild()) return runWindow(argc, argv);
    QCoreApplication app(argc, argv);
    TestClosing test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_closing.moc"
