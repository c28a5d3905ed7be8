// SPDX-License-Identifier: GPL-3.0-or-later
#include "report_api.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kpw {
namespace {

constexpr int Channels = 5;
// How long a killed program is waited for when the service stops.
constexpr int StopWaitMs = 1000;
constexpr int RetryAfterSeconds = 5;
// kpw58-raport's exit code for input it refuses (here: a log it cannot read).
constexpr int ProgramBadInput = 2;

// The body is compact JSON with the reason under "error". no-store keeps a passing refusal, such
// as a busy answer, from being replayed by a cache.
HttpResponse refuse(int status, const QString& why) {
    HttpResponse r = HttpResponse::json(
        status,
        QJsonDocument(QJsonObject{{QStringLiteral("error"), why}}).toJson(QJsonDocument::Compact));
    r.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")});
    return r;
}

// A positive, finite number with a dot or a comma, written again as a plain number.
std::optional<QString> positiveNumber(QString text) {
    bool ok = false;
    const double v = text.replace(u',', u'.').toDouble(&ok);
    if (!ok || !(v > 0) || !std::isfinite(v)) return std::nullopt;
    return QString::number(v, 'g', 12);
}

// "K2,1,k2" → "K1,K2"; none when any part is no channel.
std::optional<QString> channelList(const QString& text) {
    std::vector<int> channels;
    for (QString part : text.split(u',')) {
        part = part.trimmed().toUpper();
        // The letter is optional, so "2" and "k2" both mean K2. An empty part, as in "K1,", fails
        // toInt() and refuses the whole list.
        if (part.startsWith(u'K')) part.remove(0, 1);
        bool ok = false;
        const int k = part.toInt(&ok);
        if (!ok || k < 1 || k > Channels) return std::nullopt;
        if (std::find(channels.begin(), channels.end(), k) == channels.end()) channels.push_back(k);
    }
    std::sort(channels.begin(), channels.end());
    QStringList names;
    for (int k : channels)
        names << QStringLiteral("K%1").arg(k);
    return names.join(u',');
}

// With no line break indexOf() gives -1, and left(-1) returns the whole text, so a single line
// survives. The program's own prefix is cut because the refusal has its own wording.
QString firstLine(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes).trimmed();
    text = text.left(text.indexOf(u'\n')).trimmed();
    const QString prefix = QStringLiteral("kpw58-raport: ");
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

} // namespace

std::variant<ReportQuery, HttpResponse> readReportQuery(const QUrlQuery& q) {
    ReportQuery r;
    const QString dateShape = QStringLiteral("yyyy-MM-dd");
    // A missing or misshapen value gives an invalid date, so one check covers both cases.
    r.first = QDate::fromString(q.queryItemValue(QStringLiteral("od")), dateShape);
    r.last = QDate::fromString(q.queryItemValue(QStringLiteral("do")), dateShape);
    if (!r.first.isValid() || !r.last.isValid())
        return refuse(400, QStringLiteral("podaj od=RRRR-MM-DD i do=RRRR-MM-DD"));
    if (r.last < r.first) return refuse(400, QStringLiteral("do jest wcześniej niż od"));
    // Both end days belong to the period, so a difference of 365 already means 366 days.
    // 2024-01-01 to 2024-12-31 passes; 2024-01-01 to 2025-01-01 is refused.
    if (r.first.daysTo(r.last) >= MaxReportDays)
        return refuse(400, QStringLiteral("okres dłuższy niż %1 dni").arg(MaxReportDays));
    const QString format = q.queryItemValue(QStringLiteral("format"));
    if (format != QStringLiteral("pdf") && format != QStringLiteral("csv"))
        return refuse(400, QStringLiteral("format=pdf albo format=csv"));
    r.pdf = format == QStringLiteral("pdf");
    // An absent option leaves its field empty, which later means the program's default. One that
    // is present but empty is refused.
    if (q.hasQueryItem(QStringLiteral("kanaly"))) {
        const auto channels = channelList(q.queryItemValue(QStringLiteral("kanaly")));
        if (!channels) return refuse(400, QStringLiteral("kanaly: K1 do K5, po przecinku"));
        r.channels = *channels;
    }
    if (q.hasQueryItem(QStringLiteral("strefa"))) {
        r.zone = q.queryItemValue(QStringLiteral("strefa"));
        if (!QTimeZone::isTimeZoneIdAvailable(r.zone.toUtf8()))
            return refuse(400, QStringLiteral("nieznana strefa czasowa %1").arg(r.zone));
    }
    // Both options follow the same rule; each key is paired with the field that takes its
    // normalized value.
    for (const auto& [key, target] : {std::pair{QStringLiteral("okres"), &r.intervalMinutes},
                                      std::pair{QStringLiteral("mkt-dh"), &r.activationEnergy}}) {
        if (!q.hasQueryItem(key)) continue;
        const auto v = positiveNumber(q.queryItemValue(key));
        if (!v) return refuse(400, QStringLiteral("%1: dodatnia liczba").arg(key));
        *target = *v;
    }
    return r;
}

