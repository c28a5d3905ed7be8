// SPDX-License-Identifier: GPL-3.0-or-later
// The two history files of one scripted session, compared byte for byte with the files the
// same script wrote when they were committed: frames that meet every colour rule, alarms of
// both kinds, answers in pieces and of a wrong length, a mode that is not a digit, texts that
// need quoting, a lost link of both kinds and a failed attempt under polling. The clock moves
// one second at each reading and passes midnight; the regional settings change half-way.
#include "errors.h"
#include "session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>

using namespace kpw;

namespace {

// One channel as the controller sends it: TH, TL, mode, measured temperature, relay.
struct Channel {
    const char* th = "050";
    const char* tl = "020";
    const char* mode = "5";
    const char* measured = "025";
    const char* relay = "ZWA";
};
using Channels = std::array<Channel, 5>;

// The 72 single-byte characters of a status frame for these channels.
QByteArray frame(const Channels& c) {
    QByteArray f("\x02SN042");
    for (const Channel& k : c)
        f += k.th;
    for (const Channel& k : c)
        f += k.tl;
    for (const Channel& k : c)
        f += k.mode;
    for (const Channel& k : c)
        f += k.measured;
    for (const Channel& k : c)
        f += k.relay;
    f += '\x03';
    Q_ASSERT(f.size() == 72);
    return f;
}

Channels quietExcept(std::initializer_list<std::pair<int, Channel>> changed) {
    Channels c;
    for (const auto& [k, channel] : changed)
        c[size_t(k - 1)] = channel;
    return c;
}

// Every colour rule, the sensor kinds and both alarms, one frame each.
QList<QByteArray> ruleFrames() {
    return {
        frame(quietExcept({})),
        // Over TH, "---" in the reading and in TH, a leading blank that is still a number.
        frame(quietExcept({{2, {"030", "020", "5", "031", "ZWA"}},
                           {3, {"030", "020", "5", "---", "WL "}},
                           {4, {"---", "020", "5", "099", "WYL"}},
                           {5, {"030", "020", "5", " 25", "ZER"}}})),
        // Lenient numbers: a trailing blank counts 0, a sign, a text that is no number.
        frame(quietExcept({{1, {"-05", "020", "5", "25 ", "ZWA"}},
                           {2, {"030", "020", "6", "+31", "ZWA"}},
                           {3, {"000", "020", "7", "abc", "ZWA"}},
                           {4, {"-21", "-30", "5", "-20", "ZWA"}},
                           {5, {" 9 ", "020", "5", "010", "ZWA"}}})),
        // The relay rules of modes 1, 3 and 4, and relay texts that almost match.
        frame(quietExcept({{1, {"050", "---", "1", "---", "WYL"}},
                           {2, {"050", "---", "1", "025", "WL "}},
                           {3, {"050", "---", "3", "025", "WL "}},
                           {4, {"050", "---", "4", "025", "WL "}},
                           {5, {"050", "---", "3", "025", "WLx"}}})),
        // Mode 8 copies relay B, its text and its red.
        frame(quietExcept({{1, {"050", "020", "8", "099", "ZWA"}},
                           {2, {"050", "020", "1", "025", "WYL"}},
                           {3, {"050", "020", "8", "025", "WL "}},
                           {4, {"---", "020", "8", "---", "RWL"}},
                           {5, {"050", "020", "8", "025", "ZER"}}})),
        // Relay B's "RWL" copied into mode-8 channels: red on K1, K3, K4, dew on K5.
        frame(quietExcept({{1, {"050", "020", "8", "025", "ZWA"}},
                           {2, {"050", "020", "5", "025", "RWL"}},
                           {3, {"050", "020", "8", "025", "ZWA"}},
                           {4, {"050", "020", "8", "025", "ZWA"}},
                           {5, {"050", "020", "8", "025", "ZWA"}}})),
        // Mode 9 with its relay on, "RWL" in any mode, and the dew that hides K5's red.
        frame(quietExcept({{1, {"050", "020", "2", "025", "RWL"}},
                           {2, {"050", "020", "9", "025", "WL "}},
                           {3, {"050", "020", "0", "025", "ZWA"}},
                           {4, {"050", "020", "9", "025", "WYL"}},
                           {5, {"030", "020", "9", "031", "WL "}}})),
        // "RWL" on K5 in mode 1 is dew too; mode 8 on K2 copies nothing.
        frame(quietExcept(
            {{2, {"050", "020", "8", "025", "ZWA"}}, {5, {"050", "020", "1", "025", "RWL"}}})),
        // Every channel over its threshold.
        frame(quietExcept({{1, {"010", "005", "5", "011", "WL "}},
                           {2, {"010", "005", "6", "011", "WL "}},
                           {3, {"010", "005", "7", "011", "WL "}},
                           {4, {"010", "005", "5", "011", "WL "}},
                           {5, {"010", "005", "6", "011", "WL "}}})),
        // Texts that a record quotes, and single-byte characters beyond ASCII.
        frame(quietExcept({{1, {"0;5", "020", "5", "\"2\"", "a;b"}},
                           {2, {"050", "0\r0", "5", "025", "\xb0\xe6\xff"}},
                           {3, {"050", "020", "5", "0\n5", ";;;"}}})),
    };
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

class TestHistoryBytes : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void sameBytesAsCommitted();
};

void TestHistoryBytes::sameBytesAsCommitted() {
    QTemporaryDir dir;
    QDateTime now(QDate(2026, 3, 15), QTime(23, 59, 20));
    SessionSettings settings;
    settings.address = QStringLiteral("127.0.0.1");
    settings.port = QStringLiteral("1");
    settings.serial = QStringLiteral("4711");
    settings.dataFolder = dir.path();
    QStringList reports;
    Session session(
        settings, [&reports](const QString& m) { reports << m; }, nullptr,
        [&now] {
            now = now.addSecs(1);
            return now;
        });
    session.history().setLocale(QLocale(QStringLiteral("pl_PL")));
    session.openHistory();

    // An answer in one piece after a status request; a handler's error as the report sees it.
    const auto answer = [&session, &reports](const QList<QByteArray>& pieces) {
        session.SendStatusRequest();
        for (const QByteArray& piece : pieces) {
            try {
                session.handleReceived(piece);
            } catch (const AppError& e) {
                reports << e.message();
            }
        }
    };

    session.LTCPComponent1Connect();
    const QList<QByteArray> frames = ruleFrames();
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (i == frames.size() / 2) session.history().setLocale(QLocale(QStringLiteral("en_US")));
        answer({frames[i]});
    }
    // In two pieces; then the empty call of a close, which decodes nothing again.
    answer({frames[1].left(40), frames[1].mid(40), QByteArray()});
    // A wrong length, and a frame followed by more before the next request.
    answer({frames[2].left(71)});
    answer({frames[2] + 'x'});
    answer({frames[3], "more"});
    // A mode that is not a digit ends its frame: no alarm, no record.
    Channels notADigit = quietExcept(
        {{2, {"030", "020", "5", "031", "ZWA"}}, {3, {"050", "020", "x", "025", "ZWA"}}});
    answer({frame(notADigit)});
    QCOMPARE(reports, QStringList{QStringLiteral("\"x\" is an invalid integer")});

    // The link lost on a silent echo and on a failing one, then an attempt that fails while
    // polling is ticked.
    session.IdIcmpClient1Reply(EchoOutcome::Timeout);
    session.LTCPComponent1Connect();
    answer({frames[6]});
    session.IdIcmpClient1Reply(EchoOutcome::Error);
    SessionSettings polling = settings;
    polling.polling = true;
    session.setSettings(polling);
    session.LTCPComponent1Error(QStringLiteral("Connection refused"));
    answer({frames[0]});

    const QDir expected(QStringLiteral(KPW58_HISTORY_BYTES_DIR));
    for (const char* name : {AlarmLogName, TemperatureLogName}) {
        const QString written = QDir(dir.path()).filePath(QLatin1String(name));
        if (readFile(written) != readFile(expected.filePath(QLatin1String(name)))) {
            dir.setAutoRemove(false);
            QFAIL(qPrintable(QStringLiteral("%1 differs from the committed file; written: %2")
                                 .arg(QLatin1String(name), written)));
        }
    }
}

QTEST_GUILESS_MAIN(TestHistoryBytes)
#include "tst_history_bytes.moc"
