// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window on the link: what the operator does in Ramka while an answer arrives,
// and closing the window while a host name is still being looked up. The look-up runs in a
// child process with a network namespace and a name server of its own (see netns_helper.h).
#include "error_report.h"
#include "netns_helper.h"
#include "simulator.h"
#include "unit1.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <array>
#include <memory>
#include <vector>

using namespace kpw;

namespace {

constexpr int WaitMs = 5000;
constexpr int ChildLimitMs = 20000;
// The answer comes in two pieces this far apart, time enough to act between them.
constexpr int FirstPiece = 40;
constexpr int PieceGapMs = 300;
// The look-up is under way this long before the window closes.
constexpr int LookUpRunsMs = 300;
constexpr int ExitLimitMs = 2000;

// A name server that never answers: queries go to loopback, where nftables drops them.
const QByteArray SilentResolverConf = "nameserver 127.0.0.1\noptions timeout:30 attempts:2\n";
const QByteArray DropQueries = "table inet kpw58_dns_test {\n"
                               "  chain in {\n"
                               "    type filter hook input priority 0;\n"
                               "    udp dport 53 drop\n"
                               "    tcp dport 53 drop\n"
                               "  }\n"
                               "}\n";

QLineEdit* edit(TForm1& form, const char* name) {
    return form.findChild<QLineEdit*>(QString::fromLatin1(name));
}

// The window connected to the simulator, its history files in a fresh directory.
struct WindowRig {
    QTemporaryDir dir;
    QStringList reports;
    std::unique_ptr<TForm1> form;
    ControllerSimulator sim;

    WindowRig() {
        form = std::make_unique<TForm1>([this](const QString& m) { reports << m; }, dir.path());
        form->show();
        sim.setSerial(QStringLiteral("58"));
        sim.listen();
        edit(*form, "EDIT_IP")->setText(QStringLiteral("127.0.0.1"));
        edit(*form, "Edit_Port")->setText(QString::number(sim.port()));
        edit(*form, "Edit_SN")->setText(QStringLiteral("58"));
    }
    ~WindowRig() { form.reset(); }
    QLineEdit* ramka() { return edit(*form, "Ramka"); }
    void press(const char* button) {
        form->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }
    QList<QByteArray> records() const {
        QFile log(dir.filePath(QString::fromLatin1(TemperatureLogName)));
        if (!log.open(QIODevice::ReadOnly)) return {};
        QList<QByteArray> lines = log.readAll().split('\n');
        lines.removeFirst(); // the header
        lines.removeAll(QByteArray());
        return lines;
    }
};

// ---- child side: closes the window during a look-up, in its own namespace ----

int closeDuringLookUp(int argc, char** argv) {
    if (const int refused = nstools::refuseOutsideOwnNamespace()) return refused;
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("resolv.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly) || file.write(SilentResolverConf) < 0)
        return nstools::cannotSetUp(QStringLiteral("cannot write ") + conf);
    file.close();
    // The mount is private to this child's own mount namespace (unshare -m).
    QString e = nstools::setUp(QStringLiteral("mount"), {QStringLiteral("--bind"), conf,
                                                         QStringLiteral("/etc/resolv.conf")});
    if (e.isEmpty()) e = nstools::setUp(QStringLiteral("ip"), {"link", "set", "lo", "up"});
    if (e.isEmpty()) e = nstools::setUp(QStringLiteral("nft"), {"-f", "-"}, DropQueries);
    if (!e.isEmpty()) return nstools::cannotSetUp(e);

    kpw::Application app(argc, argv);
    TForm1 form([](const QString& m) { std::fprintf(stderr, "report: %s\n", qPrintable(m)); },
                dir.path());
    form.show();
    edit(form, "EDIT_IP")->setText(QStringLiteral("kpw58-controller.test"));
    edit(form, "Edit_Port")->setText(QStringLiteral("5858"));
    form.findChild<QPushButton*>(QStringLiteral("Polacz"))->click();
    QTimer::singleShot(LookUpRunsMs, &form, [&form] {
        nstools::print("resolving",
                       form.session().linkState() == TcpClientComponent::State::Resolving);
        nstools::print("closing_at", nstools::monotonicMs());
        form.close();
    });
    return app.exec();
}

} // namespace

class TestWindowLink : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void fieldsWrittenOnlyWhenChanged_data();
    void fieldsWrittenOnlyWhenChanged();
    void ramkaTakesAnswersAtItsEnd_data();
    void ramkaTakesAnswersAtItsEnd();
    void exitDuringLookUp();
};

