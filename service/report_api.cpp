#include "report_api.h"

#include "report.h"

#include <QTimeZone>

namespace kpw {
namespace {

HttpResponse refuse(int status, const QString& why) {
    return HttpResponse::text(status, why + u'\n');
}

} // namespace

QString reportPath(const QString& controller) {
    return QStringLiteral("/api/controllers/%1/report").arg(controller);
}

HttpResponse answerReport(const HttpRequest& request, const ControllerConfig& controller,
                          const ReportApiSettings& settings) {
    if (request.method != "GET" && request.method != "HEAD") {
        HttpResponse r = refuse(405, QStringLiteral("tylko GET"));
        r.headers.append({QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD")});
        return r;
    }
    const QUrlQuery& q = request.query;
    inspection::ReportRequest r;
    r.folder = controller.folder;
    r.name = controller.name;
    r.configuration = settings.configuration;
    r.deskDatabase = settings.deskDatabase;
    r.first = QDate::fromString(q.queryItemValue(QStringLiteral("od")), Qt::ISODate);
    r.last = QDate::fromString(q.queryItemValue(QStringLiteral("do")), Qt::ISODate);
    if (!r.first.isValid() || !r.last.isValid())
        return refuse(400, QStringLiteral("podaj od=RRRR-MM-DD i do=RRRR-MM-DD"));
    if (r.last < r.first) return refuse(400, QStringLiteral("do jest wcześniej niż od"));
    if (r.first.daysTo(r.last) >= MaxReportDays)
        return refuse(400, QStringLiteral("okres dłuższy niż %1 dni").arg(MaxReportDays));
    const QString format = q.queryItemValue(QStringLiteral("format"));
    if (format != QStringLiteral("pdf") && format != QStringLiteral("csv"))
        return refuse(400, QStringLiteral("format=pdf albo format=csv"));
    r.pdf = format == QStringLiteral("pdf");
    r.csv = !r.pdf;
    if (q.hasQueryItem(QStringLiteral("kanaly"))) {
        for (QString part : q.queryItemValue(QStringLiteral("kanaly")).split(u',')) {
            part = part.trimmed().toUpper();
            if (part.startsWith(u'K')) part.remove(0, 1);
            bool ok = false;
            const int k = part.toInt(&ok);
            if (!ok || k < 1 || k > inspection::Channels)
                return refuse(400, QStringLiteral("kanaly: K1 do K5, po przecinku"));
            r.channels.push_back(k - 1);
        }
    }
    r.zone = q.queryItemValue(QStringLiteral("strefa"));
    if (!r.zone.isEmpty() && !QTimeZone::isTimeZoneIdAvailable(r.zone.toUtf8()))
        return refuse(400, QStringLiteral("nieznana strefa czasowa %1").arg(r.zone));
    for (const auto& [key, target] : {std::pair{QStringLiteral("okres"), &r.intervalMinutes},
                                      std::pair{QStringLiteral("mkt-dh"), &r.activationEnergy}}) {
        if (!q.hasQueryItem(key)) continue;
        bool ok = false;
        const double v = q.queryItemValue(key).replace(u',', u'.').toDouble(&ok);
        if (!ok || !(v > 0)) return refuse(400, QStringLiteral("%1: dodatnia liczba").arg(key));
        *target = v;
    }
    const inspection::ReportOutput out = inspection::renderReport(r);
    if (!out.error.isEmpty())
        return refuse(
            r.pdf && out.pdf.isEmpty() && out.error.contains(QStringLiteral("QGui")) ? 503 : 400,
            out.error);
    HttpResponse answer;
    answer.body = r.pdf ? out.pdf : out.csv;
    answer.contentType =
        r.pdf ? QByteArrayLiteral("application/pdf") : QByteArrayLiteral("text/csv; charset=utf-8");
    const QString file = QStringLiteral("raport_%1_%2_%3.%4")
                             .arg(controller.name, r.first.toString(Qt::ISODate),
                                  r.last.toString(Qt::ISODate), format);
    answer.headers.append({QByteArrayLiteral("Content-Disposition"),
                           "attachment; filename=\"" + file.toUtf8() + '"'});
    answer.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")});
    return answer;
}

} // namespace kpw