QString reportPath(const QString& controller) {
    return QStringLiteral("/api/controllers/%1/report").arg(controller);
}

// Strips what reportPath() puts around the name, so the two must change together. A name holding a
// slash comes back empty, and handle() answers that with 404.
QString reportController(const QString& path) {
    const QString prefix = QStringLiteral("/api/controllers/");
    const QString suffix = QStringLiteral("/report");
    if (!path.startsWith(prefix) || !path.endsWith(suffix)) return {};
    const QString name = path.mid(prefix.size(), path.size() - prefix.size() - suffix.size());
    return name.contains(u'/') ? QString() : name;
}

// Only builds the path; whether the program can be run is checked at each request in handle().
QString reportProgramBeside() {
    return QCoreApplication::applicationDirPath() + u'/' + QLatin1StringView(ReportProgramName);
}

// The folder is made absolute because the child runs in its job's temporary directory, where a
// relative path would point elsewhere.
QStringList reportArguments(const ReportQuery& query, const ControllerConfig& controller,
                            const ReportSettings& settings, const QString& output) {
    // Every option with its value in one argument, so that no value is read as an option.
    QStringList args{QFileInfo(controller.folder).absoluteFilePath(),
                     QStringLiteral("--od=") + query.first.toString(Qt::ISODate),
                     QStringLiteral("--do=") + query.last.toString(Qt::ISODate),
                     (query.pdf ? QStringLiteral("--pdf=") : QStringLiteral("--csv=")) + output,
                     QStringLiteral("--nazwa=") + controller.name};
    // Empty values are left out, so the program falls back to its own default. Both placeholders
    // are filled in one arg() call, so a "%1" inside a value is not replaced again.
    const auto add = [&args](const char* option, const QString& value) {
        if (!value.isEmpty())
            args << QStringLiteral("--%1=%2").arg(QLatin1StringView(option), value);
    };
    add("konfiguracja", settings.configuration);
    add("baza", settings.deskDatabase);
    add("kanaly", query.channels);
    add("strefa", query.zone);
    add("okres", query.intervalMinutes);
    add("mkt-dh", query.activationEnergy);
    return args;
}

