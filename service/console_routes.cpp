// SPDX-License-Identifier: GPL-3.0-or-later
#include "console_routes.h"

#include "console_chart.h"
#include "console_view.h"
#include "desk_api.h"
#include "history.h"
#include "user_store.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <optional>
#include <utility>

namespace kpw {

namespace {

// Where the console's files are inside the program (web/ of the sources), and the path the
// pages load them from.
constexpr char ResourceRoot[] = ":/web/";
constexpr char AssetPath[] = "/zasoby/";
constexpr char ControllerPath[] = "/sterownik/";
constexpr char ApiRoot[] = "/api/console/";

// The default clock of a Console: Unix seconds with milliseconds as the fraction.
double realNow() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Decided by the ending alone, in lower case. An unlisted ending is served as plain bytes, and
// with the "nosniff" header a browser will not run those as a script, so a new kind of asset needs
// a line here.
QByteArray contentTypeOf(const QString& path) {
    if (path.endsWith(u".html")) return "text/html; charset=utf-8";
    if (path.endsWith(u".js")) return "text/javascript; charset=utf-8";
    if (path.endsWith(u".css")) return "text/css; charset=utf-8";
    if (path.endsWith(u".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

HttpResponse notFound() {
    HttpResponse r = HttpResponse::text(404, QStringLiteral("404 Not Found\n"));
    addConsoleSecurityHeaders(r);
    return r;
}

// A page's line "<!--#include NAME-->" stands for a part every page shares (the bar with the
// navigation, the foot): a built-in file of its own, put in once, not included further.
constexpr char IncludeStart[] = "<!--#include ";
// The line break belongs to the marker, so the replaced line leaves no empty one behind.
constexpr char IncludeEnd[] = "-->\n";

// An absent value means the file could not be opened, which keeps it apart from a file that is
// merely empty.
std::optional<QByteArray> readBuiltIn(const QString& name) {
    QFile file(QLatin1String(ResourceRoot) + name);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// A file of the console as built into the program, a page with its shared parts put in; empty
// when there is no such file or a part named is missing.
std::optional<QByteArray> builtInFile(const QString& name) {
    std::optional<QByteArray> bytes = readBuiltIn(name);
    if (!bytes || !name.endsWith(u".html")) return bytes;
    qsizetype at = 0;
    while ((at = bytes->indexOf(IncludeStart, at)) >= 0) {
        // sizeof counts the closing zero, hence the -1: the start marker has 13 characters, so a
        // marker at 100 has its name at 113.
        const qsizetype nameAt = at + qsizetype(sizeof IncludeStart) - 1;
        const qsizetype end = bytes->indexOf(IncludeEnd, nameAt);
        if (end < 0) return std::nullopt;
        const QString part = QString::fromUtf8(bytes->mid(nameAt, end - nameAt));
        // Parts lie directly in the resource root, like the pages. A name with a slash, an
        // unclosed marker or a missing part fails the whole page rather than serving it half
        // built.
        if (part.contains(u'/')) return std::nullopt;
        const std::optional<QByteArray> text = readBuiltIn(part);
        if (!text) return std::nullopt;
        // Replaces the marker from its start through its line break: at 100, with a name of 9
        // characters, end is 122 and 26 characters go.
        bytes->replace(at, end + qsizetype(sizeof IncludeEnd) - 1 - at, *text);
        // Continues behind the inserted text, so a marker inside a part is left as it stands and a
        // part naming itself cannot loop.
        at += text->size();
    }
    return bytes;
}

// A file of the console as built into the program; 404 for any other name.
HttpResponse resource(const QString& name) {
    // Names are flat: no folder, no parent. The asset route passes on the rest of the request
    // path, so this is where it is checked.
    if (name.isEmpty() || name.contains(u"..") || name.contains(u'/')) return notFound();
    std::optional<QByteArray> bytes = builtInFile(name);
    if (!bytes) return notFound();
    HttpResponse r;
    r.contentType = contentTypeOf(name);
    r.body = std::move(*bytes);
    // With "no-cache" a browser may keep a copy but must ask before using it, so pages and scripts
    // of different builds do not mix.
    r.headers.append(QPair<QByteArray, QByteArray>("Cache-Control", "no-cache"));
    addConsoleSecurityHeaders(r);
    return r;
}

// Every JSON answer of the console is built here. "no-store" keeps readings and the session's
// token out of browser caches.
HttpResponse jsonAnswer(int status, const QByteArray& body) {
    HttpResponse r = HttpResponse::json(status, body);
    r.headers.append(QPair<QByteArray, QByteArray>("Cache-Control", "no-store"));
    addConsoleSecurityHeaders(r);
    return r;
}

HttpResponse jsonError(int status, const QString& message) {
    return jsonAnswer(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), message}})
                                  .toJson(QJsonDocument::Compact));
}

// The last lines of a text file, newest first; at most limit, read from its last 64 KiB.
QStringList lastLines(const QString& path, int limit) {
    constexpr qint64 TailBytes = 64 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 size = file.size();
    // Only the tail is read, however long the log has grown: of 100000 bytes, the part from 34464
    // on.
    if (size > TailBytes) file.seek(size - TailBytes);
    QList<QByteArray> lines = file.readAll().split('\n');
    if (size > TailBytes && !lines.isEmpty()) lines.removeFirst(); // cut in the middle
    QStringList out;
    // Walks backwards for newest first. Blank lines, such as the piece after the final line break,
    // are skipped and do not count towards the limit.
    for (auto it = lines.crbegin(); it != lines.crend() && out.size() < limit; ++it) {
        const QByteArray line = it->trimmed();
        if (!line.isEmpty()) out.append(QString::fromUtf8(line));
    }
    return out;
}

// The empty line ends the event. The data must be a single line, which compact JSON is, as it
// escapes line breaks inside texts.
QByteArray eventPiece(const char* event, const QByteArray& data) {
    return QByteArray("event: ") + event + "\ndata: " + data + "\n\n";
}

} // namespace

// The returned function keeps a reference to the sessions, so they must outlive it.
ConsoleAccess deskConsoleAccess(WebSessions& sessions) {
    return [&sessions](const HttpRequest& request) {
        // The "=" is part of the prefix, so a cookie whose name merely begins the same way does
        // not match.
        const QByteArray prefix = QByteArray(SessionCookieName) + '=';
        for (QByteArray part : request.header("Cookie").split(';')) {
            part = part.trimmed();
            if (!part.startsWith(prefix)) continue;
            // A value without a session does not end the search; a later cookie of the same name
            // may still have one. With none found the caller stays empty, which means no role.
            if (const auto s = sessions.find(QString::fromLatin1(part.mid(prefix.size()))))
                return ConsoleCaller{s->user, roleName(s->role), s->csrfToken};
        }
        return ConsoleCaller{};
    };
}

// The policy allows scripts and styles from the console's own address only, so inline ones in a
// page do not run and must go into asset files. The headers are appended, not replaced: call it
// once per response.
void addConsoleSecurityHeaders(HttpResponse& r) {
    r.headers.append(QPair<QByteArray, QByteArray>(
        "Content-Security-Policy",
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
        "font-src 'self'; connect-src 'self'; manifest-src 'self'; "
        "base-uri 'none'; form-action 'self'; frame-ancestors 'none'"));
    r.headers.append(QPair<QByteArray, QByteArray>("X-Frame-Options", "DENY"));
    r.headers.append(QPair<QByteArray, QByteArray>("X-Content-Type-Options", "nosniff"));
    r.headers.append(QPair<QByteArray, QByteArray>("Referrer-Policy", "no-referrer"));
}

Console::Console(Service& service, ConsoleOptions options, QObject* parent)
    : QObject(parent), service_(service), options_(options), now_(&realNow) {
    // Single shot: changed starts it at the first change, and all changes until it fires leave
    // together in one flush.
    batch_.setSingleShot(true);
    batch_.setInterval(ConsoleBatchMs);
    connect(&batch_, &QTimer::timeout, this, &Console::flush);
    ages_.setInterval(ConsoleStaleCheckMs);
    connect(&ages_, &QTimer::timeout, this, &Console::checkAges);
    ages_.start();
    service_.metrics().setChangeListener([this](const QString& name) { changed(name); });
}

Console::~Console() {
    // The listener captures this object, so it is replaced by an empty one before the object goes.
    service_.metrics().setChangeListener({});
    // QObject would drop these connections too, but later, when streams_ is already destroyed; a
    // stream closing in between would reach the handler that edits it.
    for (const Stream& s : streams_)
        disconnect(s.stream, nullptr, this, nullptr);
}

ConsoleCaller Console::callerOf(const HttpRequest& request) const {
    ConsoleCaller caller = access_ ? access_(request) : ConsoleCaller{};
    // Viewing without login fills in just the role. User and token stay empty, so such a caller
    // can be told from a logged-in one.
    if (caller.role.isEmpty() && options_.viewWithoutLogin) caller.role = QStringLiteral("podglad");
    return caller;
}

QString Console::roleOf(const HttpRequest& request) const {
    return callerOf(request).role;
}

// Any role is enough to view. The answer runs before this returns, so callers may capture their
// request by reference, and it is not built at all for a refused caller.
HttpResponse Console::viewOnly(const HttpRequest& request,
                               const std::function<HttpResponse()>& answer) const {
    if (roleOf(request).isEmpty()) return jsonError(401, QStringLiteral("Wymagane logowanie"));
    return answer();
}

void Console::addRoutes(WebServer& router) {
    const auto page = [](const char* file) {
        return [name = QString::fromLatin1(file)](const HttpRequest&) { return resource(name); };
    };
    // Pages and assets are served without a role, as the login page needs them before anyone has
    // one. The readings behind them go through viewOnly or openStream's own check.
    router.route("GET", QStringLiteral("/"), page("index.html"));
    router.route("GET", QStringLiteral("/alarmy"), page("alarmy.html"));
    router.route("GET", QStringLiteral("/dziennik"), page("dziennik.html"));
    router.route("GET", QStringLiteral("/logowanie"), page("logowanie.html"));
    router.route("GET", QStringLiteral("/favicon.ico"), page("ikona.svg"));
    router.routePrefix("GET", QLatin1String(ControllerPath), page("sterownik.html"));
    router.routePrefix("GET", QLatin1String(AssetPath), [](const HttpRequest& r) {
        return resource(r.path.mid(qsizetype(sizeof AssetPath) - 1));
    });
    const QString api = QLatin1String(ApiRoot);
    router.route("GET", api + QStringLiteral("overview"), [this](const HttpRequest& r) {
        return viewOnly(r, [this] { return jsonAnswer(200, overviewJson()); });
    });
    router.routePrefix(
        "GET", api + QStringLiteral("controller/"), [this, api](const HttpRequest& r) {
            // 11 is the length of "controller/", as 6 is that of "chart/" below; what follows in
            // the path is the controller's name. Change the number together with the route.
            return viewOnly(r, [&] { return controllerPage(r.path.mid(api.size() + 11)); });
        });
    router.routePrefix("GET", api + QStringLiteral("chart/"), [this, api](const HttpRequest& r) {
        return viewOnly(r, [&] { return chart(r.path.mid(api.size() + 6), r); });
    });
    // Open to everyone on purpose of its content: without a login it answers with empty texts or
    // the viewing role, so a page can learn who is calling without getting a 401.
    router.route("GET", api + QStringLiteral("session"), [this](const HttpRequest& r) {
        const ConsoleCaller caller = callerOf(r);
        return jsonAnswer(
            200, QJsonDocument(QJsonObject{
                                   {QStringLiteral("user"), caller.user},
                                   {QStringLiteral("role"), caller.role},
                                   {QStringLiteral("csrf_token"), caller.csrfToken},
                                   {QStringLiteral("viewWithoutLogin"), options_.viewWithoutLogin},
                                   {QStringLiteral("desk"), bool(access_)},
                               })
                     .toJson(QJsonDocument::Compact));
    });
    router.routeStream(api + QStringLiteral("events"),
                       [this](const HttpRequest& r, HttpEventStream* s) { openStream(r, s); });
}

QJsonObject Console::viewOf(const QString& name, const ControllerSnapshot& snapshot) const {
    QList<QPair<QString, QString>> labels;
    if (const ControllerConfig* config = service_.config().find(name))
        for (const ControllerLabel& label : config->labels)
            labels.append({label.name, label.value});
    return controllerView(name, labels, snapshot, now_());
}

QByteArray Console::overviewJson() const {
    std::vector<QJsonObject> views;
    service_.metrics().forEach([&](const QString& name, const ControllerSnapshot& s) {
        views.push_back(viewOf(name, s));
    });
    // Most severe first. The stable sort keeps the order of the metrics among equals, so
    // controllers of one severity do not swap places between calls.
    std::stable_sort(views.begin(), views.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(u"severity").toInt() > b.value(u"severity").toInt();
    });
    QJsonArray list;
    for (QJsonObject& v : views)
        list.append(std::move(v));
    return QJsonDocument(
               QJsonObject{{QStringLiteral("now"), now_()}, {QStringLiteral("controllers"), list}})
        .toJson(QJsonDocument::Compact);
}