void TestWindowLink::ramkaTakesAnswersAtItsEnd_data() {
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectLength"); // 0: only the caret moves to selectFrom
    QTest::newRow("caret at the start") << 0 << 0;
    QTest::newRow("caret in the middle") << 20 << 0;
    QTest::newRow("first ten selected") << 0 << 10;
    QTest::newRow("all selected") << 0 << FirstPiece;
}

void TestWindowLink::fieldsWrittenOnlyWhenChanged_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("between"); // a handler run between the two frames, or empty
    QTest::addColumn<bool>("raises");     // the second frame ends with an error report

    ControllerSimulator sim;
    const QByteArray frame = sim.statusFrame();
    ChannelState hot = sim.channel(1);
    hot.measured = hot.th + 5; // K1 over its threshold: another text and colour
    sim.setChannel(1, hot);
    const QByteArray k1Hot = sim.statusFrame();
    QByteArray badMode = frame;
    badMode[36 + 2] = 'x'; // the mode of K3 is no digit: the sensor-kind step raises

    QTest::newRow("same frame twice") << frame << frame << QString() << false;
    QTest::newRow("K1 gets hot") << frame << k1Hot << QString() << false;
    QTest::newRow("K1 cools down") << k1Hot << frame << QString() << false;
    QTest::newRow("mode no digit") << frame << badMode << QString() << true;
    QTest::newRow("disconnect between") << frame << frame << QStringLiteral("disconnect") << false;
}

// A frame writes each channel edit at most once, and only when its text changes; after every
// handler, also one that raises, the edits show exactly what the fields hold.
void TestWindowLink::fieldsWrittenOnlyWhenChanged() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, between);
    QFETCH(bool, raises);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TForm1 form([](const QString&) {}, dir.path());
    Session& monitor = form.session();
    const Form1Controls& ui = form.controls();
    // The edits show the session's texts and colours, channel by channel.
    auto shown = [&] {
        QStringList differences;
        for (Quantity q : Quantities)
            for (int n = 0; n < ChannelCount; ++n) {
                const QLineEdit* edit = ui.channel(q, n);
                if (edit->text() != monitor.fields().at(q, n).text ||
                    edit->palette().color(QPalette::Base) !=
                        toQColor(monitor.fields().at(q, n).color))
                    differences << edit->objectName();
            }
        return differences;
    };
    auto receive = [&](const QByteArray& frame) {
        monitor.SendStatusRequest(); // empties Ramka, as before each answer
        monitor.handleReceived(frame);
    };

    receive(first);
    QCOMPARE(shown(), QStringList());
    QStringList before;
    for (const auto& quantity : ui.channels)
        for (const QLineEdit* edit : quantity)
            before << edit->text();
    if (between == QLatin1String("disconnect")) {
        monitor.LTCPComponent1Disconnect();
        QCOMPARE(shown(), QStringList());
        for (const auto& quantity : ui.channels)
            for (const QLineEdit* edit : quantity)
                QVERIFY(edit->text().isEmpty());
        before.fill(QString());
    }

    std::vector<std::unique_ptr<QSignalSpy>> writes;
    for (const auto& quantity : ui.channels)
        for (QLineEdit* edit : quantity)
            writes.push_back(std::make_unique<QSignalSpy>(edit, &QLineEdit::textChanged));
    bool raised = false;
    try {
        receive(second);
    } catch (const std::exception&) {
        raised = true;
    }
    QCOMPARE(raised, raises);
    QCOMPARE(shown(), QStringList());
    int i = 0;
    for (const auto& quantity : ui.channels)
        for (const QLineEdit* edit : quantity) {
            const int expected = edit->text() == before[i] ? 0 : 1;
            QVERIFY2(writes[size_t(i)]->count() == expected,
                     qPrintable(edit->objectName() + QStringLiteral(" written ") +
                                QString::number(writes[size_t(i)]->count()) +
                                QStringLiteral(" times")));
            ++i;
        }
}

