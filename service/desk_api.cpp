// SPDX-License-Identifier: GPL-3.0-or-later
#include "desk_api.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkCookie>
#include <QRegularExpression>

namespace kpw {

namespace {

// Empty text becomes JSON null, so a reader of the API can tell "nothing set" from a value without
// comparing strings.
QJsonValue orNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// An invalid QDateTime, such as the time of an acknowledgement not yet given, also becomes null; a
// valid one is written with its zone offset.
QJsonValue orNull(const QDateTime& time) {
    return time.isValid() ? QJsonValue(isoWithOffset(time)) : QJsonValue();
}

// Only an absent value becomes null: a measured 0.0 is still sent as the number 0.
QJsonValue orNull(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

// Expects an array or an object. toObject() of any other value is an empty object, so the body
// would be "{}".
HttpResponse jsonAnswer(int status, const QJsonValue& value) {
    const QByteArray body = value.isArray()
                                ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    HttpResponse r = HttpResponse::json(status, body);
    // Answers hold people's names and states: never kept by a cache on the way.
    r.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")});
    return r;
}

// Every refusal has the same shape, {"error": text}, and passes through jsonAnswer so that it
// carries the no-store header too.
HttpResponse problem(int status, const QString& text) {
    return jsonAnswer(status, QJsonObject{{QStringLiteral("error"), text}});
}

bool isLoopback(const QHostAddress& address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return address.isLoopback() || (mapped && QHostAddress(v4).isLoopback());
}

// Returns the value of the first cookie with this name. Matching on name plus '=' keeps a longer
// name with the same beginning from being taken for it. A missing cookie and one with an empty
// value both give an empty string, which authenticate treats as no session.
QString cookieValue(const HttpRequest& request, const QByteArray& name) {
    const QByteArray header = request.header("Cookie");
    for (const QByteArray& part : header.split(';')) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.startsWith(name + '='))
            return QString::fromLatin1(trimmed.mid(name.size() + 1));
    }
    return {};
}

// A maxAgeSeconds of 0 tells the browser to drop the cookie, which is how logout uses it, with an
// empty token. HttpOnly hides the token from page scripts, and SameSite=Strict keeps it off
// requests that start on another site.
QByteArray sessionCookie(const QString& token, int maxAgeSeconds, bool secure) {
    QByteArray c =
        QByteArray(SessionCookieName) + '=' + token.toLatin1() +
        "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + QByteArray::number(maxAgeSeconds);
    // Added only when the request itself came over TLS: a browser does not return a Secure cookie
    // over plain HTTP, so the login would not last there.
    if (secure) c += "; Secure";
    return c;
}

QString roleText(Role role) {
    return roleName(role);
}

// Compares the enum's numbers, so the values of Role must rise with the rights they give;
// reordering them would change who may do what.
bool atLeast(Role have, Role need) {
    return int(have) >= int(need);
}

// s is empty for a caller known by HTTP Basic or let in without login. Such a caller gets null for
// both csrf_token and expires, as there is no session to protect or to run out.
QJsonObject sessionJson(const QString& user, Role role, const std::optional<WebSession>& s) {
    return {{QStringLiteral("user"), user},
            {QStringLiteral("role"), roleText(role)},
            {QStringLiteral("csrf_token"), s ? QJsonValue(s->csrfToken) : QJsonValue()},
            {QStringLiteral("expires"), s ? orNull(s->expires) : QJsonValue()}};
}

} // namespace

