// SPDX-License-Identifier: GPL-3.0-or-later
// kpw58d's HTTP side as a program: --version, the landing page, the health checks, the process
// metrics, every --listen form, and TLS with basic authentication from --web.config.file (a
// certificate made by openssl for this test, a bcrypt hash made by crypt(3)).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <crypt.h>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>

namespace {

// The limit for one wait: a start message, a reply or a short run of the program. Making the
// certificate gets twice as long.
constexpr int WaitMs = 5000;

// Empty when KPW58D is not set; the check in initTestCase() then fails before anything is started.
QString program() {
    return QString::fromLocal8Bit(qgetenv("KPW58D"));
}

// One running kpw58d; its listening ports from its start messages.
class Daemon {
  public:
    // Returns without waiting for the program. Callers use urls() to learn that it listens, and on
    // which ports.
    explicit Daemon(const QStringList& arguments) {
        process_.setProgram(program());
        process_.setArguments(arguments);
        process_.start();
    }
    // Waits until the process has ended, so the next test can start on the same data folder, whose
    // lock the program holds while it runs.
    ~Daemon() {
        process_.kill();
        process_.waitForFinished();
    }
    // The URLs it says it serves the metrics on, once it has said all of them (count).
    QStringList urls(int count) {
        static const QRegularExpression served(u"metryki na (\\S+)/metrics"_qs);
        QElapsedTimer t;
        t.start();
        QStringList found;
        while (t.elapsed() < WaitMs && process_.state() != QProcess::NotRunning) {
            err_ += QString::fromUtf8(process_.readAllStandardError());
            // The whole text is searched again on each round, since a message may arrive in two
            // pieces. Without the clearing, a URL found earlier would be counted twice.
            found.clear();
            for (auto it = served.globalMatch(err_); it.hasNext();)
                found << it.next().captured(1);
            // On a timeout or an early exit the loop ends with fewer URLs, so callers compare the
            // size before they index the list.
            if (found.size() >= count) break;
            // No event loop runs here; this wait is what lets QProcess take in output. Its 100 ms
            // keep the loop looking at the clock and the process state.
            process_.waitForReadyRead(100);
        }
        return found;
    }
    // Reading takes the bytes out of QProcess, so urls() and this method both append to err_. The
    // result is everything said since the start, including what urls() has consumed.
    QString err() { return err_ += QString::fromUtf8(process_.readAllStandardError()); }
    // To be called only while the program runs: processId() is 0 otherwise, and kill() with 0
    // addresses the test's own process group.
    void signal(int number) { ::kill(pid_t(process_.processId()), number); }

  private:
    QProcess process_;
    QString err_;
};

// The answer to one request on a connected socket; empty when none came.
QByteArray exchange(QTcpSocket& socket, const QByteArray& request) {
    // The connection may stay open after the answer, so its end is found from Content-Length. That
    // lets a test send a second request on the same socket.
    socket.write(request);
    QByteArray all;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < WaitMs) {
        // Gives up early only when nothing is buffered, nothing came within 100 ms and the peer
        // has gone. A slow but connected server gets the full WaitMs.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(100) &&
            socket.state() != QAbstractSocket::ConnectedState)
            break;
        all += socket.readAll();
        const qsizetype end = all.indexOf("\r\n\r\n");
        const qsizetype at = all.indexOf("Content-Length: ");
        // Until the blank line has arrived the length may be cut in the middle of its digits. An
        // answer without a length is read until the connection closes or the time is up.
        if (end < 0 || at < 0) continue;
        // "Content-Length: " is 16 characters; the number runs from there to the end of its line.
        const qsizetype length = all.mid(at + 16, all.indexOf("\r\n", at) - at - 16).toLongLong();
        // With the blank line at offset 100 and a length of 20, the answer is complete at 100 + 4
        // + 20 = 124 bytes.
        if (all.size() >= end + 4 + length) break;
    }
    return all;
}

// A failed connection gives a text that no check for "HTTP/1.1" can match, so callers need no
// separate test for it.
QByteArray plainGet(const QString& host, quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(WaitMs)) return "(no connection)";
    return exchange(socket, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
}

