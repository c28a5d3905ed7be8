// The main window started with settings: what it fills in, the connection it makes through
// the operator's own "Połącz", the polling box it ticks once connected, the one box for a bad
// settings file, and the untouched specified start when there is nothing to apply.
#include "simulator.h"
#include "start_profile.h"
#include "unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kpw;

namespace {

constexpr int WaitMs = 5000;
// A polling "minute" short enough that a record comes within a test.
constexpr double TestMsPerMinute = 200.0;
constexpr int TestWatchdogMs = 10000;
constexpr int TestLampMs = 1000;

int records(const QTemporaryDir& dir) {
    QFile f(dir.filePath(QString::fromLatin1(TemperatureLogName)));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return int(f.readAll().count("\r\n")) - 1; // without the header
}

// A barrier: a call queued now runs after every call the start queued before it (the press of
// "Połącz", the settings box), so once it has run, their effects are in place.
bool runQueuedCalls() {
    QObject context;
    bool ran = false;
    QTimer::singleShot(0, &context, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, WaitMs);
}

} // namespace

class TestStartWindow : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();
    void emptyStartIsTheSpecifiedOne();
    void fillsWithoutConnecting();
    void connectsAndPolls();
    void connectsWithoutPolling();
    void failedConnectionTicksNothingLater();
    void settingsProblemsInOneBox();

  private:
    template <typename T> T* control(const char* name) const {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    // A barrier: the operator's "Sprawdź" and its answer's record. The answer comes after the
    // connect callback and whatever that callback set going (a tick of the polling box).
    bool answerThroughWindow() {
        const int before = records(*dir);
        control<QPushButton>("Sprawdz")->click();
        return QTest::qWaitFor([&] { return records(*dir) == before + 1; }, WaitMs);
    }
    StartRequest connectRequest(bool poll) const {
        StartRequest request;
        request.settings.address = QStringLiteral("127.0.0.1");
        request.settings.port = QString::number(sim->port());
        request.settings.serial = QStringLiteral("12345");
        if (poll) request.settings.pollMinutes = 1;
        request.settings.connect = true;
        return request;
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ControllerSimulator> sim;
    std::unique_ptr<TForm1> form;
    QStringList reports;
};

void TestStartWindow::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    sim = std::make_unique<ControllerSimulator>();
    sim->setSerial(QStringLiteral("12345"));
    QVERIFY(sim->listen());
    reports.clear();
    form = std::make_unique<TForm1>([this](const QString& m) { reports << m; }, dir->path());
    form->session().setPeriodsForTesting(TestMsPerMinute, TestWatchdogMs, TestLampMs);
}

void TestStartWindow::cleanup() {
    form.reset();
    sim.reset();
    dir.reset();
}

void TestStartWindow::emptyStartIsTheSpecifiedOne() {
    applyStartRequest(*form, StartRequest{});
    form->show();
    QVERIFY(runQueuedCalls());
    for (const char* name : {"EDIT_IP", "Edit_Port", "Edit_SN"})
        QVERIFY2(control<QLineEdit>(name)->text().isEmpty(), name);
    QCOMPARE(control<QSpinBox>("czas")->value(), 1);
    QVERIFY(!control<QCheckBox>("CheckBox1")->isChecked());
    QCOMPARE(control<QLabel>("Status")->text(), QStringLiteral("Rozłączono"));
    QCOMPARE(control<QPushButton>("Polacz")->text(), QStringLiteral("Połącz"));
    QCOMPARE(form->session().linkState(), TcpClientComponent::State::Idle);
    QCOMPARE(sim->clientCount(), 0);
    QVERIFY(!form->findChild<QMessageBox*>());
    QVERIFY(reports.isEmpty());
}