// Writes the time in this computer's zone with an explicit offset. The sign comes from the offset
// and the digits from its absolute value: -12600 s gives 210 minutes, so "-03:30". Dividing the
// signed number instead would lose the sign of an offset such as -00:30.
QString isoWithOffset(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Wires the desk's signals to the event streams: a change goes to noteChange, which starts the
// one-shot coalesce_ timer, and its timeout runs sendEvents. basicKey_ is random for each object,
// so the digests in checkedBasic_ mean nothing outside it.
DeskApi::DeskApi(AlarmDesk& desk, UserStore& users, WebSessions& sessions, LoginThrottle& throttle,
                 DeskApiOptions options, QObject* parent)
    : QObject(parent), desk_(desk), users_(users), sessions_(sessions), throttle_(throttle),
      options_(options), basicKey_(randomToken().toLatin1()) {
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(EventCoalesceMs);
    connect(&coalesce_, &QTimer::timeout, this, &DeskApi::sendEvents);
    keepAlive_.setInterval(EventKeepAliveMs);
    connect(&keepAlive_, &QTimer::timeout, this, &DeskApi::keepAlive);
    // This signal is handled without a controller name, so a flag records it. The flag must be set
    // before noteChange, which clears it again when no stream is open.
    connect(&desk_, &AlarmDesk::alarmChanged, this, [this] {
        alarmsChanged_ = true;
        noteChange({});
    });
    connect(&desk_, &AlarmDesk::controllerChanged, this, &DeskApi::noteChange);
}

// A password is accepted over TLS, from this computer, or anywhere when the options permit it.
// Both checkPassword and the Basic cache ask this, so a cached answer does not get round the rule.
bool DeskApi::passwordsAllowed(const HttpRequest& request) const {
    return request.secure || options_.passwordsWithoutTls || isLoopback(request.peer);
}

// Checks a password for both the console login and HTTP Basic. Returns nothing on success, with
// *role filled in; otherwise returns the finished refusal and leaves *role alone. The order
// matters: transport first, then the throttle, and the password itself last, so a blocked name and
// address never reaches verify.
std::optional<HttpResponse> DeskApi::checkPassword(const HttpRequest& request, const QString& name,
                                                   const QString& password, const QString& how,
                                                   Role* role, bool challenge) {
    if (!passwordsAllowed(request))
        return problem(403, QStringLiteral("bez TLS hasła przyjmowane są tylko z tego komputera "
                                           "(kpw58d --bez-tls zmienia to)"));
    const QString address = request.peer.toString();
    if (throttle_.isBlocked(name, address)) {
        // Audited once per name and address while they are held, so that a flood of refused
        // tries cannot fill the trail.
        const QString key = name + u'\n' + address;
        const QDateTime now = desk_.now();
        const auto told = refusedAudited_.constFind(key);
        // One audit row per FailedLoginWindowMs: the stored time moves only when a row is written,
        // so a steady run of refused tries still leaves a new row once each window has passed.
        if (told == refusedAudited_.constEnd() || told->msecsTo(now) >= FailedLoginWindowMs) {
            refusedAudited_.insert(key, now);
            AuditEntry e;
            e.user = name;
            e.action = QStringLiteral("login_refused");
            e.comment = QStringLiteral("%1 z %2: za dużo nieudanych prób; dalsze próby w ciągu "
                                       "15 minut bez wpisu")
                            .arg(how, address);
            desk_.audit().append(e);
        }
        HttpResponse r = problem(429, QStringLiteral("za dużo nieudanych prób logowania; "
                                                     "spróbuj później"));
        // Tells a well-behaved client how many seconds to wait before it tries again.
        r.headers.append({QByteArrayLiteral("Retry-After"),
                          QByteArray::number(throttle_.retryAfterSeconds(name, address))});
        return r;
    }
    const auto found = users_.verify(name, password);
    // A wrong password and whatever else verify rejects get the same 401 text, so the answer does
    // not say which part was wrong. The failure is counted against the name and address before the
    // answer is built.
    if (!found) {
        throttle_.failed(name, address);
        AuditEntry e;
        e.user = name;
        e.action = QStringLiteral("login_failed");
        e.comment = QStringLiteral("%1 z %2").arg(how, address);
        desk_.audit().append(e);
        HttpResponse r = problem(401, QStringLiteral("zła nazwa użytkownika albo hasło"));
        // The challenge makes a browser open its own password box, so the console's login passes
        // false here.
        if (challenge)
            r.headers.append({QByteArrayLiteral("WWW-Authenticate"),
                              QByteArrayLiteral("Basic realm=\"kpw58d\", charset=\"UTF-8\"")});
        return r;
    }
    *role = *found;
    return std::nullopt;
}

// Finds out who is calling, in this order: session cookie, HTTP Basic, then reading without login
// if the options allow it. Returns nothing when the caller is known. When it returns a refusal,
// *caller may already hold a name that was not verified, so it must not be used.
std::optional<HttpResponse> DeskApi::authenticate(const HttpRequest& request, Caller* caller,
                                                  bool challenge) {
    const QString token = cookieValue(request, SessionCookieName);
    if (!token.isEmpty()) {
        // A token that no longer finds a session is not refused here: the request may still carry
        // valid Basic credentials or be open to readers without login.
        if (const auto s = sessions_.find(token)) {
            *caller = {s->user, s->role, s};
            return std::nullopt;
        }
    }
    const QByteArray authorization = request.header("Authorization");
    if (authorization.startsWith("Basic ")) {
        const QByteArray decoded = QByteArray::fromBase64(authorization.mid(6).trimmed());
        // Split at the first colon, because a password may contain colons and a Basic user name
        // may not: "jan:a:b" is user "jan" with password "a:b".
        const qsizetype colon = decoded.indexOf(':');
        if (colon < 0) return problem(400, QStringLiteral("nagłówek Authorization bez „:”"));
        caller->user = QString::fromUtf8(decoded.left(colon));
        // The cache is keyed by a digest of name and password together, so it holds no plain
        // password, and another password for the same name misses the cache.
        const QByteArray key =
            QMessageAuthenticationCode::hash(decoded, basicKey_, QCryptographicHash::Sha256);
        const QDateTime now = desk_.now();
        // A hit saves the full password check, which a Basic client would otherwise cause with
        // each request. The transport and throttle rules are still tested; if either fails, the
        // code goes on to checkPassword, which builds the proper 403 or 429.
        if (const auto it = checkedBasic_.constFind(key);
            it != checkedBasic_.constEnd() && it->until > now && passwordsAllowed(request) &&
            !throttle_.isBlocked(caller->user, request.peer.toString())) {
            caller->role = it->role;
            return std::nullopt;
        }
        auto refused =
            checkPassword(request, caller->user, QString::fromUtf8(decoded.mid(colon + 1)),
                          QStringLiteral("HTTP Basic"), &caller->role, true);
        if (!refused) {
            // Bounds the cache: an insert that finds more than 1000 entries empties it first.
            // Expired entries are not removed one by one; clearing costs only a new password check
            // for each client.
            if (checkedBasic_.size() > 1000) checkedBasic_.clear();
            checkedBasic_.insert(key, {caller->role, now.addSecs(BasicCacheSeconds)});
        }
        return refused;
    }
    // Only reads can pass without login. A POST from an unknown caller goes on to the 401 below,
    // whatever the option says.
    const bool reading = request.method == "GET" || request.method == "HEAD";
    if (options_.viewWithoutLogin && reading) {
        *caller = {QString(), Role::Viewer, std::nullopt};
        return std::nullopt;
    }
    // A token that reaches this point was sent but matched no session, hence the different text
    // for an expired session and for no login at all.
    HttpResponse r = problem(401, token.isEmpty() ? QStringLiteral("wymagane logowanie")
                                                  : QStringLiteral("sesja wygasła"));
    if (challenge)
        r.headers.append({QByteArrayLiteral("WWW-Authenticate"),
                          QByteArrayLiteral("Basic realm=\"kpw58d\", charset=\"UTF-8\"")});
    return r;
}

// A change: a JSON body (which no form of another site can send without the browser asking
// this server first), and for a console session its CSRF token.
std::optional<HttpResponse> DeskApi::checkChange(const HttpRequest& request, const Caller& caller,
                                                 QJsonObject* body) {
    // Only a console session has a token to compare. A browser attaches the cookie by itself, so
    // the header proves that the page which received the token sent the request.
    if (caller.session) {
        const QString sent = QString::fromLatin1(request.header(CsrfHeaderName));
        if (!sameSecret(sent, caller.session->csrfToken))
            return problem(403, QStringLiteral("brak albo zły nagłówek X-CSRF-Token"));
    }
    // Logout passes no body pointer, and its content is then not parsed. For the others, *body is
    // set only once the content has proved to be a JSON object.
    if (body) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return problem(400, QStringLiteral("treść nie jest obiektem JSON"));
        *body = doc.object();
    }
    return std::nullopt;
}

