// SPDX-License-Identifier: GPL-3.0-or-later
// The audit chain: a trail written by the desk checks; a past row changed, inserted, removed
// or moved by someone editing the file is found and named; a writer killed mid-row leaves a
// chain that still checks.
#include "audit_trail.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace kpw;

class TestAuditTrail : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void tampering_data();
    void tampering();
    void appendOnly();
    void csv();
    void killedMidWrite();
};

namespace {

// The tampering rows rely on ids 1 to 6: they address those rows directly and use 7 as the next
// free id.
constexpr int Rows = 6;
constexpr int KillRounds = 8;

// A trail of six rows in a fresh file.
void writeRows(const QString& path) {
    DeskDatabase db;
    QVERIFY(db.open(path));
    AuditTrail trail(db, &QDateTime::currentDateTimeUtc);
    for (int i = 1; i <= Rows; ++i) {
        AuditEntry e;
        e.user = QStringLiteral("jan");
        e.action = QStringLiteral("acknowledge");
        e.subject = QStringLiteral("#%1 chlodnia-1 K1 over_temperature").arg(i);
        e.oldState = QStringLiteral("active_unacknowledged");
        e.newState = QStringLiteral("active_acknowledged");
        e.comment = QStringLiteral("drzwi otwarte, wiersz %1").arg(i);
        // A failed QVERIFY returns from this helper only; the calling test goes on and fails at a
        // later check.
        QVERIFY(trail.append(e));
    }
}

// What someone with sqlite3 could do to the file: the triggers go first.
void tamper(const QString& path, const QStringList& statements) {
    DeskDatabase db;
    QVERIFY(db.open(path));
    // While the triggers exist, UPDATE and DELETE on the table are refused, as appendOnly()
    // checks. Without dropping them the statements below could not be run.
    QVERIFY(db.exec(QStringLiteral("DROP TRIGGER audit_no_update")));
    QVERIFY(db.exec(QStringLiteral("DROP TRIGGER audit_no_delete")));
    for (const QString& s : statements)
        QVERIFY2(db.exec(s), qPrintable(db.errorText()));
}

QString hashOf(const QString& path, qint64 id) {
    DeskDatabase db;
    db.open(path);
    // Reads one row starting at the id. When there is no such row, value(0) yields a default entry
    // and the hash is empty.
    return AuditTrail(db, &QDateTime::currentDateTimeUtc).rows(id, 1).value(0).hash;
}

} // namespace

void TestAuditTrail::tampering_data() {
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<qint64>("badRow"); // 0: the chain holds
    QTest::newRow("untouched") << QStringList{} << qint64(0);
    // The stored hash no longer fits the row's content, so the changed row itself is named.
    QTest::newRow("comment changed")
        << QStringList{"UPDATE audit SET comment = 'nic się nie stało' WHERE id = 3"} << qint64(3);
    QTest::newRow("user changed") << QStringList{"UPDATE audit SET user = 'anna' WHERE id = 2"}
                                  << qint64(2);
    QTest::newRow("time changed")
        << QStringList{"UPDATE audit SET time = '2020-01-01T00:00:00.000Z' WHERE id = 5"}
        << qint64(5);
    // The missing id is named, 3, and not row 4, where the link to the previous hash breaks.
    QTest::newRow("row removed") << QStringList{"DELETE FROM audit WHERE id = 3"} << qint64(3);
    QTest::newRow("first row removed")
        << QStringList{"DELETE FROM audit WHERE id = 1"} << qint64(1);
    // Nothing before it is touched, so rows 1 to 6 still hold. The made-up previous hash does not
    // match the hash of row 6.
    QTest::newRow("row inserted at the end with made-up hashes")
        << QStringList{"INSERT INTO audit VALUES (7, '2027-01-04T03:00:00.000Z', 'x', 'login', "
                       "'', '', '', '', 'abc', 'def')"}
        << qint64(7);
    // Rows 3 to 6 move to 13 to 16 and then to 4 to 7; the detour keeps ids from colliding on the
    // way. The new row 3 copies the old one, hashes included, but has another comment, so its link
    // to row 2 fits and its own hash does not.
    QTest::newRow("rows renumbered to insert one in the middle")
        << QStringList{"UPDATE audit SET id = id + 10 WHERE id >= 3",
                       "UPDATE audit SET id = id - 9 WHERE id >= 13",
                       "INSERT INTO audit SELECT 3, time, user, action, subject, old_state, "
                       "new_state, 'dopisany', prev_hash, hash FROM audit WHERE id = 4"}
        << qint64(3);
    // Id 100 is a spare place for the swap. Row 2 then holds the former row 3, whose previous hash
    // belongs to the former row 2 and not to row 1, so the break shows there first.
    QTest::newRow("two rows swapped") << QStringList{"UPDATE audit SET id = 100 WHERE id = 2",
                                                     "UPDATE audit SET id = 2 WHERE id = 3",
                                                     "UPDATE audit SET id = 3 WHERE id = 100"}
                                      << qint64(2);
}