// Between two pieces of an answer the operator clicks into Ramka or selects in it: the frame
// is still collected whole, decoded and recorded unscrambled; the selection stays, and the
// empty call when the controller closes deletes nothing.
void TestWindowLink::ramkaTakesAnswersAtItsEnd() {
    QFETCH(int, selectFrom);
    QFETCH(int, selectLength);
    WindowRig rig;
    rig.sim.setBehaviour(ControllerSimulator::Behaviour::Pieces);
    rig.sim.setPieceSize(FirstPiece);
    rig.sim.setDelayMs(PieceGapMs);
    const QByteArray frame = rig.sim.statusFrame();
    rig.press("Polacz");
    QTRY_VERIFY_WITH_TIMEOUT(rig.form->session().isConnected(), WaitMs);
    rig.press("Sprawdz");
    QTRY_COMPARE_WITH_TIMEOUT(rig.ramka()->text().size(), FirstPiece, WaitMs);
    if (selectLength > 0)
        rig.ramka()->setSelection(selectFrom, selectLength);
    else
        rig.ramka()->setCursorPosition(selectFrom);
    const QString selected = rig.ramka()->selectedText();

    QTRY_COMPARE_WITH_TIMEOUT(rig.records().size(), 1, WaitMs);
    QCOMPARE(rig.ramka()->text().toLatin1(), frame);
    QCOMPARE(edit(*rig.form, "etgK1")->text().toLatin1(), frame.mid(6, 3));
    QCOMPARE(edit(*rig.form, "espK5")->text().toLatin1(), frame.mid(68, 3));
    QCOMPARE(rig.records().first().split(';').at(2), frame.mid(21, 3)); // TL of K1
    QCOMPARE(rig.ramka()->selectedText(), selected);

    QSignalSpy disconnects(&rig.form->session(), &Session::disconnected);
    rig.sim.closeAllClients();
    QVERIFY(disconnects.wait(WaitMs));
    QCOMPARE(rig.ramka()->text().toLatin1(), frame);
    QCOMPARE(rig.ramka()->selectedText(), selected);
    QCOMPARE(rig.records().size(), 1);
    QCOMPARE(rig.reports, QStringList());
}

// Closing the window while a name look-up hangs ends the process at once: the look-up cannot
// keep it alive (and the history files locked) until the name server gives up.
void TestWindowLink::exitDuringLookUp() {
    const nstools::ChildResult result =
        nstools::runInNamespace(QStringLiteral("close during look-up"), true, ChildLimitMs);
    if (!result.skipReason.isEmpty()) QSKIP(qPrintable(result.skipReason));
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.value("resolving"), QStringLiteral("1"));
    const qint64 exitMs = result.endedAtMs - result.value("closing_at").toLongLong();
    qInfo("the process ended %lld ms after the window closed", exitMs);
    QVERIFY2(exitMs >= 0 && exitMs < ExitLimitMs, qPrintable(QString::number(exitMs)));
}

int main(int argc, char** argv) {
    if (nstools::isNamespaceChild()) return closeDuringLookUp(argc, argv);
    QApplication app(argc, argv);
    TestWindowLink test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_link.moc"