// Routes one API request. The checks run from general to particular: unknown path 404, wrong
// method 405, wrong content type 415, then the caller, then the caller's role. Each handler past
// authenticate can therefore rely on a known caller with enough rights.
HttpResponse DeskApi::handle(const HttpRequest& request) {
    // At most 18 digits are accepted, so the id always fits a qint64 (its largest value has 19
    // digits) and toLongLong cannot overflow. A longer number is simply an unknown path.
    static const QRegularExpression actionPath(
        QStringLiteral("^/api/alarms/([0-9]{1,18})/(ack|shelve)$"));
    const QString& path = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    struct Known {
        const char* path;
        const char* method;
    };
    static const Known known[] = {
        {"/api/login", "POST"},      {"/api/logout", "POST"},     {"/api/session", "GET"},
        {"/api/alarms", "GET"},      {"/api/controllers", "GET"}, {"/api/audit", "GET"},
        {"/api/users", "GET, POST"},
    };
    const QRegularExpressionMatch action = actionPath.match(path);
    QByteArray allowed;
    for (const Known& k : known)
        if (path == QLatin1StringView(k.path)) allowed = k.method;
    if (action.hasMatch()) allowed = "POST";
    if (allowed.isEmpty()) return problem(404, QStringLiteral("nie ma takiej ścieżki API"));
    // "GET, POST" contains both words, so one table entry can allow two methods. HEAD is accepted
    // wherever GET is.
    const bool methodOk = (get && allowed.contains("GET")) || (post && allowed.contains("POST"));
    if (!methodOk) {
        HttpResponse r = problem(
            405, QStringLiteral("ta ścieżka przyjmuje tylko %1").arg(QString::fromLatin1(allowed)));
        r.headers.append({QByteArrayLiteral("Allow"), allowed});
        return r;
    }
    // Only the beginning is compared, so "application/json; charset=utf-8" passes as well. Login
    // and logout are POSTs and need this type too.
    if (post && !request.header("Content-Type").toLower().startsWith("application/json"))
        return problem(415, QStringLiteral("treść zmiany musi mieć Content-Type "
                                           "application/json"));

    // These two come before authenticate: login has no caller yet, and session does its own check
    // without the Basic challenge.
    if (path == u"/api/login") return login(request);
    if (path == u"/api/session") return session(request);
    Caller caller;
    if (auto refused = authenticate(request, &caller, true)) return *refused;
    if (path == u"/api/logout") return logout(request, caller);
    if (path == u"/api/alarms") return alarms();
    if (path == u"/api/controllers") return controllers();
    if (action.hasMatch()) {
        if (!atLeast(caller.role, Role::Operator))
            return problem(403, QStringLiteral("potwierdza i odkłada tylko operator albo "
                                               "administrator"));
        return alarmAction(request, caller, action.captured(1).toLongLong(), action.captured(2));
    }
    // What is left here is the audit and the users, so one test covers both. A new path for lower
    // roles has to be handled above this line.
    if (!atLeast(caller.role, Role::Administrator))
        return problem(403, QStringLiteral("tylko dla administratora"));
    if (path == u"/api/audit") return audit(request);
    return get ? users() : setUser(request, caller);
}

