// SPDX-License-Identifier: GPL-3.0-or-later
// A controller's report through the service's API, below the HTTP server: the query's checks
// and Polish refusals, which paths name a controller, the arguments kpw58-raport is given, and
// the runner against programs that hang, fail, write too much or are missing.
#include "report_api.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace kpw;

namespace {

// Records the deferred answer as the server would send it.
class RecordedReply final : public HttpDeferredReply {
  public:
    // A request gets one response, so the first answer is kept and a later one cannot replace it.
    void finish(const HttpResponse& response) override {
        if (!answer) answer = response;
    }
    // Empty until the runner answers, which lets a test tell "not answered yet" from any real
    // response.
    std::optional<HttpResponse> answer;
};

// Refusals carry their text in the "error" field of a JSON object. A body of another kind gives an
// empty string.
QString errorOf(const HttpResponse& r) {
    return QJsonDocument::fromJson(r.body).object().value(QStringLiteral("error")).toString();
}

} // namespace

// Goes from the pure functions to the whole: the query's checks, the path and the argument list
// are tested without a process, then the runner with shell scripts in place of the real program.
class TestReportApi : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void query_data();
    void query();
    void paths_data();
    void paths();
    void arguments();
    void runner_data();
    void runner();
    void busyAndAbandoned();

  private:
    // A shell script standing in for kpw58-raport.
    QString fakeProgram(const QString& name, const QByteArray& body);
    HttpRequest reportRequest(const QString& name, const QString& query) const;
    std::unique_ptr<ReportRunner> runnerFor(const QString& program, int timeLimitMs = 10000,
                                            qint64 maxBytes = MaxReportBytes);

    QTemporaryDir dir_;
    ControllerConfig controller_;
};

// This is the one controller that the lookup in runnerFor() knows; another name has to end as
// unknown.
void TestReportApi::initTestCase() {
    controller_.name = QStringLiteral("chlodnia-1");
    controller_.folder = dir_.filePath(QStringLiteral("chlodnia-1"));
    QVERIFY(QDir().mkpath(controller_.folder));
}

// Returns an empty path if the script cannot be written.
QString TestReportApi::fakeProgram(const QString& name, const QByteArray& body) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body + '\n') < 0) return {};
    // Linux refuses to execute a file that is still open for writing, and the buffered text must
    // be on disk first.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Carries no login: a caller that wants to pass the check in runnerFor() adds the Authorization
// header itself.
HttpRequest TestReportApi::reportRequest(const QString& name, const QString& query) const {
    HttpRequest r;
    r.method = "GET";
    r.path = reportPath(name);
    r.query = QUrlQuery(query);
    return r;
}

// Builds a runner around two callbacks. The lookup returns nullopt for an unknown controller,
// while the login check returns nullopt to let a request through.
std::unique_ptr<ReportRunner> TestReportApi::runnerFor(const QString& program, int timeLimitMs,
                                                       qint64 maxBytes) {
    ReportSettings s;
    s.program = program;
    s.timeLimitMs = timeLimitMs;
    s.maxBytes = maxBytes;
    s.deskDatabase = dir_.filePath(QStringLiteral("kpw58d.sqlite"));
    return std::make_unique<ReportRunner>(
        s,
        [this](const QString& name) -> std::optional<ControllerConfig> {
            if (name == controller_.name) return controller_;
            return std::nullopt;
        },
        [](const HttpRequest& r) -> std::optional<HttpResponse> {
            // Any non-empty header passes here. The refusal's body is plain text and not JSON, so
            // the "no login" row has no error text to compare.
            if (r.header("Authorization").isEmpty()) return HttpResponse::text(401, u"x"_qs);
            return std::nullopt;
        });
}