// One run of kpw58-raport for one request, in a folder of its own that goes with it.
class ReportJob final : public QObject {
  public:
    // Only wires the signals; nothing runs until start(). The runner is the parent, but a job
    // normally ends through answer() and done().
    ReportJob(ReportRunner* runner, HttpDeferredReply* reply, QString download, bool pdf)
        : QObject(runner), runner_(runner), reply_(reply), download_(std::move(download)),
          pdf_(pdf) {
        // The client has gone, so the child is killed first and the reply pointer cleared;
        // answer() then only schedules the job's removal.
        connect(reply, &HttpDeferredReply::abandoned, this, [this] {
            stop();
            reply_ = nullptr;
            answer({}); // to nobody: the job only ends
        });
        timer_.setSingleShot(true);
        // The kill makes the process emit finished(), which sees timedOut_ and answers 504.
        connect(&timer_, &QTimer::timeout, this, [this] {
            timedOut_ = true;
            process_.kill();
        });
        process_.setStandardOutputFile(QProcess::nullDevice());
        connect(&process_, &QProcess::readyReadStandardError, this, [this] {
            // The pipe is emptied even once the message is full, so a talkative child does not
            // pile up output in memory; past the limit left(0) adds nothing.
            const QByteArray piece = process_.readAllStandardError();
            message_ += piece.left(MaxReportMessageBytes - message_.size());
        });
        connect(&process_, &QProcess::finished, this, &ReportJob::finished);
        // A program that fails to start emits no finished(), so the answer must come from here.
        // After a crash finished() does follow and answers instead.
        connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                answer(refuse(503, QStringLiteral("nie można uruchomić %1: %2")
                                       .arg(process_.program(), process_.errorString())));
        });
    }
    // Keeps the child from outliving its job and stops its signals from reaching a half-destroyed
    // object.
    ~ReportJob() override { stop(); }

    QString output() const {
        return dir_.filePath(pdf_ ? QStringLiteral("raport.pdf") : QStringLiteral("raport.csv"));
    }
    // False when the temporary folder could not be made; must be checked before start().
    bool ready() const { return dir_.isValid(); }

    // The environment and the folder must be set before the process starts, as the child takes
    // them over at that moment. The offscreen platform lets Qt Gui run without a display.
    void start(const QString& program, const QStringList& args, int timeLimitMs, qint64 maxBytes) {
        maxBytes_ = maxBytes;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(dir_.path());
        timer_.start(timeLimitMs);
        process_.start(program, args);
    }

    // Signals are cut before the kill, so finished() does not run for a job being stopped. The
    // wait blocks the event loop for at most StopWaitMs; a process not running returns at once.
    void stop() {
        timer_.stop();
        if (process_.state() == QProcess::NotRunning) return;
        process_.disconnect(this);
        process_.kill();
        process_.waitForFinished(StopWaitMs);
    }

  private:
    // Turns the end of the process into one answer. The order of checks matters: a process killed
    // for its time limit also reports a crash exit, so timedOut_ has to be looked at first.
    void finished(int code, QProcess::ExitStatus status) {
        timer_.stop();
        // Picks up what was still in the pipe at exit, within the same limit.
        message_ += process_.readAllStandardError().left(MaxReportMessageBytes - message_.size());
        if (timedOut_)
            return answer(refuse(
                504,
                QStringLiteral("raport nie powstał w ciągu %1 s").arg(timer_.interval() / 1000)));
        if (status != QProcess::NormalExit)
            return answer(refuse(500, QStringLiteral("kpw58-raport przerwał pracę")));
        if (code != 0) {
            const QString why = firstLine(message_);
            // Exit code 2 means the input was refused and becomes 422; other codes become 500. If
            // the program wrote no message, the code itself is given, as in "kod 3".
            return answer(
                refuse(code == ProgramBadInput ? 422 : 500,
                       QStringLiteral("nie można sporządzić raportu: %1")
                           .arg(why.isEmpty() ? QStringLiteral("kod %1").arg(code) : why)));
        }
        // An exit code of 0 alone is not proof of a report; the file has to be there too.
        QFile file(output());
        if (!file.open(QIODevice::ReadOnly))
            return answer(refuse(500, QStringLiteral("kpw58-raport nie zapisał raportu")));
        // Checked before reading, so an oversized file never enters memory. A file of exactly
        // maxBytes_ is accepted.
        if (file.size() > maxBytes_)
            return answer(refuse(
                500, QStringLiteral("raport większy niż %1 MiB").arg(maxBytes_ / (1024 * 1024))));
        HttpResponse r;
        r.body = file.read(maxBytes_);
        r.contentType = pdf_ ? QByteArrayLiteral("application/pdf")
                             : QByteArrayLiteral("text/csv; charset=utf-8");
        r.headers.append({QByteArrayLiteral("Content-Disposition"),
                          "attachment; filename=\"" + download_.toUtf8() + '"'});
        r.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")});
        answer(r);
    }

    // The first answer wins and later calls do nothing, so the reply is finished at most once
    // however many signals arrive.
    void answer(const HttpResponse& response) {
        if (answered_) return;
        answered_ = true;
        if (reply_) reply_->finish(response);
        // Later: this may run inside the process's own signal.
        QTimer::singleShot(0, this, [this] { runner_->done(this); });
    }

    ReportRunner* runner_;
    // Becomes null by itself if the reply is deleted, and answer() tests it before use.
    QPointer<HttpDeferredReply> reply_;
    QString download_;
    bool pdf_;
    // Declared before process_, so it is destroyed after it: the process object is gone before the
    // folder is removed.
    QTemporaryDir dir_;
    QProcess process_;
    QTimer timer_;
    QByteArray message_;
    qint64 maxBytes_ = MaxReportBytes;
    bool timedOut_ = false;
    bool answered_ = false;
};

