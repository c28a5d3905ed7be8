// SPDX-License-Identifier: GPL-3.0-or-later
// The application object's backstop: an error that escapes a slot is reported once, with only
// "Zakończ" on offer, and the program ends with its error code. Each case runs in a child
// program, so the ending is observed instead of ending the test.
#include "error_report.h"

#include <QProcess>
#include <QTest>

namespace {

constexpr int ChildLimitMs = 20000;

} // namespace

class TestEscapedError : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void reportsAndEnds_data();
    void reportsAndEnds();
};

void TestEscapedError::reportsAndEnds_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("timer, program's error")
        << "timer"
        << "app" << QStringLiteral("\"abc\" is an invalid integer");
    QTest::newRow("timer, other error") << "timer"
                                        << "std" << QStringLiteral("plain failure");
    QTest::newRow("queued call, program's error")
        << "queued"
        << "app" << QStringLiteral("\"abc\" is an invalid integer");
    QTest::newRow("queued call, other error") << "queued"
                                              << "std" << QStringLiteral("plain failure");
}

void TestEscapedError::reportsAndEnds() {
    QFETCH(QString, route);
    QFETCH(QString, kind);
    QFETCH(QString, message);

    QProcess child;
    child.start(QStringLiteral(KPW58_ESCAPED_ERROR_CHILD), {route, kind});
    QVERIFY2(child.waitForFinished(ChildLimitMs), "the child program did not end");

    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), kpw::ExitEscapedError);
    QVERIFY2(!out.contains(QLatin1String("went on")), qPrintable(out));
    const QStringList reports = out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(reports,
             QStringList{QStringLiteral("report: %1 | Naciśnij Zakończ, aby zamknąć program. | "
                                        "Zakończ")
                             .arg(message)});
    QVERIFY2(err.contains(message), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestEscapedError)
#include "tst_escaped_error.moc"
