/*
 * Builds an HTML page as one string, the controller list first and then the template around it,
 * and returns it with status 200.
 */
#include "landing_page.h"

namespace kpw {

HttpResponse landingPage(const QString& version, const QStringList& controllers) {
    QString items;
    for (const QString& name : controllers)
        items += QStringLiteral("<li>%1</li>\n").arg(name.toHtmlEscaped());
    if (controllers.isEmpty()) items = QStringLiteral("<li>(żadnego)</li>\n");
    // The items go in last: arg() replaces the lowest-numbered marker left in the text, so a
    // controller name containing "%2" would otherwise be taken for one.
    const QString page =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"pl\"><head><meta charset=\"utf-8\">"
                       "<title>kpw58d</title></head>\n<body>\n<h1>kpw58d %1</h1>\n"
                       "<p>Obserwator sterowników KPW58 dla Prometheusa.</p>\n"
                       "<p><a href=\"metrics\">Metryki</a> · <a href=\"-/healthy\">/-/healthy</a>"
                       " · <a href=\"-/ready\">/-/ready</a></p>\n"
                       "<h2>Sterowniki (%2)</h2>\n<ul>\n%3</ul>\n</body></html>\n")
            .arg(version.toHtmlEscaped())
            .arg(controllers.size())
            .arg(items);
    HttpResponse response = HttpResponse::text(200, page);
    // text() labels its body as plain text, which a browser would show as source.
    response.contentType = "text/html; charset=utf-8";
    return response;
}

} // namespace kpw
