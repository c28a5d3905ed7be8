// SPDX-License-Identifier: GPL-3.0-or-later
// The main window started with settings: what it fills in, the connection it makes through
// the operator's own "Połącz", the polling box it ticks once connected, the one box for a bad
// settings file, and the untouched specified start when there is nothing to apply; the caption
// that names the profile, the connection edits named by their labels, and the running window
// brought to the front by a second start in its folder.
#include "folder_presence.h"
#include "simulator.h"
#include "start_profile.h"
#include "unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <future>
#include <memory>
#include <tuple>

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
    void captionNamesTheProfile_data();
    void captionNamesTheProfile();
    void connectionEditsNamedByTheirLabels();
    void secondStartBringsWindowToFront();
    void presenceKeepsToItsRequest();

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
    form->session().setPeriods(TestMsPerMinute, TestWatchdogMs, TestLampMs);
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
    // Refused, the port kept bound for the simulator meanwhile.
    sim->setBehaviour(ControllerSimulator::Behaviour::Refuse);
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

    sim->setBehaviour(ControllerSimulator::Behaviour::Normal);
    QVERIFY2(sim->isListening(), qPrintable(sim->errorString()));
    QCOMPARE(sim->port(), quint16(request.settings.port->toUInt()));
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

void TestStartWindow::captionNamesTheProfile_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("caption");
    QTest::newRow("plain start") << QString() << QStringLiteral("KPW58 v 1.0");
    QTest::newRow("profile") << QStringLiteral("chlodnia-1")
                             << QStringLiteral("KPW58 v 1.0 – chlodnia-1");
}

void TestStartWindow::captionNamesTheProfile() {
    QFETCH(QString, profile);
    QFETCH(QString, caption);
    StartRequest request;
    request.profileName = profile;
    applyStartRequest(*form, request);
    QCOMPARE(form->windowTitle(), caption);
}

// Assistive technology reads each connection edit by its label.
void TestStartWindow::connectionEditsNamedByTheirLabels() {
    applyStartRequest(*form, StartRequest{});
    form->show();
    for (const auto& [label, edit, name] : {std::tuple{"Label13", "EDIT_IP", "Adres IP:"},
                                            {"Label14", "Edit_Port", "Port:"},
                                            {"Label15", "Edit_SN", "Nr seryjny:"}}) {
        QCOMPARE(control<QLabel>(label)->buddy(), control<QLineEdit>(edit));
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(control<QLineEdit>(edit));
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8(name));
    }
}

// A second start in the folder reaches the running program through its local socket: the
// request arrives, the minimised window comes back, and the caller learns the process id.
void TestStartWindow::secondStartBringsWindowToFront() {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString folder = QFileInfo(dir->path()).canonicalFilePath();
    FolderPresence presence;
    QVERIFY2(presence.listen(folder), qPrintable(presence.errorText()));
    QSignalSpy requests(&presence, &FolderPresence::showRequested);
    QObject::connect(&presence, &FolderPresence::showRequested, form.get(),
                     [this] { bringToFront(*form); });
    form->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(form->isMinimized(), WaitMs);

    // The second start waits for the answer; the running program answers from its event loop.
    auto answer = std::async(std::launch::async,
                             [folder] { return FolderPresence::askToShow(folder, WaitMs); });
    QTRY_VERIFY_WITH_TIMEOUT(answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                             WaitMs);
    const FolderPresence::Answer got = answer.get();
    QVERIFY(got.reached);
    QCOMPARE(got.pid, QCoreApplication::applicationPid());
    QCOMPARE(requests.size(), 1);
    QVERIFY(!form->isMinimized());
    QVERIFY(form->isVisible());

    // Another folder has no program: nobody answers.
    QVERIFY(!FolderPresence::askToShow(runtime.path(), WaitMs).reached);
    qunsetenv("XDG_RUNTIME_DIR");
}

// The socket is the running program's own: a file left at its place is replaced, only the user
// may connect, a caller with a wrong request or none is dropped without showing the window and
// holds up nobody, and the socket goes when the program ends.
void TestStartWindow::presenceKeepsToItsRequest() {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString folder = QFileInfo(dir->path()).canonicalFilePath();
    const QString path = FolderPresence::socketPath(folder);
    {
        QFile left(path);
        QVERIFY(left.open(QIODevice::WriteOnly));
    }
    {
        FolderPresence presence;
        QVERIFY2(presence.listen(folder), qPrintable(presence.errorText()));
        const QFileDevice::Permissions others =
            QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QCOMPARE(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
        QSignalSpy requests(&presence, &FolderPresence::showRequested);

        QLocalSocket silent;
        silent.connectToServer(path);
        QVERIFY(silent.waitForConnected(WaitMs));
        QLocalSocket wrong;
        wrong.connectToServer(path);
        QVERIFY(wrong.waitForConnected(WaitMs));
        wrong.write("pokaz okno\n");
        QVERIFY(wrong.waitForBytesWritten(WaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(wrong.state(), QLocalSocket::UnconnectedState, WaitMs);
        QCOMPARE(wrong.readAll(), QByteArray());
        QCOMPARE(requests.size(), 0);

        auto answer = std::async(std::launch::async,
                                 [folder] { return FolderPresence::askToShow(folder, WaitMs); });
        QTRY_VERIFY_WITH_TIMEOUT(
            answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready, WaitMs);
        QVERIFY(answer.get().reached);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(silent.state(), QLocalSocket::ConnectedState);
    }
    QVERIFY(!QFileInfo::exists(path));
    qunsetenv("XDG_RUNTIME_DIR");
}

QTEST_MAIN(TestStartWindow)
#include "tst_start_window.moc"