// An empty result means the reader may go on. The role is not looked at, so a viewer is enough,
// and so is no login at all when the options allow reading without it.
std::optional<HttpResponse> DeskApi::refuseReader(const HttpRequest& request) {
    Caller caller;
    return authenticate(request, &caller, true);
}

// Takes a name and password from the console and, if they are right, opens a session. Both fields
// must be JSON strings: a number or a missing field is a 400 and does not count as a failed login.
HttpResponse DeskApi::login(const HttpRequest& request) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    const QJsonObject body = doc.object();
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        !body.value(QStringLiteral("user")).isString() ||
        !body.value(QStringLiteral("password")).isString())
        return problem(400, QStringLiteral("oczekiwano {\"user\": …, \"password\": …}"));
    const QString name = body.value(QStringLiteral("user")).toString();
    Role role = Role::Viewer;
    if (auto refused =
            checkPassword(request, name, body.value(QStringLiteral("password")).toString(),
                          QStringLiteral("konsola"), &role, false))
        return *refused;
    // The session is created only after the password has passed. Its token travels in the HttpOnly
    // cookie and its CSRF token in the body, because the page has to read the latter to send it
    // back in a header.
    const WebSession s = sessions_.create(name, role);
    AuditEntry e;
    e.user = name;
    e.action = QStringLiteral("login");
    e.newState = roleName(role);
    e.comment = QStringLiteral("konsola z %1").arg(request.peer.toString());
    desk_.audit().append(e);
    HttpResponse r = jsonAnswer(200, sessionJson(name, role, s));
    // The cookie gets the session's length in seconds: 30 minutes would be Max-Age=1800.
    r.headers.append({QByteArrayLiteral("Set-Cookie"),
                      sessionCookie(s.token, sessions_.minutes() * 60, request.secure)});
    return r;
}