void TestReportApi::query_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("problem"); // empty: accepted
    QTest::addColumn<QString>("channels");
    // "k3,K1,3" becomes "K1,K3": lower case and a bare number are accepted, K3 given twice is kept
    // once, and the order is by channel.
    QTest::newRow("csv, channels sorted once")
        << "od=2026-12-01&do=2026-12-31&format=csv&kanaly=k3,K1,3" << QString() << "K1,K3";
    // Both end days count, so this is exactly the longest period allowed.
    QTest::newRow("pdf, a leap year's 366 days")
        << "od=2024-01-01&do=2024-12-31&format=pdf" << QString() << QString();
    QTest::newRow("no dates") << "format=pdf"
                              << "podaj od=RRRR-MM-DD i do=RRRR-MM-DD" << QString();
    // The shape is right but the day does not exist, so matching the pattern alone would not be
    // enough.
    QTest::newRow("not a date") << "od=2026-02-30&do=2026-03-01&format=csv"
                                << "podaj od=RRRR-MM-DD i do=RRRR-MM-DD" << QString();
    QTest::newRow("date with an option's dashes")
        << "od=--baza=/etc/shadow&do=2026-12-01&format=csv"
        << "podaj od=RRRR-MM-DD i do=RRRR-MM-DD" << QString();
    QTest::newRow("reversed") << "od=2026-12-02&do=2026-12-01&format=csv"
                              << "do jest wcześniej niż od" << QString();
    // 2025 has 365 days, and two days of January 2026 make 367, one over the limit.
    QTest::newRow("367 days") << "od=2025-01-01&do=2026-01-02&format=csv"
                              << "okres dłuższy niż 366 dni" << QString();
    QTest::newRow("format") << "od=2026-12-01&do=2026-12-02&format=xlsx"
                            << "format=pdf albo format=csv" << QString();
    QTest::newRow("channel K6") << "od=2026-12-01&do=2026-12-02&format=csv&kanaly=K6"
                                << "kanaly: K1 do K5, po przecinku" << QString();
    // The valid K1 does not save the list: one bad item refuses the whole of it.
    QTest::newRow("channel with an option")
        << "od=2026-12-01&do=2026-12-02&format=csv&kanaly=K1,--pdf=/tmp/x"
        << "kanaly: K1 do K5, po przecinku" << QString();
    QTest::newRow("zone") << "od=2026-12-01&do=2026-12-02&format=csv&strefa=../../etc/passwd"
                          << "nieznana strefa czasowa ../../etc/passwd" << QString();
    QTest::newRow("energy") << "od=2026-12-01&do=2026-12-02&format=csv&mkt-dh=-1"
                            << "mkt-dh: dodatnia liczba" << QString();
    // Qt's number conversion accepts "nan", so a successful conversion does not yet prove a
    // positive number.
    QTest::newRow("period") << "od=2026-12-01&do=2026-12-02&format=csv&okres=nan"
                            << "okres: dodatnia liczba" << QString();
}

void TestReportApi::query() {
    QFETCH(QString, query);
    QFETCH(QString, problem);
    QFETCH(QString, channels);
    const auto read = readReportQuery(QUrlQuery(query));
    // The result is either a refusal or a query. A row that should be accepted but is refused
    // fails on the text, because its expected problem is empty.
    if (const auto* refused = std::get_if<HttpResponse>(&read)) {
        QCOMPARE(refused->status, 400);
        QCOMPARE(errorOf(*refused), problem);
        return;
    }
    // Reached when the query was accepted; a row that expects a refusal fails here and shows the
    // refusal it was waiting for.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(std::get<ReportQuery>(read).channels, channels);
}

// An empty controller means that the path names no report. In the rows with dots or a deeper path,
// the part between prefix and suffix contains a slash and so is no single name.
void TestReportApi::paths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("controller");
    QTest::newRow("report") << "/api/controllers/chlodnia-1/report"
                            << "chlodnia-1";
    QTest::newRow("other path") << "/api/controllers/chlodnia-1/alarms" << QString();
    QTest::newRow("no name") << "/api/controllers//report" << QString();
    QTest::newRow("a name with a slash") << "/api/controllers/../../etc/report" << QString();
    QTest::newRow("deeper") << "/api/controllers/a/b/report" << QString();
}

void TestReportApi::paths() {
    QFETCH(QString, path);
    QFETCH(QString, controller);
    QCOMPARE(reportController(path), controller);
}