quint16 portOf(const QString& url) {
    return quint16(url.mid(url.lastIndexOf(u':') + 1).toUInt());
}

// A failed QVERIFY marks the running test as failed but returns only from this helper; the caller
// goes on. The file is closed on return, so a program started or signalled afterwards reads the
// full content.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns an empty array on failure. The cost 5 means 2^5 = 32 rounds, which keeps the tests
// quick. With no random bytes passed in, the library draws the salt's own.
QByteArray bcrypt(const QByteArray& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", 5, nullptr, 0, salt, sizeof salt)) return {};
    crypt_data data{};
    const char* hash = crypt_r(password.constData(), salt, &data);
    // crypt_r() may report failure by a string that begins with '*' instead of a null pointer. The
    // hash lies inside data, so it is copied before that goes out of scope.
    return hash && hash[0] != '*' ? QByteArray(hash) : QByteArray();
}

} // namespace

// The tests share one controller configuration and one data folder. Each Daemon is local to its
// test and gone at its end, so two never run on that folder together.
class TestKpw58dWeb : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void version_data();
    void version();
    void ownPages();
    void listenForms();
    void tlsAndBasicAuth_data();
    void tlsAndBasicAuth();
    void badWebConfig_data();
    void badWebConfig();
    void webConfigReadAgainOnReload();

  private:
    QTemporaryDir dir_;
    // Path of the controllers' configuration, set by initTestCase() and passed to the program as
    // --config.
    QString ini_;
};

void TestKpw58dWeb::initTestCase() {
    QVERIFY(QFile::exists(program()));
    QVERIFY(dir_.isValid());
    // Two controllers where nothing answers: they only keep trying.
    ini_ = dir_.filePath(u"kpw58d.ini"_qs);
    writeFile(ini_, "[chlodnia-1]\nadres=127.0.0.1\nport=1\nnr-seryjny=1\n"
                    "[mroznia]\nadres=127.0.0.1\nport=1\nnr-seryjny=2\n");
}

void TestKpw58dWeb::version_data() {
    QTest::addColumn<bool>("qtDispatcher"); // KPW58D_QT_DISPATCHER=1
    QTest::addColumn<bool>("oneSpare");     // the child may open one descriptor more than it has
    QTest::addColumn<QByteArray>("saidOnStderr");
    // An empty last column means that standard error must not mention epoll at all.
    QTest::newRow("on the epoll dispatcher") << false << false << QByteArray();
    QTest::newRow("on Qt's, asked for") << true << false << QByteArray();
    // The one spare: the loader's, then the first epoll set's.
    QTest::newRow("on Qt's, no descriptor for the epoll dispatcher")
        << false << true << QByteArray("pętla zdarzeń na epoll niedostępna (epoll_create1: ");
}

// The program starts on either event dispatcher, and on Qt's (saying so) when its own cannot
// have its descriptors.
void TestKpw58dWeb::version() {
    QFETCH(bool, qtDispatcher);
    QFETCH(bool, oneSpare);
    QFETCH(QByteArray, saidOnStderr);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens descriptors of its own before main() and ends without one.
    if (oneSpare) QSKIP("not under the sanitizers");
#endif
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value inherited from the caller's environment would otherwise decide the dispatcher in the
    // rows that don't ask for Qt's.
    environment.remove(u"KPW58D_QT_DISPATCHER"_qs);
    if (qtDispatcher) environment.insert(u"KPW58D_QT_DISPATCHER"_qs, u"1"_qs);
    p.setProcessEnvironment(environment);
    // The modifier runs in the child, between fork and exec, so the tight limit never touches the
    // test process.
    if (oneSpare)
        p.setChildProcessModifier([] {
            // The lowest descriptor free once the program runs: not open, or closed by exec.
            int free = 0;
            // Example: with 0, 1 and 2 open and 3 marked close-on-exec, the loop stops at 3, since
            // exec will free it.
            for (int flags = 0; (flags = ::fcntl(free, F_GETFD)) != -1 && !(flags & FD_CLOEXEC);)
                ++free;
            // The limit is one above the highest number allowed. With free = 3 it is 4, which
            // leaves the program descriptor 3 and no further one.
            const rlimit tight{rlim_t(free + 1), rlim_t(free + 1)};
            setrlimit(RLIMIT_NOFILE, &tight);
        });
    p.start(program(), {u"--version"_qs});
    QVERIFY(p.waitForFinished(WaitMs));
    QCOMPARE(p.exitCode(), 0);
    // Kept in a variable because reading empties the buffer, and the text is needed for both the
    // check and its message.
    const QByteArray said = p.readAllStandardError();
    if (saidOnStderr.isEmpty())
        QVERIFY2(!said.contains("epoll"), said.constData());
    else
        QVERIFY2(said.contains(saidOnStderr), said.constData());
    // Anchored at both ends: standard output must be this one line and nothing else, for instance
    // "kpw58d 1.0 (Qt 6.4.2)".
    QVERIFY2(QRegularExpression(u"^kpw58d \\d+\\.\\d+ \\(Qt 6\\.\\d+\\.\\d+\\)\\n$"_qs)
                 .match(QString::fromUtf8(p.readAllStandardOutput()))
                 .hasMatch(),
             "kpw58d --version");
}