// The CSRF check comes first, so that another site cannot log the user out. A Basic caller has no
// session to remove: there is no audit row, but the answer is still 200 and still clears the
// cookie.
HttpResponse DeskApi::logout(const HttpRequest& request, const Caller& caller) {
    if (auto refused = checkChange(request, caller, nullptr)) return *refused;
    if (caller.session) {
        sessions_.remove(caller.session->token);
        AuditEntry e;
        e.user = caller.user;
        e.action = QStringLiteral("logout");
        desk_.audit().append(e);
    }
    HttpResponse r = jsonAnswer(200, QJsonObject{{QStringLiteral("ok"), true}});
    r.headers.append({QByteArrayLiteral("Set-Cookie"), sessionCookie({}, 0, request.secure)});
    return r;
}

HttpResponse DeskApi::session(const HttpRequest& request) {
    Caller caller;
    // No Basic challenge here: the console asks this to learn whether it is logged in, and a
    // browser would answer a challenge with its own password box.
    if (auto refused = authenticate(request, &caller, false)) return *refused;
    return jsonAnswer(200, sessionJson(caller.user, caller.role, caller.session));
}

// Builds the JSON of one alarm. The value and threshold are not fields of the alarm but come from
// the desk's context for it, and either is null when the context has none.
QJsonObject DeskApi::alarmJson(const DeskAlarm& a) const {
    const AlarmContext context = desk_.context(a);
    return {{QStringLiteral("id"), a.id},
            {QStringLiteral("controller"), a.controller},
            {QStringLiteral("channel"), orNull(a.channelName())},
            {QStringLiteral("kind"), kindName(a.kind)},
            {QStringLiteral("state"), stateName(a.state)},
            {QStringLiteral("since"), orNull(a.since)},
            {QStringLiteral("acknowledged_by"), orNull(a.acknowledgedBy)},
            {QStringLiteral("acknowledged_at"), orNull(a.acknowledgedAt)},
            {QStringLiteral("comment"), orNull(a.comment)},
            {QStringLiteral("shelved_until"), orNull(a.shelvedUntil)},
            {QStringLiteral("condition_active"), a.conditionActive},
            {QStringLiteral("value"), orNull(context.value)},
            {QStringLiteral("threshold"), orNull(context.threshold)}};
}

