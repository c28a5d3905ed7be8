// SPDX-License-Identifier: GPL-3.0-or-later
// UniqueFd: the descriptor it holds is closed exactly when its owner lets go of it (destroyed,
// reset, assigned over), and never by an owner that moved it on or released it.
#include "unique_fd.h"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace

class TestUniqueFd : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void ownership_data();
    void ownership();
};

void TestUniqueFd::ownership_data() {
    QTest::addColumn<QString>("step");   // what is done with the owner of one end of a pipe
    QTest::addColumn<bool>("openAfter"); // whether that end is still open once the owner is gone
    QTest::newRow("destroyed") << "none" << false;
    QTest::newRow("moved into another owner, which is kept") << "move" << true;
    QTest::newRow("moved by assignment over an owner") << "assign" << true;
    QTest::newRow("reset to nothing") << "reset" << false;
    QTest::newRow("reset to the same descriptor") << "reset same" << true;
    QTest::newRow("released") << "release" << true;
}

void TestUniqueFd::ownership() {
    QFETCH(QString, step);
    QFETCH(bool, openAfter);
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    const int fd = ends[0];
    const int other = ends[1];
    kpw::UniqueFd kept(::dup(other)); // the owner a move or an assignment hands the end to
    const int keptBefore = kept.get();
    {
        kpw::UniqueFd owner(fd);
        QVERIFY(owner.valid());
        if (step == "move") {
            kpw::UniqueFd moved(std::move(owner));
            QVERIFY(!owner.valid());
            kept = std::move(moved);
        } else if (step == "assign") {
            kept = std::move(owner);
            // The descriptor the assigned owner held before is closed.
            QVERIFY(!isOpen(keptBefore));
        } else if (step == "reset") {
            owner.reset();
            QVERIFY(!owner.valid());
        } else if (step == "reset same") {
            owner.reset(fd);
            kept = std::move(owner);
        } else if (step == "release") {
            QCOMPARE(owner.release(), fd);
        }
    }
    QCOMPARE(isOpen(fd), openAfter);
    if (isOpen(fd)) {
        QCOMPARE(kept.get() == fd, step != "release");
        if (step == "release") ::close(fd);
    }
    kept.reset();
    QVERIFY(!isOpen(fd));
    ::close(other);
}

QTEST_GUILESS_MAIN(TestUniqueFd)
#include "tst_unique_fd.moc"