void TestKpw58dWeb::ownPages() {
    // Port 0 has the system choose a free port; the real number is read from the start message.
    Daemon d({u"--config"_qs, ini_, u"--katalog-danych"_qs, dir_.filePath(u"dane"_qs),
              u"--listen"_qs, u"127.0.0.1:0"_qs, u"--okres-ms"_qs, u"1000"_qs});
    const QStringList urls = d.urls(1);
    QCOMPARE(urls.size(), 1);
    const quint16 port = portOf(urls[0]);
    // "/" is the web console's overview; it links the metrics.
    const QByteArray landing = plainGet(u"127.0.0.1"_qs, port, "/");
    // This compares the start of the raw answer, so Content-Type has to stay the first header.
    QVERIFY(landing.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html"));
    for (const QByteArray& part :
         {QByteArray("<html lang=\"pl\">"), QByteArray("href=\"/metrics\""),
          QByteArray("Content-Security-Policy: default-src 'none'")})
        QVERIFY2(landing.contains(part), part.constData());
    QVERIFY(plainGet(u"127.0.0.1"_qs, port, "/-/healthy").startsWith("HTTP/1.1 200 OK"));
    QVERIFY(plainGet(u"127.0.0.1"_qs, port, "/-/ready").startsWith("HTTP/1.1 200 OK"));

    const QByteArray scrape = plainGet(u"127.0.0.1"_qs, port, "/metrics");
    const QByteArray metrics = scrape.mid(scrape.indexOf("\r\n\r\n") + 4);
    // The space after the name keeps a longer name or a labelled sample from matching:
    // "process_open_fds 12" gives 12. A missing metric gives -1, which fails the comparisons
    // below, including the one that allows 0.
    auto value = [&](const QByteArray& name) {
        for (const QByteArray& line : metrics.split('\n'))
            if (line.startsWith(name + ' ')) return line.mid(name.size() + 1).toDouble();
        return -1.0;
    };
    // The child inherits the test's hard limit, so the test can read the expected value from
    // itself.
    rlimit files{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &files), 0);
    // The program raises its soft limit to the hard one.
    QCOMPARE(value("process_max_fds"), double(files.rlim_max));
    // At least the listening socket, this connection and the two folder locks.
    QVERIFY(value("process_open_fds") >= 4);
    QVERIFY(value("process_resident_memory_bytes") > 1e6);
    QVERIFY(value("process_cpu_seconds_total") >= 0);
    // Seconds since the epoch; the two minutes leave room for a slow machine and rounding.
    const double started = value("process_start_time_seconds");
    QVERIFY(qAbs(started - QDateTime::currentSecsSinceEpoch()) < 120);
    // The expected Qt version is the one this test runs with, so the program must be running on
    // the same Qt.
    QVERIFY(metrics.contains("kpw58_build_info{version=\"1.0\",qt_version=\"" +
                             QByteArray(qVersion()) + "\"} 1\n"));
    // A controller that has never answered must still have its link metric.
    QVERIFY(metrics.contains("kpw58_link_up{controller=\"mroznia\"}"));

    const QString promtool = QStandardPaths::findExecutable(u"promtool"_qs);
    // The checks above have already run by now; without promtool just the format check is left
    // out.
    if (promtool.isEmpty()) QSKIP("promtool missing (Debian package prometheus)");
    QProcess check;
    check.start(promtool, {u"check"_qs, u"metrics"_qs});
    check.write(metrics);
    // promtool reads the metrics from standard input and needs its end to finish.
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(WaitMs));
    QVERIFY2(check.exitCode() == 0, check.readAll().constData());
}