HttpResponse Console::controllerPage(const QString& name) const {
    const ControllerSnapshot* s = service_.metrics().find(name);
    const ControllerConfig* config = service_.config().find(name);
    // Both are needed: the snapshot for the view and the configuration for the folder of the alarm
    // log.
    if (!s || !config) return jsonError(404, QStringLiteral("Nie ma sterownika „%1”").arg(name));
    QJsonArray frames;
    // changed appends new frames at the back, so the reverse walk lists the newest first.
    if (const auto it = frames_.find(name); it != frames_.end())
        for (auto f = it->second.crbegin(); f != it->second.crend(); ++f)
            frames.append(QJsonArray{f->first, f->second});
    QJsonArray alarms;
    for (const QString& line :
         lastLines(config->folder + u'/' + QLatin1String(AlarmLogName), ConsoleAlarmLinesShown))
        alarms.append(line);
    return jsonAnswer(200,
                      QJsonDocument(QJsonObject{{QStringLiteral("now"), now_()},
                                                {QStringLiteral("controller"), viewOf(name, *s)},
                                                {QStringLiteral("frames"), frames},
                                                {QStringLiteral("alarmLog"), alarms}})
                          .toJson(QJsonDocument::Compact));
}

HttpResponse Console::chart(const QString& name, const HttpRequest& request) {
    const ControllerConfig* config = service_.config().find(name);
    if (!config) return jsonError(404, QStringLiteral("Nie ma sterownika „%1”").arg(name));
    bool fromOk = true, toOk = true, columnsOk = true;
    const QString fromText = request.query.queryItemValue(QStringLiteral("od"));
    const QString toText = request.query.queryItemValue(QStringLiteral("do"));
    const double from = fromText.isEmpty() ? 0 : fromText.toDouble(&fromOk);
    const double to = toText.isEmpty() ? 0 : toText.toDouble(&toOk);
    // Converting an empty text fails, so "kolumny" is required, while "od" and "do" may be left
    // out; with both left out the range is 0 to 0, which the chart takes as the whole log.
    const int columns = request.query.queryItemValue(QStringLiteral("kolumny")).toInt(&columnsOk);
    if (!fromOk || !toOk || !columnsOk || columns < 1 || columns > MaxChartColumns)
        return jsonError(
            400, QStringLiteral("od, do: sekundy; kolumny: od 1 do %1").arg(MaxChartColumns));
    // Made at the first request and kept, because its readers continue from where they stopped.
    // The reference into the map lets the line below fill the new empty entry.
    std::unique_ptr<ConsoleChart>& chart = charts_[name];
    if (!chart) chart = std::make_unique<ConsoleChart>(config->folder);
    return jsonAnswer(200, chart->range(from, to, columns));
}

