// SPDX-License-Identifier: GPL-3.0-or-later
// Users and their passwords in the desk's file, the login throttle and console sessions.
#include "desk_fixture.h"
#include "user_store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtTest>

using namespace kpw;
using namespace kpw::test;

class TestUserStore : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void passwordsOnlyAsSlowHashes();
    void usersAudited();
    void badUsers_data();
    void badUsers();
    void throttle_data();
    void throttle();
    void sessions();
};

void TestUserStore::passwordsOnlyAsSlowHashes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("desk.sqlite"));
    const QString password = QStringLiteral("Zażółć-gęślą-jaźń-42");
    {
        // The block closes the database before the file is read. SQLite moves the write-ahead log
        // into the main file when the last connection closes.
        DeskDatabase db;
        QVERIFY(db.open(path));
        AuditTrail audit(db, &QDateTime::currentDateTimeUtc);
        UserStore users(db, audit);
        // setUser() returns an error text, so an empty string means success. The last argument is
        // the user making the change, here nobody.
        QCOMPARE(users.setUser(QStringLiteral("anna"), Role::Operator, password, {}), QString());
        QCOMPARE(users.verify(QStringLiteral("anna"), password), std::optional(Role::Operator));
        // A wrong password, a name in other case and an unknown name all give the same empty
        // result.
        QCOMPARE(users.verify(QStringLiteral("anna"), password + u'x'), std::nullopt);
        QCOMPARE(users.verify(QStringLiteral("ANNA"), password), std::nullopt);
        QCOMPARE(users.verify(QStringLiteral("nikt"), password), std::nullopt);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The stored hash is in the file itself, not left in the write-ahead log beside it, so the
    // searches below look at what was written.
    QVERIFY(bytes.contains("$argon2id$"));
    const QByteArray plain = password.toUtf8();
    QVERIFY(!bytes.contains(plain));
    QVERIFY(!bytes.contains(password.toLatin1()));
    QVERIFY(!bytes.contains(plain.toBase64()));
    // Fast unsalted digests of the password must not be in the file either, whether as raw bytes,
    // as hex in both cases or as base64.
    for (auto algorithm : {QCryptographicHash::Md5, QCryptographicHash::Sha1,
                           QCryptographicHash::Sha256, QCryptographicHash::Sha512}) {
        const QByteArray digest = QCryptographicHash::hash(plain, algorithm);
        QVERIFY(!bytes.contains(digest));
        QVERIFY(!bytes.contains(digest.toHex()));
        QVERIFY(!bytes.contains(digest.toHex().toUpper()));
        QVERIFY(!bytes.contains(digest.toBase64()));
    }
    // Looks for the start of the encoded hash up to its memory parameter without fixing the cost,
    // so the cost may be tuned without touching this test.
    QVERIFY(bytes.contains("$argon2id$v=19$m="));
}

void TestUserStore::usersAudited() {
    DeskRig rig({});
    UserStore users(*rig.db, rig.desk->audit());
    QVERIFY(users.isEmpty());
    QCOMPARE(users.setUser(QStringLiteral("anna"), Role::Viewer, QStringLiteral("a1"), {}),
             QString());
    // The same name again replaces both role and password instead of adding a second user, so the
    // old password must stop working.
    QCOMPARE(users.setUser(QStringLiteral("anna"), Role::Administrator, QStringLiteral("b2"),
                           QStringLiteral("szef")),
             QString());
    QCOMPARE(users.verify(QStringLiteral("anna"), QStringLiteral("a1")), std::nullopt);
    QCOMPARE(users.verify(QStringLiteral("anna"), QStringLiteral("b2")),
             std::optional(Role::Administrator));
    QCOMPARE(users.users().size(), 1);
    const QList<AuditEntry> rows = rig.desk->audit().rows();
    // Exactly two rows: opening a desk without controllers writes none, and neither do the
    // verify() calls above.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].action, QStringLiteral("user_added"));
    // Audit rows hold the stored role names, "podglad" for Viewer, not the enum's names.
    QCOMPARE(rows[0].newState, QStringLiteral("podglad"));
    QCOMPARE(rows[1].action, QStringLiteral("user_changed"));
    QCOMPARE(rows[1].user, QStringLiteral("szef"));
    QCOMPARE(rows[1].oldState, QStringLiteral("podglad"));
    QCOMPARE(rows[1].newState, QStringLiteral("administrator"));
}