void TestStartWindow::fillsWithoutConnecting() {
    StartRequest request = connectRequest(false);
    request.settings.connect = false;
    request.settings.pollMinutes = 7;
    applyStartRequest(*form, request);
    // Filled before the window is first shown.
    QCOMPARE(control<QLineEdit>("EDIT_IP")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(control<QLineEdit>("Edit_Port")->text(), QString::number(sim->port()));
    QCOMPARE(control<QLineEdit>("Edit_SN")->text(), QStringLiteral("12345"));
    QCOMPARE(control<QSpinBox>("czas")->value(), 7);
    form->show();
    QVERIFY(runQueuedCalls());
    QCOMPARE(sim->clientCount(), 0);
    QVERIFY(!control<QCheckBox>("CheckBox1")->isChecked());
    QCOMPARE(form->session().linkState(), TcpClientComponent::State::Idle);
}

void TestStartWindow::connectsAndPolls() {
    applyStartRequest(*form, connectRequest(true));
    form->show();
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("Status")->text(), QStringLiteral("Połączono"),
                              WaitMs);
    QCOMPARE(control<QPushButton>("Polacz")->text(), QStringLiteral("Rozłącz"));
    QTRY_VERIFY_WITH_TIMEOUT(control<QCheckBox>("CheckBox1")->isChecked(), WaitMs);
    QVERIFY(form->session().isPolling());
    QCOMPARE(form->session().pollingInterval(), int(TestMsPerMinute));
    QVERIFY(form->session().isWatchdogRunning()); // the watchdog of the connect callback
    QTRY_VERIFY_WITH_TIMEOUT(records(*dir) >= 1, WaitMs);
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join(u'\n')));
}

void TestStartWindow::connectsWithoutPolling() {
    applyStartRequest(*form, connectRequest(false));
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(form->session().isConnected(), WaitMs);
    QVERIFY(answerThroughWindow());
    QVERIFY(!control<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(!form->session().isPolling());
    QCOMPARE(records(*dir), 1); // the barrier's own
}

// A refused connection shows the specified box; a connection the operator makes later is his
// own, and the start's polling request does not come back to tick the box then.
void TestStartWindow::failedConnectionTicksNothingLater() {
    const StartRequest request = connectRequest(true);
    sim->close(); // refused
    QString boxText;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&boxText] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->accept();
        }
    });
    closer.start(20);
    applyStartRequest(*form, request);
    form->show();
    QTRY_COMPARE_WITH_TIMEOUT(boxText, QStringLiteral("Nie można nawiązać połączenia #2#"), WaitMs);
    closer.stop();

    QVERIFY(sim->listen(quint16(request.settings.port->toUInt())));
    control<QPushButton>("Polacz")->click();
    QTRY_VERIFY_WITH_TIMEOUT(form->session().isConnected(), WaitMs);
    QVERIFY(answerThroughWindow());
    QVERIFY(!control<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(!form->session().isPolling());
    QCOMPARE(records(*dir), 1); // the barrier's own
}

void TestStartWindow::settingsProblemsInOneBox() {
    StartRequest request;
    request.settings.address = QStringLiteral("10.0.0.5");
    request.settingsPath = dir->filePath(QStringLiteral("kpw58.ini"));
    request.fileProblems = QStringList{QStringLiteral("port: „x” nie jest numerem portu"),
                                       QStringLiteral("nieznany klucz „nr_seryjny”")};
    applyStartRequest(*form, request);
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(form->findChild<QMessageBox*>(QStringLiteral("SettingsProblems")),
                             WaitMs);
    QCOMPARE(form->findChildren<QMessageBox*>().size(), 1);
    auto* box = form->findChild<QMessageBox*>(QStringLiteral("SettingsProblems"));
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal()); // the monitor goes on working behind it
    for (const QString& part : request.fileProblems + QStringList{request.settingsPath})
        QVERIFY2(box->text().contains(part), qPrintable(box->text()));
    QCOMPARE(control<QLineEdit>("EDIT_IP")->text(), QStringLiteral("10.0.0.5"));
    QCOMPARE(sim->clientCount(), 0);
}

QTEST_MAIN(TestStartWindow)
#include "tst_start_window.moc"