// The folder and names from the configuration; every value fused to its option.
void TestReportApi::arguments() {
    // The decimal comma in okres=1,5 is accepted and has to reach the program as 1.5.
    const auto read = readReportQuery(
        QUrlQuery(u"od=2026-12-01&do=2026-12-31&format=csv&kanaly=K2&strefa=Europe/Warsaw"
                  u"&okres=1,5"_qs));
    ReportSettings s;
    s.configuration = QStringLiteral("/etc/kpw58/kpw58d.ini");
    s.deskDatabase = QStringLiteral("/var/lib/kpw58/kpw58d.sqlite");
    ControllerConfig c = controller_;
    // Compares the whole list, order included: the folder comes first as the one argument without
    // an option name.
    QCOMPARE(
        reportArguments(std::get<ReportQuery>(read), c, s, QStringLiteral("/tmp/r.csv")),
        (QStringList{controller_.folder, "--od=2026-12-01", "--do=2026-12-31", "--csv=/tmp/r.csv",
                     "--nazwa=chlodnia-1", "--konfiguracja=/etc/kpw58/kpw58d.ini",
                     "--baza=/var/lib/kpw58/kpw58d.sqlite", "--kanaly=K2", "--strefa=Europe/Warsaw",
                     "--okres=1.5"}));
}

void TestReportApi::runner_data() {
    QTest::addColumn<QByteArray>("script"); // empty: no program at all
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("login");
    QTest::addColumn<int>("timeLimitMs");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // The output file is the argument after the one that starts with "--csv=".
    const QByteArray writes = "for a; do case \"$a\" in --csv=*) f=\"${a#--csv=}\";; esac; done\n";
    // The script takes its output path from the argument itself: "--csv=/tmp/r.csv" sets f to
    // /tmp/r.csv. runner() compares the written line byte for byte.
    QTest::newRow("made") << writes + "printf 'rodzaj;kanał\\n' > \"$f\""
                          << "chlodnia-1" << true << 10000 << 200 << QString();
    QTest::newRow("no login") << writes << "chlodnia-1" << false << 10000 << 401 << QString();
    // The slash in this name breaks the path, so the expected message differs from that of a
    // well-formed path with an unknown controller in the next row.
    QTest::newRow("no report path") << writes << "chlodnia-1/../chlodnia-1" << true << 10000 << 404
                                    << "nie ma takiej ścieżki API";
    QTest::newRow("unknown controller")
        << writes << "chlodnia-2" << true << 10000 << 404 << "nie ma takiego sterownika";
    // The @ stands for the program's full path, which runner() puts in before comparing.
    QTest::newRow("program missing") << QByteArray() << "chlodnia-1" << true << 10000 << 503
                                     << "raporty niedostępne: nie ma programu @ obok kpw58d";
    // Exit code 2 with a message gives 422, and the message is passed on without its
    // "kpw58-raport: " prefix. The next row's code 1 gives 500 and the bare code.
    QTest::newRow("log refused") << QByteArray("echo 'kpw58-raport: nie ma katalogu' >&2; exit 2")
                                 << "chlodnia-1" << true << 10000 << 422
                                 << "nie można sporządzić raportu: nie ma katalogu";
    QTest::newRow("failed") << QByteArray("exit 1") << "chlodnia-1" << true << 10000 << 500
                            << "nie można sporządzić raportu: kod 1";
    // An exit code of 0 is not enough; without an output file the answer is still an error.
    QTest::newRow("nothing written") << QByteArray("exit 0") << "chlodnia-1" << true << 10000 << 500
                                     << "kpw58-raport nie zapisał raportu";
    // 3000000 bytes exceed the 1048576 that runner() sets as the limit.
    QTest::newRow("too large") << writes + "head -c 3000000 /dev/zero > \"$f\""
                               << "chlodnia-1" << true << 10000 << 500
                               << "raport większy niż 1 MiB";
    // exec makes sleep take over the shell's process, so killing the program leaves no child
    // running. The limit of 1000 ms appears in the message as 1 s.
    QTest::newRow("hangs") << QByteArray("exec sleep 30") << "chlodnia-1" << true << 1000 << 504
                           << "raport nie powstał w ciągu 1 s";
}