void TestAuditTrail::tampering() {
    QFETCH(QStringList, statements);
    QFETCH(qint64, badRow);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desk.sqlite"));
    writeRows(path);
    tamper(path, statements);
    QString error;
    const AuditCheck check = checkAuditFile(path, &error);
    // The error text is for a file that could not be checked at all. A broken chain is reported in
    // the result instead, so error must stay empty for the tampered files too.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(check.ok, badRow == 0);
    QCOMPARE(check.badRow, badRow);
    if (badRow) QVERIFY(check.reason.contains(QString::number(badRow)));
}

// A row's hash recomputed after its change still breaks the next row's link.
void TestAuditTrail::appendOnly() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desk.sqlite"));
    writeRows(path);
    {
        // The block closes this connection before the file is opened again below.
        DeskDatabase db;
        QVERIFY(db.open(path));
        QVERIFY(!db.exec(QStringLiteral("UPDATE audit SET comment = 'x' WHERE id = 2")));
        QVERIFY(!db.exec(QStringLiteral("DELETE FROM audit WHERE id = 6")));
    }
    AuditEntry changed;
    {
        DeskDatabase db;
        db.open(path);
        changed = AuditTrail(db, &QDateTime::currentDateTimeUtc).rows(2, 1).value(0);
    }
    changed.comment = QStringLiteral("inaczej");
    // The hash is computed by the trail's own function, so row 2 will be consistent in itself
    // after the change.
    const QString rehashed = AuditTrail::contentHash(changed);
    tamper(path, {QStringLiteral("UPDATE audit SET comment = 'inaczej', hash = '%1' WHERE id = 2")
                      .arg(rehashed)});
    // Confirms that the UPDATE took effect, since a failure inside tamper() would not stop this
    // test.
    QCOMPARE(hashOf(path, 2), rehashed);
    QString error;
    const AuditCheck check = checkAuditFile(path, &error);
    QVERIFY(!check.ok);
    // Row 2 passes on its own, but row 3 still records the old hash of row 2 as its predecessor,
    // so row 3 is the one named.
    QCOMPARE(check.badRow, qint64(3));
}

void TestAuditTrail::csv() {
    AuditEntry e;
    e.id = 1;
    e.time = QStringLiteral("2027-01-04T03:00:00.000Z");
    e.user = QStringLiteral("jan");
    e.action = QStringLiteral("acknowledge");
    e.comment = QStringLiteral("drzwi \"otwarte\", sprawdzone\nrano");
    // Records end in CR LF while the comment contains a bare LF, so splitting at CR LF keeps the
    // quoted line break inside one element.
    const QStringList lines = AuditTrail::toCsv({e}).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.value(0), QStringLiteral("id,time,user,action,subject,old_state,new_state,"
                                            "comment,prev_hash,hash"));
    // The comment is quoted because of its quotes, comma and line break, and each inner quote is
    // doubled. Unset fields stay empty: subject and both states before the comment, both hashes
    // after it.
    QCOMPARE(lines.value(1), QStringLiteral("1,2027-01-04T03:00:00.000Z,jan,acknowledge,,,,"
                                            "\"drzwi \"\"otwarte\"\", sprawdzone\nrano\",,"));
}

void TestAuditTrail::killedMidWrite() {
    const QString writer = qEnvironmentVariable("KPW58_AUDIT_WRITER");
    if (writer.isEmpty()) QSKIP("KPW58_AUDIT_WRITER is not set");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desk.sqlite"));
    qint64 rowsBefore = 0;
    for (int round = 0; round < KillRounds; ++round) {
        QProcess p;
        // The count is far more than the writer should manage before it is killed, so that it does
        // not finish by itself.
        p.start(writer, {path, QStringLiteral("100000")});
        QVERIFY(p.waitForStarted());
        // The writer prints "ready" once the database is open, so the kill is timed from there and
        // not from the start of the process.
        QVERIFY(p.waitForReadyRead(10000));
        // A random pause of 20 to 99 ms moves the kill to a different point of the writing in each
        // round.
        QTest::qWait(20 + QRandomGenerator::global()->bounded(80));
        // A writer that had already exited, by an error or by finishing, would make the kill prove
        // nothing.
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(10000));
        QString error;
        // All rounds share one file, so each new writer has to continue the chain its killed
        // predecessor left, and the whole of it is checked again.
        const AuditCheck check = checkAuditFile(path, &error);
        QVERIFY2(check.ok, qPrintable(check.reason + error));
        QVERIFY(check.rows > rowsBefore); // it was writing when it died
        rowsBefore = check.rows;
    }
}

QTEST_GUILESS_MAIN(TestAuditTrail)
#include "tst_audit_trail.moc"
