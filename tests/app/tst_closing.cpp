// Closing the real main window while the watchdog's echo waits for an answer that will never
// come: the program ends at once, and writes no lost-link line on its way out.
//
// The window runs in a child process of this same program, started under `unshare -n` with
// KPW58_CLOSING_HELPER set: it brings up the loopback of its own throw-away network namespace,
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
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "namespace_tools.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

using nstools::currentNetNamespace;
using nstools::findTool;
using nstools::runTool;

namespace {

constexpr char HelperVariable[] = "KPW58_CLOSING_HELPER";
constexpr char ParentNamespaceVariable[] = "KPW58_CLOSING_PARENT_NETNS";
constexpr int HelperCannotSetUp = nstools::HelperCannotSetUp;
constexpr int HelperProcessLimitMs = 60000;
constexpr int WaitMs = 5000;
// A short period brings the first echo soon; its limit stays the real one.
constexpr int ShortWatchdogMs = 100;
// How soon after the close the process must be gone.
constexpr qint64 GoneWithinMs = 1000;

const QByteArray DropEchoRules = "table inet kpw58_closing_test {\n"
                                 "  chain in {\n"
                                 "    type filter hook input priority 0;\n"
                                 "    icmp type echo-request drop\n"
                                 "  }\n"
                                 "}\n";

void print(const char* key, const QString& value) {
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}

// Milliseconds on the system's monotonic clock, which the child and the test share.
qint64 monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int setupFailure(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    return HelperCannotSetUp;
}

// ---- helper mode: runs inside the new network namespace ----

int runWindow(int argc, char** argv) {
    const QString parent = qEnvironmentVariable(ParentNamespaceVariable);
    if (parent.isEmpty() || currentNetNamespace().isEmpty() || currentNetNamespace() == parent) {
        std::fprintf(stderr, "refusing to set up the network outside a namespace of our own\n");
        return 3;
    }
    QString output;
    if (!runTool(QStringLiteral("ip"), {"link", "set", "lo", "up"}, {}, &output,
                 HelperProcessLimitMs))
        return setupFailure(QStringLiteral("ip link set lo up: ") + output);
    if (!runTool(QStringLiteral("nft"), {"-f", "-"}, DropEchoRules, &output, HelperProcessLimitMs))
        return setupFailure(QStringLiteral("nft: ") + output);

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
    if (!sim.listen()) return setupFailure(QStringLiteral("the simulator cannot listen"));
    form.findChild<QLineEdit*>(QStringLiteral("EDIT_IP"))->setText(QStringLiteral("127.0.0.1"));
    form.findChild<QLineEdit*>(QStringLiteral("Edit_Port"))->setText(QString::number(sim.port()));
    form.findChild<QLineEdit*>(QStringLiteral("Edit_SN"))->setText(QStringLiteral("12345"));
    form.monitor().setPeriodsForTesting(kpw::MillisecondsPerMinute, ShortWatchdogMs,
                                        kpw::LampLitMs);
    form.findChild<QPushButton*>(QStringLiteral("Polacz"))->click();
    kpw::Monitor& monitor = form.monitor();
    if (!QTest::qWaitFor([&] { return monitor.isConnected(); }, WaitMs)) {
        std::fprintf(stderr, "no connection to the controller\n");
        return 2;
    }
    const bool pending = QTest::qWaitFor([&] { return monitor.isEchoPending(); }, WaitMs);
    print("pending", pending ? QStringLiteral("1") : QStringLiteral("0"));

    // The title bar's close, once the event loop runs.
    QTimer::singleShot(0, &form, [&form] {
        print("closing_at", QString::number(monotonicMs()));
        form.close();
    });
    const int code = app.exec();
    print("loop_ended_at", QString::number(monotonicMs()));
    return code;
}

} // namespace

class TestClosing : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void closingDuringAnEcho();
};

void TestClosing::closingDuringAnEcho() {
    if (::geteuid() != 0)
        QSKIP("needs root: the echo that never gets an answer runs in a network namespace of its "
              "own (unshare -n) with an nftables rule");
    for (const char* tool : {"unshare", "ip", "nft"})
        if (findTool(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(HelperVariable, QStringLiteral("1"));
    environment.insert(ParentNamespaceVariable, currentNetNamespace());
    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.setWorkingDirectory(dir.path());
    qint64 goneAt = 0;
    connect(&helper, &QProcess::finished, this, [&goneAt] { goneAt = monotonicMs(); });
    helper.start(findTool(QStringLiteral("unshare")),
                 {QStringLiteral("-n"), QCoreApplication::applicationFilePath()});
    QVERIFY(helper.waitForStarted(HelperProcessLimitMs));
    if (!helper.waitForFinished(HelperProcessLimitMs)) {
        helper.kill();
        helper.waitForFinished(HelperProcessLimitMs);
        QFAIL("the window did not end");
    }
    const QString errors = QString::fromLocal8Bit(helper.readAllStandardError()).trimmed();
    if (helper.exitCode() == HelperCannotSetUp)
        QSKIP(qPrintable(QStringLiteral("cannot set up the namespace: ") + errors));
    QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0,
             qPrintable(errors));
    QVERIFY2(!errors.contains(QLatin1String("error report")), qPrintable(errors));

    QHash<QString, QString> values;
    for (const QString& line : QString::fromUtf8(helper.readAllStandardOutput()).split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0) values.insert(line.left(equals), line.mid(equals + 1));
    }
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
    if (qEnvironmentVariableIsSet(HelperVariable)) return runWindow(argc, argv);
    QCoreApplication app(argc, argv);
    TestClosing test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_closing.moc"