// Builds the JSON of one controller. Before its first accepted frame, channels is an empty array,
// last_frame is null and dew is false, so a reader must not count on finding every channel.
QJsonObject DeskApi::controllerJson(const DeskController& c) const {
    QJsonArray channels;
    if (c.last) {
        for (int i = 0; i < DeskChannelCount; ++i) {
            const DeskChannel& ch = c.last->channels[size_t(i)];
            // Channels are numbered from 1 for the reader: index 0 is "K1". The colour is padded
            // to six hex digits, so 0x00ff00 becomes "#00ff00" and not "#ff00".
            channels.append(
                QJsonObject{{QStringLiteral("channel"), QStringLiteral("K%1").arg(i + 1)},
                            {QStringLiteral("temperature"), orNull(ch.measured)},
                            {QStringLiteral("text"), ch.measuredText},
                            {QStringLiteral("color"),
                             QStringLiteral("#%1").arg(ch.measuredRgb, 6, 16, QLatin1Char('0'))},
                            {QStringLiteral("low"), orNull(ch.low)},
                            {QStringLiteral("high"), orNull(ch.high)},
                            {QStringLiteral("low_text"), ch.lowText},
                            {QStringLiteral("high_text"), ch.highText},
                            {QStringLiteral("mode"), ch.modeText},
                            {QStringLiteral("relay"), ch.relayText},
                            {QStringLiteral("over_temperature"), ch.overTemperature}});
        }
    }
    QJsonObject labels;
    for (const auto& [name, value] : c.config.labels)
        labels.insert(name, value);
    return {{QStringLiteral("name"), c.config.name},
            {QStringLiteral("link_up"), c.linkUp},
            {QStringLiteral("stale"), c.stale},
            {QStringLiteral("last_frame"), orNull(c.last ? c.last->time : QDateTime())},
            {QStringLiteral("poll_seconds"), c.config.pollSeconds},
            {QStringLiteral("labels"), labels},
            {QStringLiteral("dew"), c.last && c.last->dew},
            {QStringLiteral("channels"), channels}};
}

HttpResponse DeskApi::alarms() const {
    QJsonArray list;
    for (const DeskAlarm& a : desk_.alarms())
        list.append(alarmJson(a));
    return jsonAnswer(200, list);
}

HttpResponse DeskApi::controllers() const {
    QJsonArray list;
    for (const auto& [name, c] : desk_.controllers())
        list.append(controllerJson(c));
    return jsonAnswer(200, list);
}

// Acknowledges or shelves one alarm; handle has already checked the role, and its path pattern
// lets through no action but "ack" and "shelve". The input is checked in full before the desk is
// called, so a refused request changes nothing.
HttpResponse DeskApi::alarmAction(const HttpRequest& request, const Caller& caller, qint64 id,
                                  const QString& action) {
    QJsonObject body;
    if (auto refused = checkChange(request, caller, &body)) return *refused;
    const QJsonValue commentValue = body.value(QStringLiteral("comment"));
    // Trimmed before the tests, so a comment of spaces counts as empty, and the spaces around it
    // neither count towards the length nor reach the desk.
    const QString comment = commentValue.toString().trimmed();
    if (!commentValue.isString() || comment.isEmpty())
        return problem(400, QStringLiteral("komentarz jest wymagany"));
    if (comment.size() > MaxCommentLength)
        return problem(400,
                       QStringLiteral("komentarz ma więcej niż %1 znaków").arg(MaxCommentLength));
    AlarmDesk::Outcome outcome;
    if (action == u"ack") {
        outcome = desk_.acknowledge(id, caller.user, comment);
    } else {
        const QJsonValue minutes = body.value(QStringLiteral("minutes"));
        // JSON has only one kind of number, so whole minutes are checked by converting to int and
        // back: 30 stays 30 and passes, 1.5 becomes 1 and is refused. A missing value or text
        // fails isDouble.
        const double m = minutes.toDouble(-1);
        if (!minutes.isDouble() || m != double(int(m)) || m < 1 || m > MaxShelveMinutes)
            return problem(
                400, QStringLiteral("minutes: liczba całkowita od 1 do %1").arg(MaxShelveMinutes));
        outcome = desk_.shelve(id, caller.user, int(m), comment);
    }
    switch (outcome) {
    case AlarmDesk::Outcome::Done:
        break;
    case AlarmDesk::Outcome::NotFound:
        return problem(404, QStringLiteral("nie ma alarmu %1 na liście").arg(id));
    case AlarmDesk::Outcome::WrongState:
        // The state is read again for the message without a null test, so the desk must answer
        // WrongState only for an alarm it still lists.
        return problem(409, QStringLiteral("alarm %1 jest w stanie %2")
                                .arg(id)
                                .arg(stateName(desk_.alarm(id)->state)));
    case AlarmDesk::Outcome::BadInput:
        return problem(400, QStringLiteral("zły komentarz albo czas"));
    case AlarmDesk::Outcome::StorageFailed:
        return problem(500, QStringLiteral("nie można zapisać: %1").arg(desk_.errorText()));
    }
    // Looked up again after the action, so the answer shows the alarm's new state and not the one
    // the caller saw.
    if (const DeskAlarm* a = desk_.alarm(id)) return jsonAnswer(200, alarmJson(*a));
    // Acknowledged after it cleared: it is normal now and no longer listed.
    return jsonAnswer(200, QJsonObject{{QStringLiteral("id"), id},
                                       {QStringLiteral("state"), stateName(AlarmState::Normal)}});
}

