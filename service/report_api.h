#pragma once

// The console's "Raport" of a controller through the service's HTTP API:
//   GET /api/controllers/{name}/report?od=RRRR-MM-DD&do=RRRR-MM-DD&format=pdf|csv
//       [&kanaly=K1,K2][&strefa=Europe/Warsaw][&okres=MIN][&mkt-dh=KJ_MOL]
// answered by the report library (kpw58-raport's own code) from the controller's folder.

#include "http_exchange.h"
#include "service_config.h"

namespace kpw {

// A year and a day at most: the report of a longer period is kpw58-raport's job.
inline constexpr int MaxReportDays = 366;

struct ReportApiSettings {
    QString configuration; // kpw58d.ini: the controller's labels
    QString deskDatabase;  // the alarm desk's SQLite: acknowledgements; may be empty
};

// The path of a controller's report, routed exactly for each controller.
QString reportPath(const QString& controller);

// The answer to a report request for the controller: the PDF (application/pdf) or the CSV
// (text/csv) as a download, 400 with a Polish reason for a bad query, 405 for another method,
// 503 where the PDF cannot be drawn (no QGuiApplication in the process).
HttpResponse answerReport(const HttpRequest& request, const ControllerConfig& controller,
                          const ReportApiSettings& settings);

} // namespace kpw