ReportRunner::ReportRunner(ReportSettings settings, FindController find, AdmitReader admit,
                           QObject* parent)
    : QObject(parent), settings_(std::move(settings)), find_(std::move(find)),
      admit_(std::move(admit)) {}

// The list is emptied first, so a done() call during the deletions finds nothing and cannot delete
// a job twice. Each job kills its child, waiting up to StopWaitMs for it.
ReportRunner::~ReportRunner() {
    const QList<ReportJob*> jobs = std::exchange(jobs_, {});
    for (ReportJob* job : jobs)
        delete job;
}

// Each path either finishes the reply at once or gives it to a job. Admission comes first, so a
// refused reader does not learn which controllers exist, and no process starts until the other
// checks have passed.
void ReportRunner::handle(const HttpRequest& request, HttpDeferredReply* reply) {
    if (auto refused = admit_(request)) return reply->finish(*refused);
    const QString name = reportController(request.path);
    if (name.isEmpty())
        return reply->finish(refuse(404, QStringLiteral("nie ma takiej ścieżki API")));
    const std::optional<ControllerConfig> controller = find_(name);
    if (!controller) return reply->finish(refuse(404, QStringLiteral("nie ma takiego sterownika")));
    const auto query = readReportQuery(request.query);
    if (const auto* refused = std::get_if<HttpResponse>(&query)) return reply->finish(*refused);
    const ReportQuery& q = std::get<ReportQuery>(query);
    // Tested at each request, so a program installed later is picked up without a restart.
    if (!QFileInfo(settings_.program).isExecutable())
        return reply->finish(refuse(503, QStringLiteral("raporty niedostępne: nie ma programu %1 "
                                                        "obok kpw58d")
                                             .arg(settings_.program)));
    // Nothing is queued: with a limit of 2 and two jobs listed, a third request gets 503 at once.
    // A job counts until done() removes it, shortly after its answer.
    if (running() >= settings_.maxRunning) {
        HttpResponse busy =
            refuse(503, QStringLiteral("trwa już %1 raportów; spróbuj za chwilę").arg(running()));
        busy.headers.append(
            {QByteArrayLiteral("Retry-After"), QByteArray::number(RetryAfterSeconds)});
        return reply->finish(busy);
    }
    // For a controller named "piec" and January 2024 this gives
    // "raport_piec_2024-01-01_2024-01-31.pdf".
    const QString download =
        QStringLiteral("raport_%1_%2_%3.%4")
            .arg(controller->name, q.first.toString(Qt::ISODate), q.last.toString(Qt::ISODate),
                 q.pdf ? QStringLiteral("pdf") : QStringLiteral("csv"));
    auto* job = new ReportJob(this, reply, download, q.pdf);
    if (!job->ready()) {
        delete job;
        return reply->finish(refuse(500, QStringLiteral("brak miejsca na plik tymczasowy")));
    }
    // Listed before it starts, because done() deletes only jobs it finds in the list and running()
    // counts from it.
    jobs_.append(job);
    job->start(settings_.program, reportArguments(q, *controller, settings_, job->output()),
               settings_.timeLimitMs, settings_.maxBytes);
}

// Called from the job's zero timer, when none of the job's process handlers is on the stack, so
// deleting it here is possible.
void ReportRunner::done(ReportJob* job) {
    if (jobs_.removeOne(job)) delete job;
}

} // namespace kpw