void TestKpw58dWeb::listenForms() {
    // The option is given both as two arguments and joined with "=", so both spellings are
    // covered.
    Daemon d({u"--config"_qs, ini_, u"--katalog-danych"_qs, dir_.filePath(u"dane"_qs),
              u"--listen"_qs, u":0"_qs, u"--listen"_qs, u"localhost:0"_qs, u"--listen=[::1]:0"_qs});
    // ":0" every address; "localhost" both loopback addresses; "[::1]".
    const QStringList urls = d.urls(4);
    QCOMPARE(urls.size(), 4);
    QVERIFY2(urls[0].startsWith(u"http://[::]:"_qs) || urls[0].startsWith(u"http://0.0.0.0:"_qs),
             qPrintable(urls[0]));
    // The messages are expected in the order of the options, with the IPv4 address of "localhost"
    // before its IPv6 one.
    QVERIFY(urls[1].startsWith(u"http://127.0.0.1:"_qs));
    QVERIFY(urls[2].startsWith(u"http://[::1]:"_qs));
    QVERIFY(urls[3].startsWith(u"http://[::1]:"_qs));
    // Where to connect for each URL. The first one names every address, which is no destination,
    // so loopback stands in for it.
    const QString hosts[] = {u"127.0.0.1"_qs, u"127.0.0.1"_qs, u"::1"_qs, u"::1"_qs};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(plainGet(hosts[i], portOf(urls[i]), "/-/healthy").startsWith("HTTP/1.1 200 OK"),
                 qPrintable(urls[i]));
    // Every address includes IPv6 too.
    QVERIFY(plainGet(u"::1"_qs, portOf(urls[0]), "/-/healthy").startsWith("HTTP/1.1 200 OK"));
}

void TestKpw58dWeb::tlsAndBasicAuth_data() {
    QTest::addColumn<QByteArray>("credentials"); // user:password; empty: none sent
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("right password")
        << QByteArray("prometheus:tajne hasło") << QByteArray("HTTP/1.1 200 OK");
    QTest::newRow("no credentials") << QByteArray() << QByteArray("HTTP/1.1 401 Unauthorized");
    // Differs from the right password in one letter, "l" for "ł", so a comparison that folded
    // accents would fail here.
    QTest::newRow("wrong password")
        << QByteArray("prometheus:tajne haslo") << QByteArray("HTTP/1.1 401 Unauthorized");
    QTest::newRow("unknown user") << QByteArray("root:tajne hasło")
                                  << QByteArray("HTTP/1.1 401 Unauthorized");
    // A known user name but no separator, so there is no password to check.
    QTest::newRow("no colon") << QByteArray("prometheus")
                              << QByteArray("HTTP/1.1 401 Unauthorized");
}