void Console::openStream(const HttpRequest& request, HttpEventStream* stream) {
    // A refused stream gets one "denied" event and is closed without entering streams_, so no
    // reading is sent to it.
    if (roleOf(request).isEmpty()) {
        stream->send(eventPiece("denied", "{}"));
        stream->close();
        return;
    }
    // An empty "sterownik" subscribes to all controllers, as sendTo reads it.
    streams_.push_back({stream, request.query.queryItemValue(QStringLiteral("sterownik"))});
    connect(stream, &HttpEventStream::closed, this, [this, stream] {
        std::erase_if(streams_, [stream](const Stream& s) { return s.stream == stream; });
    });
    // "retry" tells the browser to reconnect 1 s after a break. The first event carries the
    // service's clock.
    stream->send("retry: 1000\n\n" +
                 eventPiece("hello", QJsonDocument(QJsonObject{{QStringLiteral("now"), now_()}})
                                         .toJson(QJsonDocument::Compact)));
}

void Console::changed(const QString& name) {
    if (const ControllerSnapshot* s = service_.metrics().find(name)) {
        quint64& seen = framesSeen_[name];
        // The listener also reports changes that bring no new frame; comparing the counter keeps
        // the same frame from being listed twice. The counter is noted even when the frame has no
        // text.
        if (s->frames != seen && !s->frameText.isEmpty()) {
            auto& kept = frames_[name];
            kept.emplace_back(s->lastFrameSeconds, s->frameText);
            if (kept.size() > size_t(ConsoleFramesKept)) kept.pop_front();
        }
        seen = s->frames;
    } else {
        // The controller is gone from the metrics, so all that is kept under its name goes too. A
        // later one of the same name then opens its chart from its own folder.
        frames_.erase(name);
        framesSeen_.erase(name);
        staleShown_.erase(name);
        charts_.erase(name);
    }
    pending_.insert(name);
    // A running timer is not restarted, so a steady flow of changes cannot keep putting the flush
    // off.
    if (!batch_.isActive()) batch_.start();
}