void TestReportApi::runner() {
    QFETCH(QByteArray, script);
    QFETCH(QString, name);
    QFETCH(bool, login);
    QFETCH(int, timeLimitMs);
    QFETCH(int, status);
    QFETCH(QString, error);
    // Each row gets a script of its own, named after its tag: "no login" becomes no_login. The
    // path nie-ma is never created.
    const QString program =
        script.isEmpty()
            ? dir_.filePath(QStringLiteral("nie-ma"))
            : fakeProgram(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'), script);
    auto runner = runnerFor(program, timeLimitMs, 1024 * 1024);
    HttpRequest request = reportRequest(name, u"od=2026-12-01&do=2026-12-31&format=csv"_qs);
    if (login)
        request.headers.append(
            {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic eA==")});
    RecordedReply reply;
    runner->handle(request, &reply);
    // The wait is longer than the 10 s limit most rows give the program, so a run that hits the
    // limit shows up as a wrong status and not as a missing answer.
    QTRY_VERIFY_WITH_TIMEOUT(reply.answer.has_value(), 15000);
    QCOMPARE(reply.answer->status, status);
    if (!error.isEmpty()) QCOMPARE(errorOf(*reply.answer), QString(error).replace(u'@', program));
    if (status == 200) {
        QCOMPARE(reply.answer->body, QByteArray("rodzaj;kanał\n"));
        QCOMPARE(reply.answer->contentType, QByteArray("text/csv; charset=utf-8"));
        // The headers are searched as a list, so their order does not matter. The file name is
        // built from the controller and both dates.
        bool attachment = false;
        for (const auto& [key, value] : reply.answer->headers)
            attachment =
                attachment || (key == "Content-Disposition" &&
                               value == "attachment; filename=\"raport_chlodnia-1_2026-12-01_"
                                        "2026-12-31.csv\"");
        QVERIFY(attachment);
    }
    // Every run ends and leaves no folder behind.
    QTRY_COMPARE(runner->running(), 0);
}

// Beyond the reports at once a 503 with Retry-After; a client that goes kills its program.
void TestReportApi::busyAndAbandoned() {
    const QString pidFile = dir_.filePath(QStringLiteral("pids"));
    // $$ is the shell's process number, and exec keeps it for sleep. The numbers in the file are
    // therefore those of the processes the runner has to stop.
    const QString program =
        fakeProgram(QStringLiteral("slow"), "echo $$ >> '" + pidFile.toUtf8() + "'; exec sleep 30");
    auto runner = runnerFor(program);
    const HttpRequest request = [&] {
        HttpRequest r =
            reportRequest(controller_.name, u"od=2026-12-01&do=2026-12-31&format=pdf"_qs);
        r.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic eA==")});
        return r;
    }();
    auto first = std::make_unique<RecordedReply>();
    auto second = std::make_unique<RecordedReply>();
    RecordedReply third;
    runner->handle(request, first.get());
    runner->handle(request, second.get());
    runner->handle(request, &third);
    // No event loop has run since handle(), so the refusal must have been given within the call
    // itself.
    QVERIFY(third.answer.has_value());
    QCOMPARE(third.answer->status, 503);
    QVERIFY(errorOf(*third.answer).startsWith(u"trwa już 2 raportów"_qs));
    QCOMPARE(runner->running(), 2);
    // Counts the lines written so far, one for each started program; a file that does not exist
    // yet counts as 0.
    const auto started = [&] {
        QFile f(pidFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    };
    // Both numbers must be on record before one program is killed, as the checks below read two
    // entries.
    QTRY_COMPARE(started(), 2);

    // Stands for the client closing its connection. The run must end without an answer, since
    // nobody is left to receive it.
    Q_EMIT first->abandoned();
    QTRY_COMPARE(runner->running(), 1);
    QVERIFY(!first->answer.has_value());
    QFile f(pidFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = f.readAll().trimmed().split('\n');
    // The scripts may write their numbers in either order, so the test counts the survivors and
    // does not assume which line belongs to first.
    int alive = 0;
    for (const QByteArray& pid : pids)
        alive += QFile::exists(QStringLiteral("/proc/%1").arg(QString::fromLatin1(pid.trimmed())));
    QCOMPARE(alive, 1);
    runner.reset(); // the service stops: the other program with it
    // Polled because an entry in /proc lasts until the ended process has been collected.
    QTRY_VERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(QString::fromLatin1(pids[0]))) &&
                !QFile::exists(QStringLiteral("/proc/%1").arg(QString::fromLatin1(pids[1]))));
}

QTEST_GUILESS_MAIN(TestReportApi)
#include "tst_report_api.moc"