// Gives the audit rows as JSON, or as a CSV download with format=csv. A missing or non-numeric
// "from" is read as 0.
HttpResponse DeskApi::audit(const HttpRequest& request) const {
    const QList<AuditEntry> rows =
        desk_.audit().rows(request.query.queryItemValue(QStringLiteral("from")).toLongLong());
    if (request.query.queryItemValue(QStringLiteral("format")) == u"csv") {
        HttpResponse r;
        r.contentType = QByteArrayLiteral("text/csv; charset=utf-8");
        r.body = AuditTrail::toCsv(rows).toUtf8();
        r.headers.append({QByteArrayLiteral("Content-Disposition"),
                          QByteArrayLiteral("attachment; filename=\"kpw58d-dziennik.csv\"")});
        // Set by hand here because the CSV answer is not built by jsonAnswer, which adds this
        // header for the others.
        r.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")});
        return r;
    }
    // The check is asked for without the "from" value: its verdict describes the trail, not just
    // the rows listed. bad_row is null when the chain holds, so that no row number can be mistaken
    // for a fault.
    const AuditCheck check = desk_.audit().check();
    QJsonArray list;
    for (const AuditEntry& e : rows)
        list.append(QJsonObject{{QStringLiteral("id"), e.id},
                                {QStringLiteral("time"), e.time},
                                {QStringLiteral("user"), orNull(e.user)},
                                {QStringLiteral("action"), e.action},
                                {QStringLiteral("subject"), e.subject},
                                {QStringLiteral("old_state"), e.oldState},
                                {QStringLiteral("new_state"), e.newState},
                                {QStringLiteral("comment"), e.comment},
                                {QStringLiteral("prev_hash"), e.previousHash},
                                {QStringLiteral("hash"), e.hash}});
    return jsonAnswer(200,
                      QJsonObject{{QStringLiteral("chain"),
                                   QJsonObject{{QStringLiteral("ok"), check.ok},
                                               {QStringLiteral("rows"), check.rows},
                                               {QStringLiteral("bad_row"),
                                                check.ok ? QJsonValue() : QJsonValue(check.badRow)},
                                               {QStringLiteral("reason"), check.reason}}},
                                  {QStringLiteral("rows"), list}});
}

// Lists the name, role and creation time of each account and nothing about its password.
HttpResponse DeskApi::users() const {
    QJsonArray list;
    for (const DeskUser& u : users_.users())
        list.append(QJsonObject{{QStringLiteral("name"), u.name},
                                {QStringLiteral("role"), roleName(u.role)},
                                {QStringLiteral("created"), u.created}});
    return jsonAnswer(200, list);
}

// Sets an account's role and password on behalf of an administrator, whose name is passed on to
// the store. An unknown role name is refused before the store is touched.
HttpResponse DeskApi::setUser(const HttpRequest& request, const Caller& caller) {
    QJsonObject body;
    if (auto refused = checkChange(request, caller, &body)) return *refused;
    const QString name = body.value(QStringLiteral("name")).toString();
    const auto role = roleFromName(body.value(QStringLiteral("role")).toString());
    if (!role) return problem(400, QStringLiteral("role: podglad, operator albo administrator"));
    // The store answers with a text saying what is wrong, or an empty one on success.
    if (const QString bad = users_.setUser(
            name, *role, body.value(QStringLiteral("password")).toString(), caller.user);
        !bad.isEmpty())
        return problem(400, bad);
    // Both steps are needed for the change to count at once: open sessions carry the old role, and
    // a cached Basic login would go on working until it ran out. The cache is cleared whole
    // because its keys are digests and cannot be searched by name. An administrator who changes
    // their own account is logged out too.
    sessions_.removeUser(name);
    checkedBasic_.clear();
    return jsonAnswer(200, QJsonObject{{QStringLiteral("name"), name},
                                       {QStringLiteral("role"), roleName(*role)}});
}