void Console::sendTo(const QString& controller, const QByteArray& piece) {
    for (const Stream& s : streams_)
        if (s.controller.isEmpty() || s.controller == controller) s.stream->send(piece);
}

void Console::flush() {
    // The set is taken out and left empty before anything is sent, so a name that changes
    // meanwhile waits for the next flush. Without streams the names taken are dropped.
    const QSet<QString> names = std::exchange(pending_, {});
    if (streams_.empty()) return;
    checksSinceSent_ = 0;
    for (const QString& name : names) {
        const ControllerSnapshot* s = service_.metrics().find(name);
        if (!s) {
            // The name was pending but has no snapshot now, so listeners are told to remove it.
            sendTo(name,
                   eventPiece("removed", QJsonDocument(QJsonObject{{QStringLiteral("name"), name}})
                                             .toJson(QJsonDocument::Compact)));
            continue;
        }
        // Notes the staleness being sent, so checkAges reports only a later change from it.
        staleShown_[name] = isStale(*s, now_());
        QJsonObject view = viewOf(name, *s);
        view.insert(QStringLiteral("now"), now_());
        sendTo(name, eventPiece("controller", QJsonDocument(view).toJson(QJsonDocument::Compact)));
    }
}

// A reading that has just grown stale is an event of its own: no frame tells it.
void Console::checkAges() {
    const double now = now_();
    service_.metrics().forEach([&](const QString& name, const ControllerSnapshot& s) {
        // A name not met before starts as not stale. The comparison works both ways, so a reading
        // that is fresh again is reported as well.
        bool& shown = staleShown_[name];
        if (isStale(s, now) != shown) {
            shown = !shown;
            pending_.insert(name);
        }
    });
    // Flushed at once instead of through the batch timer; names that timer was still collecting go
    // along.
    if (!pending_.isEmpty()) {
        flush();
    } else if (++checksSinceSent_ >= ConsoleKeepAliveChecks) {
        // After enough quiet checks each stream gets a line starting with a colon, which event
        // stream clients ignore; it keeps an idle connection from looking dead.
        checksSinceSent_ = 0;
        for (const Stream& s : streams_)
            s.stream->send(": \n\n");
    }
}

} // namespace kpw