void TestKpw58dWeb::tlsAndBasicAuth() {
    QFETCH(QByteArray, credentials);
    QFETCH(QByteArray, status);
    if (!QSslSocket::supportsSsl()) QSKIP("no TLS backend for Qt Network");
    const QString openssl = QStandardPaths::findExecutable(u"openssl"_qs);
    if (openssl.isEmpty()) QSKIP("openssl missing (Debian package openssl)");
    // The certificate and key beside the web configuration, named relative to it.
    const QString tls = dir_.filePath(u"tls"_qs);
    // The first row to get here makes the files and later rows use them again. web.yml is written
    // last, so when it exists the key and the certificate do too.
    if (!QFile::exists(tls + u"/web.yml"_qs)) {
        QVERIFY(QDir().mkpath(tls));
        QProcess req;
        req.setWorkingDirectory(tls);
        req.start(openssl, {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"ec"_qs, u"-pkeyopt"_qs,
                            u"ec_paramgen_curve:prime256v1"_qs, u"-nodes"_qs, u"-days"_qs, u"2"_qs,
                            u"-subj"_qs, u"/CN=kpw58d test"_qs, u"-addext"_qs,
                            u"subjectAltName=IP:127.0.0.1"_qs, u"-keyout"_qs, u"kpw58d.key"_qs,
                            u"-out"_qs, u"kpw58d.crt"_qs});
        QVERIFY(req.waitForFinished(WaitMs * 2));
        QVERIFY2(req.exitCode() == 0, req.readAllStandardError().constData());
        const QByteArray hash = bcrypt("tajne hasło");
        QVERIFY(!hash.isEmpty());
        writeFile(tls + u"/web.yml"_qs, "tls_server_config:\n  cert_file: kpw58d.crt\n"
                                        "  key_file: kpw58d.key\nbasic_auth_users:\n"
                                        "  prometheus: " +
                                            hash + "\n");
    }
    Daemon d({u"--config"_qs, ini_, u"--katalog-danych"_qs, dir_.filePath(u"dane"_qs),
              u"--listen"_qs, u"127.0.0.1:0"_qs, u"--web.config.file"_qs, tls + u"/web.yml"_qs});
    const QStringList urls = d.urls(1);
    QCOMPARE(urls.size(), 1);
    // The https scheme shows that the TLS part of the web configuration was taken up.
    QVERIFY2(urls[0].startsWith(u"https://127.0.0.1:"_qs), qPrintable(d.err()));
    const quint16 port = portOf(urls[0]);

    // Plain HTTP gets no HTTP answer on it.
    QVERIFY(!plainGet(u"127.0.0.1"_qs, port, "/metrics").startsWith("HTTP/1.1"));

    QSslSocket socket;
    QFile cert(tls + u"/kpw58d.crt"_qs);
    QVERIFY(cert.open(QIODevice::ReadOnly));
    QSslConfiguration trust = socket.sslConfiguration();
    // The certificate is self-signed, so it serves as its own authority. Peer verification stays
    // on, and waitForEncrypted() succeeds only if the server presents this very certificate.
    trust.setCaCertificates(QSslCertificate::fromData(cert.readAll()));
    socket.setSslConfiguration(trust);
    socket.connectToHostEncrypted(u"127.0.0.1"_qs, port);
    QVERIFY2(socket.waitForEncrypted(WaitMs), qPrintable(socket.errorString()));
    QByteArray request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // The row without credentials sends no Authorization header at all, not an empty one.
    if (!credentials.isEmpty())
        request += "Authorization: Basic " + credentials.toBase64() + "\r\n";
    const QByteArray answer = exchange(socket, request + "\r\n");
    QVERIFY2(answer.startsWith(status), answer.left(200).constData());
    if (status.endsWith("200 OK")) {
        QVERIFY(answer.contains("kpw58_build_info{"));
        // The next request on the connection needs its own credentials too.
        QVERIFY(exchange(socket, "GET /-/healthy HTTP/1.1\r\n\r\n")
                    .startsWith("HTTP/1.1 401 Unauthorized"));
    } else {
        // A refusal has to name the scheme and realm, and must not let a single metric through.
        QVERIFY(answer.contains("WWW-Authenticate: Basic realm=\"kpw58d\""));
        QVERIFY(!answer.contains("kpw58_"));
    }
}

// Each row pairs a configuration with a text that must appear in the error output, so the reason
// is checked along with the exit code.
void TestKpw58dWeb::badWebConfig_data() {
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QString>("said");
    QTest::newRow("not YAML") << QByteArray("tls_server_config: [\n") << u"web.yml"_qs;
    QTest::newRow("unknown key") << QByteArray("tls_config:\n  cert_file: a\n")
                                 << u"nieobsługiwane klucze: tls_config"_qs;
    QTest::newRow("client certificates") << QByteArray("tls_server_config:\n  cert_file: a\n"
                                                       "  key_file: b\n  client_auth_type: x\n")
                                         << u"client_auth_type"_qs;
    QTest::newRow("no key") << QByteArray("tls_server_config:\n  cert_file: a\n")
                            << u"cert_file i key_file"_qs;
    // Valid keys and structure, so the refusal can come only from opening the files; the message
    // must name the one not found.
    QTest::newRow("missing files") << QByteArray("tls_server_config:\n  cert_file: none.crt\n"
                                                 "  key_file: none.key\n")
                                   << u"none.crt"_qs;
    QTest::newRow("plain password")
        << QByteArray("basic_auth_users:\n  a: secret\n") << u"„a” nie ma skrótu bcrypt"_qs;
    QTest::newRow("users as a list")
        << QByteArray("basic_auth_users:\n  - a\n") << u"basic_auth_users"_qs;
}