void DeskApi::openEvents(const HttpRequest& request, HttpEventStream* stream) {
    Caller caller;
    // The refusal goes out as an event holding the status, for instance {"status":401}, because a
    // page's EventSource cannot read the HTTP status of an answer.
    if (auto refused = authenticate(request, &caller, false)) {
        stream->send("event: error\ndata: " +
                     QJsonDocument(QJsonObject{{QStringLiteral("status"), refused->status}})
                         .toJson(QJsonDocument::Compact) +
                     "\n\n");
        stream->close();
        return;
    }
    // The session token is kept so that sendEvents can notice when the session ends. For Basic
    // callers and readers without login it is empty, and that test is skipped.
    streams_.append({stream, caller.session ? caller.session->token : QString()});
    // Drops the closed stream together with any entry whose pointer is already null, and stops the
    // pings once nobody listens.
    connect(stream, &HttpEventStream::closed, this, [this, stream] {
        streams_.removeIf([stream](const Stream& s) { return s.stream == stream || !s.stream; });
        if (streams_.isEmpty()) keepAlive_.stop();
    });
    // Started only if idle: restarting it for each new stream would put off the pings of those
    // already open.
    if (!keepAlive_.isActive()) keepAlive_.start();
    // The browser's EventSource waits this long before it reconnects after a restart.
    stream->send("retry: 2000\nevent: hello\ndata: {}\n\n");
}

// Collects changes until the timer fires. With no stream open the marks are dropped, so the next
// listener is not sent changes from before it connected.
void DeskApi::noteChange(const QString& controller) {
    if (streams_.isEmpty()) {
        alarmsChanged_ = false;
        changedControllers_.clear();
        return;
    }
    if (!controller.isEmpty()) changedControllers_.insert(controller);
    // Not restarted while it runs: otherwise changes coming faster than the interval would put the
    // event off for ever. This way it goes out one interval after the first change.
    if (!coalesce_.isActive()) coalesce_.start();
}

// Sends one event for everything collected, with data such as
// {"alarms":true,"controllers":["A","B"]}. It names only what changed; the new values have to be
// fetched through the API.
void DeskApi::sendEvents() {
    QJsonArray names;
    QStringList sorted(changedControllers_.begin(), changedControllers_.end());
    sorted.sort();
    for (const QString& n : sorted)
        names.append(n);
    const QByteArray piece = "id: " + QByteArray::number(++eventId_) + "\nevent: change\ndata: " +
                             QJsonDocument(QJsonObject{{QStringLiteral("alarms"), alarmsChanged_},
                                                       {QStringLiteral("controllers"), names}})
                                 .toJson(QJsonDocument::Compact) +
                             "\n\n";
    // Cleared before the sending starts, so a change noted while the streams are being written is
    // kept for the next event.
    alarmsChanged_ = false;
    changedControllers_.clear();
    // A console session that ended gets no more events: its stream closes.
    const QList<Stream> streams = streams_;
    // Goes through a copy, because closing a stream can run the closed handler, which removes
    // entries from streams_.
    for (const Stream& s : streams) {
        if (!s.stream) continue;
        if (!s.sessionToken.isEmpty() && !sessions_.find(s.sessionToken))
            s.stream->close();
        else
            s.stream->send(piece);
    }
}

// A line that begins with a colon is a comment in an event stream: the browser ignores it, but the
// traffic keeps an idle connection from being dropped on the way.
void DeskApi::keepAlive() {
    const QList<Stream> streams = streams_;
    for (const Stream& s : streams)
        if (s.stream) s.stream->send(": ping\n\n");
}

} // namespace kpw
