// SPDX-License-Identifier: GPL-3.0-or-later
// retryOnInterrupt: a call interrupted by a signal is made again, a bounded number of times;
// any other outcome is returned at once with its errno.
#include "retry.h"

#include <QTest>

#include <cerrno>

class TestRetry : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void retries_data();
    void retries();
};

void TestRetry::retries_data() {
    QTest::addColumn<int>("interruptions"); // EINTR results before the final one
    QTest::addColumn<int>("finalErrno");    // 0: the final call succeeds with 7
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("errnoAfter");
    QTest::newRow("success at once") << 0 << 0 << 1 << 7 << 0;
    QTest::newRow("other error at once") << 0 << EACCES << 1 << -1 << EACCES;
    QTest::newRow("three interruptions, then success") << 3 << 0 << 4 << 7 << 0;
    QTest::newRow("interruptions, then another error") << 2 << EAGAIN << 3 << -1 << EAGAIN;
    QTest::newRow("interrupted up to the bound, then success")
        << kpw::MaxInterruptRetries << 0 << kpw::MaxInterruptRetries + 1 << 7 << 0;
    QTest::newRow("interrupted beyond the bound")
        << kpw::MaxInterruptRetries + 50 << 0 << kpw::MaxInterruptRetries + 1 << -1 << EINTR;
}

void TestRetry::retries() {
    QFETCH(int, interruptions);
    QFETCH(int, finalErrno);
    QFETCH(int, calls);
    QFETCH(int, result);
    QFETCH(int, errnoAfter);

    int made = 0;
    errno = 0;
    const int got = kpw::retryOnInterrupt([&] {
        ++made;
        if (made <= interruptions) {
            errno = EINTR;
            return -1;
        }
        if (finalErrno != 0) {
            errno = finalErrno;
            return -1;
        }
        errno = 0;
        return 7;
    });
    QCOMPARE(made, calls);
    QCOMPARE(got, result);
    QCOMPARE(errno, errnoAfter);
}

QTEST_APPLESS_MAIN(TestRetry)
#include "tst_retry.moc"