void TestUserStore::badUsers_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::newRow("empty name") << ""
                                << "x";
    QTest::newRow("space in name") << "jan kowalski"
                                   << "x";
    // Basic authentication splits name and password at the first colon. "jan:k" with password "x"
    // would arrive as user "jan" with password "k:x".
    QTest::newRow("colon in name (basic auth)") << "jan:k"
                                                << "x";
    QTest::newRow("name too long") << QString(65, u'a') << "x";
    QTest::newRow("empty password") << "jan"
                                    << "";
    QTest::newRow("password too long") << "jan" << QString(1025, u'p');
}

void TestUserStore::badUsers() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    DeskRig rig({});
    UserStore users(*rig.db, rig.desk->audit());
    // A refused user must leave neither an entry in the store nor a row in the audit trail.
    QVERIFY(!users.setUser(name, Role::Operator, password, {}).isEmpty());
    QVERIFY(users.isEmpty());
    QCOMPARE(rig.desk->audit().rows().size(), 0);
}

void TestUserStore::throttle_data() {
    // Failures as "name@address" separated by blanks, then seconds that pass, then whether
    // anna from 10.0.0.1 is refused.
    QTest::addColumn<QString>("failures");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("blocked");
    // Four failures are still allowed; the fifth in the next row is what blocks.
    QTest::newRow("four failures") << "anna@a anna@b anna@c anna@d" << 0 << false;
    QTest::newRow("five for the name from five addresses")
        << "anna@a anna@b anna@c anna@d anna@e" << 0 << true;
    // Anna herself never failed here. The five failures count against her address, so name and
    // address are limited separately.
    QTest::newRow("five from the address for five names")
        << "a@10.0.0.1 b@10.0.0.1 c@10.0.0.1 d@10.0.0.1 e@10.0.0.1" << 0 << true;
    // Neither the name nor the address matches anna's attempt, so failures of others must not lock
    // her out.
    QTest::newRow("five elsewhere") << "jan@a jan@b jan@c jan@d jan@e" << 0 << false;
    QTest::newRow("still within 15 minutes") << "anna@a anna@b anna@c anna@d anna@e" << 899 << true;
    // 15 minutes are 900 s. With the 1 ms steps the last failure is then 900.001 s old and no
    // longer counts, while at 899 s all five still do.
    QTest::newRow("15 minutes later") << "anna@a anna@b anna@c anna@d anna@e" << 900 << false;
}

void TestUserStore::throttle() {
    QFETCH(QString, failures);
    QFETCH(int, seconds);
    QFETCH(bool, blocked);
    DeskClock clock;
    LoginThrottle throttle(clock.function());
    for (const QString& f : failures.split(u' ')) {
        // The part before the @ is the name, the rest is the address.
        throttle.failed(f.section(u'@', 0, 0), f.section(u'@', 1));
        // Gives each failure a time of its own.
        clock.now = clock.now.addMSecs(1);
    }
    clock.now = clock.now.addSecs(seconds);
    QCOMPARE(throttle.isBlocked(QStringLiteral("anna"), QStringLiteral("10.0.0.1")), blocked);
    if (blocked)
        QVERIFY(throttle.retryAfterSeconds(QStringLiteral("anna"), QStringLiteral("10.0.0.1")) > 0);
}

void TestUserStore::sessions() {
    DeskClock clock;
    // The second argument is the session's life in minutes, as the clock steps below show.
    WebSessions sessions(clock.function(), 60);
    const WebSession a = sessions.create(QStringLiteral("anna"), Role::Operator);
    const WebSession b = sessions.create(QStringLiteral("jan"), Role::Viewer);
    QVERIFY(a.token != b.token && a.csrfToken != a.token && a.token.size() >= 43);
    QCOMPARE(sessions.find(a.token)->user, QStringLiteral("anna"));
    // The first 20 characters of a valid token must not find the session; the whole token is
    // needed.
    QVERIFY(!sessions.find(a.token.left(20)));
    clock.now = clock.now.addSecs(59 * 60);
    QVERIFY(sessions.find(a.token));
    // At 59 minutes jan's session has not expired yet, so its absence afterwards is due to the
    // removal.
    sessions.removeUser(QStringLiteral("jan"));
    QVERIFY(!sessions.find(b.token));
    clock.now = clock.now.addSecs(60);
    // Exactly 60 minutes after creation the session is gone, although find() succeeded a minute
    // earlier, so looking a session up does not prolong it.
    QVERIFY(!sessions.find(a.token));
    QVERIFY(sameSecret(a.csrfToken, a.csrfToken));
    QVERIFY(!sameSecret(a.csrfToken, b.csrfToken));
    // Two empty secrets must not count as equal, or a request without a token would match a
    // missing one.
    QVERIFY(!sameSecret({}, {}));
}

QTEST_GUILESS_MAIN(TestUserStore)
#include "tst_user_store.moc"