// A web configuration that cannot be used starts nothing: code 2 and the reason, also from
// --sprawdz (which systemctl reload runs first).
void TestKpw58dWeb::badWebConfig() {
    QFETCH(QByteArray, yaml);
    QFETCH(QString, said);
    const QString path = dir_.filePath(u"web.yml"_qs);
    writeFile(path, yaml);
    // The same file goes through the check alone and through a normal start; both have to refuse
    // it.
    for (const bool check : {true, false}) {
        QProcess p;
        QStringList arguments{u"--config"_qs,          ini_, u"--listen"_qs, u"127.0.0.1:0"_qs,
                              u"--web.config.file"_qs, path};
        if (check) arguments << u"--sprawdz"_qs;
        p.start(program(), arguments);
        // In a normal start an accepted configuration would leave the program running, and this
        // wait would time out. Ending at all is part of what is tested.
        QVERIFY(p.waitForFinished(WaitMs));
        QCOMPARE(p.exitCode(), 2);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(said), qPrintable(err));
    }
}

// SIGHUP reads the web configuration again: the new user is let in, the old one no longer; a
// broken file then keeps the one before.
void TestKpw58dWeb::webConfigReadAgainOnReload() {
    const QString path = dir_.filePath(u"users.yml"_qs);
    writeFile(path, "basic_auth_users:\n  stary: " + bcrypt("haslo1") + "\n");
    Daemon d({u"--config"_qs, ini_, u"--katalog-danych"_qs, dir_.filePath(u"dane"_qs),
              u"--listen"_qs, u"127.0.0.1:0"_qs, u"--web.config.file"_qs, path});
    const QStringList urls = d.urls(1);
    QCOMPARE(urls.size(), 1);
    const quint16 port = portOf(urls[0]);
    // Opens a new connection for each call, so no earlier login or connection plays a part. The
    // first 12 characters are the version and the code, as in "HTTP/1.1 200".
    auto status = [port](const QByteArray& credentials) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(WaitMs)) return QByteArray("(no connection)");
        return exchange(socket, "GET /-/healthy HTTP/1.1\r\nAuthorization: Basic " +
                                    credentials.toBase64() + "\r\n\r\n")
            .left(12);
    };
    QCOMPARE(status("stary:haslo1"), QByteArray("HTTP/1.1 200"));
    // Shows that the new user is refused before the reload, so the 200 below can only come from
    // the changed file.
    QCOMPARE(status("nowy:haslo2"), QByteArray("HTTP/1.1 401"));
    writeFile(path, "basic_auth_users:\n  nowy: " + bcrypt("haslo2") + "\n");
    d.signal(SIGHUP);
    // The signal is handled at some later moment, so the request is repeated until the new user is
    // let in.
    QTRY_COMPARE_WITH_TIMEOUT(status("nowy:haslo2"), QByteArray("HTTP/1.1 200"), WaitMs);
    // Checked once the new user is in: the list has to be replaced, not added to.
    QCOMPARE(status("stary:haslo1"), QByteArray("HTTP/1.1 401"));
    writeFile(path, "basic_auth_users: [\n");
    d.signal(SIGHUP);
    // The message is awaited first. Without it the last check could pass simply because the
    // program had not yet handled the signal.
    QTRY_VERIFY_WITH_TIMEOUT(d.err().contains(u"obowiązuje poprzedni"_qs), WaitMs);
    QCOMPARE(status("nowy:haslo2"), QByteArray("HTTP/1.1 200"));
}

QTEST_GUILESS_MAIN(TestKpw58dWeb)
#include "tst_kpw58d_web.moc"
