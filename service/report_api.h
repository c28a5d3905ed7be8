// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A controller's report through the service's HTTP API:
//   GET /api/controllers/{name}/report?od=RRRR-MM-DD&do=RRRR-MM-DD&format=pdf|csv
//       [&kanaly=K1,K2][&strefa=Europe/Warsaw][&okres=MIN][&mkt-dh=KJ_MOL]
// made by the kpw58-raport program beside kpw58d, run as a child process (its PDF needs Qt Gui,
// and its reading sets the process's time zone; neither belongs in the service). The service's
// loop goes on meanwhile: the answer is deferred until the program ends.

#include "http_exchange.h"
#include "service_config.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace kpw {

// A year and a day at most: the report of a longer period is kpw58-raport's job.
inline constexpr int MaxReportDays = 366;
// A month of a one-minute log takes well under a second; a year a few seconds.
inline constexpr int ReportTimeLimitMs = 120'000;
// The program's file is read into memory only up to this size.
inline constexpr qint64 MaxReportBytes = 64 * 1024 * 1024;
// Reports made at once; a request beyond them is answered 503 with Retry-After.
inline constexpr int MaxReportsAtOnce = 2;
// What is kept of the program's standard error for a refusal's message.
inline constexpr qsizetype MaxReportMessageBytes = 4096;
inline constexpr const char* ReportProgramName = "kpw58-raport";

// A report request's query, checked, with every value in the form kpw58-raport is given it.
struct ReportQuery {
    QDate first;
    QDate last;
    bool pdf = true;
    QString channels;         // "K1,K3", sorted, no repeats; empty: all five
    QString zone;             // an IANA name the system knows; empty: the service's
    QString intervalMinutes;  // a positive number; empty: measured
    QString activationEnergy; // kJ/mol, a positive number; empty: the default
};

// The query, or the 400 that refuses it with a Polish reason.
std::variant<ReportQuery, HttpResponse> readReportQuery(const QUrlQuery& query);

// The path of a controller's report, and the controller that a path names (empty when the path
// is no report path, e.g. holds a further "/").
QString reportPath(const QString& controller);
QString reportController(const QString& path);

struct ReportSettings {
    QString program;       // kpw58-raport
    QString configuration; // kpw58d.ini: the controller's labels; may be empty
    QString deskDatabase;  // the alarm desk's SQLite: acknowledgements; may be empty
    int timeLimitMs = ReportTimeLimitMs;
    qint64 maxBytes = MaxReportBytes;
    int maxRunning = MaxReportsAtOnce;
};

// kpw58-raport beside the running program's own executable.
QString reportProgramBeside();

// kpw58-raport's arguments for the report of a controller into the file `output`: the folder
// and the names from the configuration, never from the request.
QStringList reportArguments(const ReportQuery& query, const ControllerConfig& controller,
                            const ReportSettings& settings, const QString& output);

class ReportJob;

// Answers report requests: who may read (the alarm desk's login, any role), which controller
// (the service's configuration), the query, then kpw58-raport with a time limit and a size
// limit on what it writes; its PDF or CSV as a download, a Polish refusal otherwise.
class ReportRunner final : public QObject {
    Q_OBJECT
  public:
    // The controller of that name in the configuration now.
    using FindController = std::function<std::optional<ControllerConfig>(const QString&)>;
    // The answer that refuses a reader, or none when the request may read.
    using AdmitReader = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

    ReportRunner(ReportSettings settings, FindController find, AdmitReader admit,
                 QObject* parent = nullptr);
    ~ReportRunner() override;

    void handle(const HttpRequest& request, HttpDeferredReply* reply);
    int running() const { return int(jobs_.size()); }

  private:
    friend class ReportJob;
    void done(ReportJob* job);

    ReportSettings settings_;
    FindController find_;
    AdmitReader admit_;
    QList<ReportJob*> jobs_;
};

} // namespace kpw
