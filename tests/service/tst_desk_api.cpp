// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm desk's JSON API called as the HTTP server calls it: who may do what (401, 403),
// bad requests (400, 404, 405, 415), passwords only over TLS or from loopback, the console's
// session with its cookie and CSRF token, the login throttle, the shapes of the lists and the
// coalesced change events.
#include "desk_api.h"
#include "desk_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace kpw;
using namespace kpw::test;

namespace {

// The one controller of the rig: the desk is configured with it, frames arrive under it, and the
// lists and events are checked for it.
const QString C1 = QStringLiteral("c1");

// The desk with one over-temperature alarm (id 1) and three people, one of each role.
struct ApiRig {
    // Members are built in this order and destroyed in reverse. users is built from the desk's
    // database and audit trail, sessions and throttle from its clock, and api from all four, so
    // none may move above what it is built from.
    DeskRig desk{{controllerConfig(C1)}};
    UserStore users{*desk.db, desk.desk->audit()};
    // Sessions of 60 minutes, seen in consoleSession as Max-Age=3600 and as a refusal after 3601
    // seconds. They run on the desk's clock, so a test moves that clock instead of waiting.
    WebSessions sessions{desk.clock.function(), 60};
    LoginThrottle throttle{desk.clock.function()};
    DeskApi api;

    explicit ApiRig(DeskApiOptions options = {})
        : api(*desk.desk, users, sessions, throttle, options) {
        // Each password is the name followed by "-haslo", the pattern basic() fills in. Each added
        // user also writes a row to the audit trail, so these three come before the alarm's row
        // there.
        users.setUser(QStringLiteral("ola"), Role::Viewer, QStringLiteral("ola-haslo"), {});
        users.setUser(QStringLiteral("jan"), Role::Operator, QStringLiteral("jan-haslo"), {});
        users.setUser(QStringLiteral("ewa"), Role::Administrator, QStringLiteral("ewa-haslo"), {});
        // 31 degrees against a threshold of 30 raises the alarm that the tests address as id 1.
        desk.desk->frameAccepted(C1, readingWith(31));
    }
};

// The value of an Authorization header. A bare name gets its right password, so "ola" becomes
// "ola:ola-haslo" before encoding; text with a colon, such as "jan:zle", is used as it stands. An
// empty user gives an empty value, for which request() adds no header at all.
QByteArray basic(const QString& user) {
    if (user.isEmpty()) return {};
    const QString password =
        user.contains(u':') ? user : user + QStringLiteral(":") + user + QStringLiteral("-haslo");
    return "Basic " + password.toUtf8().toBase64();
}

// Builds the request directly, without a socket. By default it comes from loopback without TLS and
// a POST carries a JSON content type, so a test changes only the part it is about.
HttpRequest request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                    const QByteArray& authorization = {}) {
    HttpRequest r;
    r.method = method;
    const qsizetype q = path.indexOf(u'?');
    // Without a question mark q is -1, and left(-1) returns the whole string.
    // "/api/audit?format=csv" is split into the path "/api/audit" and the query "format=csv".
    r.path = path.left(q);
    if (q >= 0) r.query = QUrlQuery(path.mid(q + 1));
    r.peer = QHostAddress::LocalHost;
    r.body = body;
    if (method == "POST")
        r.headers.append(
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    if (!authorization.isEmpty())
        r.headers.append({QByteArrayLiteral("Authorization"), authorization});
    return r;
}

// Returns the first header of that name, in upper or lower case alike. A missing header and an
// empty one both come back empty, so the isEmpty() checks below cannot tell them apart.
QByteArray header(const HttpResponse& r, QByteArrayView name) {
    for (const auto& [k, v] : r.headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

// A body that does not parse becomes an empty object, so a broken answer shows up as a missing
// value or a list of size 0 in the test that reads it.
QJsonValue json(const HttpResponse& r) {
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// What the server would hand a stream handler.
class RecordingStream final : public HttpEventStream {
  public:
    QList<QByteArray> pieces;
    // Set only by close(). This class does not emit closed() by itself; events() emits it where
    // the client is to go away.
    bool closedByHandler = false;
    void send(const QByteArray& piece) override { pieces.append(piece); }
    void close() override { closedByHandler = true; }
    // Counts pieces, not events: a piece holding two change events would count once. Pieces of
    // other kinds are left out.
    int changes() const {
        return int(std::count_if(pieces.begin(), pieces.end(),
                                 [](const QByteArray& p) { return p.contains("event: change"); }));
    }
};

} // namespace

// Qt Test runs the private slots one by one and calls a slot ending in _data to fill the table for
// the slot named before it. Each test builds its own ApiRig, so users, sessions, throttle counts
// and alarm states do not carry over from one test or row to the next.
class TestDeskApi : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void access_data();
    void access();
    void passwordsOnlyOverTlsOrLoopback_data();
    void passwordsOnlyOverTlsOrLoopback();
    void consoleSession();
    void throttledLogins();
    void shapes();
    void auditForAdministrators();
    void users();
    void events();
    void viewWithoutLogin();
};

// Each row is one request against a fresh rig where alarm 1 is active and unacknowledged. The
// refusals are split by cause: 401 when nobody valid is logged in, 403 when the role is too low,
// 400 for a bad body, 415 for a content type other than JSON, 404 for an unknown path or alarm,
// and 405 for a known path with the wrong method.
void TestDeskApi::access_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("user"); // "name" (its right password), "name:password", or none
    QTest::addColumn<QByteArray>("contentType"); // for POST; "-" for none
    QTest::addColumn<int>("status");
    // Within this function the name hides the json() helper above.
    const QByteArray json = "application/json";
    const QByteArray ack = R"({"comment": "drzwi otwarte"})";
    QTest::newRow("no credentials")
        << QByteArray("GET") << "/api/alarms" << QByteArray() << "" << json << 401;
    // A wrong password and an unknown name get the same status, so the status does not tell which
    // names exist.
    QTest::newRow("wrong password")
        << QByteArray("GET") << "/api/alarms" << QByteArray() << "jan:zle" << json << 401;
    QTest::newRow("unknown user") << QByteArray("GET") << "/api/alarms" << QByteArray() << "nikt:x"
                                  << json << 401;
    QTest::newRow("viewer lists alarms")
        << QByteArray("GET") << "/api/alarms" << QByteArray() << "ola" << json << 200;
    QTest::newRow("viewer lists controllers")
        << QByteArray("GET") << "/api/controllers" << QByteArray() << "ola" << json << 200;
    QTest::newRow("HEAD as GET") << QByteArray("HEAD") << "/api/alarms" << QByteArray() << "ola"
                                 << json << 200;
    QTest::newRow("viewer may not acknowledge")
        << QByteArray("POST") << "/api/alarms/1/ack" << ack << "ola" << json << 403;
    QTest::newRow("operator acknowledges")
        << QByteArray("POST") << "/api/alarms/1/ack" << ack << "jan" << json << 200;
    // Parameters after the media type must not turn a JSON request into a 415.
    QTest::newRow("charset after the type")
        << QByteArray("POST") << "/api/alarms/1/ack" << ack << "jan"
        << QByteArray("application/json; charset=utf-8") << 200;
    QTest::newRow("administrator acknowledges")
        << QByteArray("POST") << "/api/alarms/1/ack" << ack << "ewa" << json << 200;
    QTest::newRow("empty comment") << QByteArray("POST") << "/api/alarms/1/ack"
                                   << QByteArray(R"({"comment": ""})") << "jan" << json << 400;
    // Two spaces count as no comment, so a check for an empty string alone would let this row
    // through.
    QTest::newRow("blank comment") << QByteArray("POST") << "/api/alarms/1/ack"
                                   << QByteArray(R"({"comment": "  "})") << "jan" << json << 400;
    QTest::newRow("no comment") << QByteArray("POST") << "/api/alarms/1/ack" << QByteArray("{}")
                                << "jan" << json << 400;
    QTest::newRow("comment not a text") << QByteArray("POST") << "/api/alarms/1/ack"
                                        << QByteArray(R"({"comment": 5})") << "jan" << json << 400;
    QTest::newRow("body not JSON") << QByteArray("POST") << "/api/alarms/1/ack"
                                   << QByteArray("comment=x") << "jan" << json << 400;
    QTest::newRow("a form's content type")
        << QByteArray("POST") << "/api/alarms/1/ack" << ack << "jan"
        << QByteArray("application/x-www-form-urlencoded") << 415;
    // A browser may send text/plain and form types to another site without asking that site first,
    // but not application/json. Insisting on JSON therefore keeps a foreign page from posting here
    // with a plain form.
    QTest::newRow("text/plain (a cross-site simple request)")
        << QByteArray("POST") << "/api/alarms/1/ack" << ack << "jan" << QByteArray("text/plain")
        << 415;
    QTest::newRow("no content type")
        << QByteArray("POST") << "/api/alarms/1/ack" << ack << "jan" << QByteArray("-") << 415;
    QTest::newRow("unknown alarm")
        << QByteArray("POST") << "/api/alarms/99/ack" << ack << "jan" << json << 404;
    QTest::newRow("shelve") << QByteArray("POST") << "/api/alarms/1/shelve"
                            << QByteArray(R"({"minutes": 30, "comment": "odszranianie"})") << "jan"
                            << json << 200;
    QTest::newRow("shelve without minutes")
        << QByteArray("POST") << "/api/alarms/1/shelve"
        << QByteArray(R"({"comment": "odszranianie"})") << "jan" << json << 400;
    // Neither a number written as text nor a fraction is converted: "30" and 2.5 are both refused,
    // not read as 30 or rounded to 2 or 3.
    QTest::newRow("shelve minutes as text")
        << QByteArray("POST") << "/api/alarms/1/shelve"
        << QByteArray(R"({"minutes": "30", "comment": "x"})") << "jan" << json << 400;
    QTest::newRow("shelve a fraction")
        << QByteArray("POST") << "/api/alarms/1/shelve"
        << QByteArray(R"({"minutes": 2.5, "comment": "x"})") << "jan" << json << 400;
    QTest::newRow("shelve without reason")
        << QByteArray("POST") << "/api/alarms/1/shelve" << QByteArray(R"({"minutes": 30})") << "jan"
        << json << 400;
    QTest::newRow("viewer may not shelve")
        << QByteArray("POST") << "/api/alarms/1/shelve"
        << QByteArray(R"({"minutes": 30, "comment": "x"})") << "ola" << json << 403;
    QTest::newRow("operator may not read the audit trail")
        << QByteArray("GET") << "/api/audit" << QByteArray() << "jan" << json << 403;
    QTest::newRow("administrator reads it")
        << QByteArray("GET") << "/api/audit" << QByteArray() << "ewa" << json << 200;
    // The body is one an administrator could send, so the role is what this row is refused for.
    QTest::newRow("operator may not add users")
        << QByteArray("POST") << "/api/users"
        << QByteArray(R"({"name": "x", "role": "administrator", "password": "p"})") << "jan" << json
        << 403;
    QTest::newRow("unknown path") << QByteArray("GET") << "/api/nic" << QByteArray() << "ola"
                                  << json << 404;
    QTest::newRow("acknowledge by GET")
        << QByteArray("GET") << "/api/alarms/1/ack" << QByteArray() << "jan" << json << 405;
    // Sent as the administrator, so the 405 comes from the method and not from a lack of rights.
    QTest::newRow("DELETE an alarm list")
        << QByteArray("DELETE") << "/api/alarms" << QByteArray() << "ewa" << json << 405;
}

void TestDeskApi::access() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, user);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    ApiRig rig;
    HttpRequest r = request(method, path, body, basic(user));
    if (method == "POST") {
        // request() has already put in the JSON type. It is taken out first so that the row's own
        // type is the only one, and "-" leaves the request with none.
        r.headers.removeIf([](const auto& h) { return h.first == "Content-Type"; });
        if (contentType != "-") r.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    }
    // Taken before the call, to compare with the state after a refusal.
    const AlarmState before = rig.desk.desk->alarm(1)->state;
    const HttpResponse answer = rig.api.handle(r);
    QVERIFY2(answer.status == status,
             qPrintable(
                 QStringLiteral("%1: %2").arg(answer.status).arg(QString::fromUtf8(answer.body))));
    QVERIFY(answer.contentType.startsWith("application/json"));
    // Without these headers a browser does not let a page from another origin read the answers, so
    // not even an error answer may carry one.
    for (const auto& [name, value] : answer.headers)
        QVERIFY2(!name.toLower().startsWith("access-control-"), name.constData());
    // This header makes a client offer its password. The failed form login in consoleSession must
    // come without it.
    if (status == 401) QVERIFY(header(answer, "WWW-Authenticate").startsWith("Basic "));
    // Anything refused changed nothing.
    if (status != 200) QCOMPARE(rig.desk.desk->alarm(1)->state, before);
    // Works because the rows that acknowledge with success name the user without a password. A
    // "name:password" row expecting 200 would fail the acknowledged_by comparison.
    if (path.endsWith(u"/ack") && status == 200) {
        const QJsonObject a = json(answer).toObject();
        QCOMPARE(a.value(u"state").toString(), QStringLiteral("active_acknowledged"));
        QCOMPARE(a.value(u"acknowledged_by").toString(), user);
        QCOMPARE(a.value(u"comment").toString(), QStringLiteral("drzwi otwarte"));
    }
}

void TestDeskApi::passwordsOnlyOverTlsOrLoopback_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("withoutTls");
    QTest::addColumn<int>("status");
    QTest::newRow("loopback v4") << "127.0.0.1" << false << false << 200;
    QTest::newRow("loopback v6") << "::1" << false << false << 200;
    // The form in which a socket serving both IPv6 and IPv4 reports an IPv4 peer. It has to count
    // as loopback just like 127.0.0.1.
    QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << false << false << 200;
    // The password sent is the right one; the 403 is for the way it travels.
    QTest::newRow("LAN without TLS") << "192.168.1.5" << false << false << 403;
    QTest::newRow("LAN over TLS") << "192.168.1.5" << true << false << 200;
    QTest::newRow("LAN with --bez-tls") << "192.168.1.5" << false << true << 200;
}

void TestDeskApi::passwordsOnlyOverTlsOrLoopback() {
    QFETCH(QString, peer);
    QFETCH(bool, secure);
    QFETCH(bool, withoutTls);
    QFETCH(int, status);
    ApiRig rig(DeskApiOptions{withoutTls});
    // A password can arrive in two ways, in a Basic header or in the login form's body, and both
    // must follow the same rule.
    for (const bool console : {false, true}) {
        HttpRequest r = console ? request("POST", QStringLiteral("/api/login"),
                                          R"({"user": "ola", "password": "ola-haslo"})")
                                : request("GET", QStringLiteral("/api/alarms"), {},
                                          basic(QStringLiteral("ola")));
        r.peer = QHostAddress(peer);
        r.secure = secure;
        const HttpResponse answer = rig.api.handle(r);
        QCOMPARE(answer.status, status);
        // A browser does not send a Secure cookie back over plain HTTP, so the flag must follow
        // the connection. On the LAN row without TLS the login succeeds and the cookie has no such
        // flag.
        if (console && status == 200)
            QCOMPARE(header(answer, "Set-Cookie").contains("; Secure"), secure);
    }
}

// Follows one console session from a failed login through reading, acknowledging and logging out,
// then a second one to its expiry. The order matters, because the audit rows compared at the end
// are the trace of exactly these steps.
void TestDeskApi::consoleSession() {
    ApiRig rig;
    const HttpResponse bad = rig.api.handle(
        request("POST", QStringLiteral("/api/login"), R"({"user": "jan", "password": "nie"})"));
    QCOMPARE(bad.status, 401);
    QVERIFY(header(bad, "Set-Cookie").isEmpty());
    QVERIFY2(header(bad, "WWW-Authenticate").isEmpty(), "no browser password box for the form");

    const HttpResponse login = rig.api.handle(request(
        "POST", QStringLiteral("/api/login"), R"({"user": "jan", "password": "jan-haslo"})"));
    QCOMPARE(login.status, 200);
    const QJsonObject who = json(login).toObject();
    QCOMPARE(who.value(u"user").toString(), QStringLiteral("jan"));
    QCOMPARE(who.value(u"role").toString(), QStringLiteral("operator"));
    const QString csrf = who.value(u"csrf_token").toString();
    QVERIFY(csrf.size() >= 43);
    const QByteArray cookie = header(login, "Set-Cookie");
    QVERIFY2(cookie.startsWith("kpw58_sesja=") && cookie.contains("; HttpOnly") &&
                 cookie.contains("; SameSite=Strict") && cookie.contains("; Path=/") &&
                 cookie.contains("; Max-Age=3600") && !cookie.contains("Secure"),
             cookie.constData());
    // "kpw58_sesja=" is 12 characters long. In "kpw58_sesja=abc; Path=/" the semicolon is at 15,
    // so 15 - 12 = 3 characters are taken, "abc".
    const QByteArray token = cookie.mid(12, cookie.indexOf(';') - 12);
    // The CSRF token is readable by the page's script while the cookie is HttpOnly, so one must
    // not give away the other.
    QVERIFY(!token.contains(csrf.toLatin1()));

    // Takes the request by value and adds the session cookie after an unrelated one, so the API
    // has to find its own among several. It keeps sending the same token after the logout, which
    // is what the later check needs.
    auto withCookie = [&](HttpRequest r, const QByteArray& csrfHeader = {}) {
        r.headers.append({QByteArrayLiteral("Cookie"), "theme=dark; kpw58_sesja=" + token});
        if (!csrfHeader.isEmpty())
            r.headers.append({QByteArrayLiteral("X-CSRF-Token"), csrfHeader});
        return rig.api.handle(r);
    };
    // Gives the same CSRF token as the login did, so a page that is loaded again can go on with
    // the session it has.
    const HttpResponse session = withCookie(request("GET", QStringLiteral("/api/session")));
    QCOMPARE(session.status, 200);
    QCOMPARE(json(session).toObject().value(u"csrf_token").toString(), csrf);
    QCOMPARE(withCookie(request("GET", QStringLiteral("/api/alarms"))).status, 200);

    const QByteArray ack = R"({"comment": "widzę"})";
    const QString ackPath = QStringLiteral("/api/alarms/1/ack");
    // The cookie alone is enough to read but not to change anything. The token is tried missing,
    // wrong and one character short; the last would pass if only a prefix were compared.
    QCOMPARE(withCookie(request("POST", ackPath, ack)).status, 403);
    QCOMPARE(withCookie(request("POST", ackPath, ack), "zly-token").status, 403);
    QCOMPARE(withCookie(request("POST", ackPath, ack), csrf.toLatin1().chopped(1)).status, 403);
    QCOMPARE(rig.desk.desk->alarm(1)->state, AlarmState::ActiveUnacknowledged);
    QCOMPARE(withCookie(request("POST", ackPath, ack), csrf.toLatin1()).status, 200);
    QCOMPARE(rig.desk.desk->alarm(1)->acknowledgedBy, QStringLiteral("jan"));

    // Logging out needs the token too, and the refused attempt leaves the session open, or the
    // next one could not succeed.
    QCOMPARE(withCookie(request("POST", QStringLiteral("/api/logout"), "{}")).status, 403);
    const HttpResponse logout =
        withCookie(request("POST", QStringLiteral("/api/logout"), "{}"), csrf.toLatin1());
    QCOMPARE(logout.status, 200);
    // Max-Age=0 makes the browser drop its cookie. The request after it sends the old cookie all
    // the same, to show that the session has ended on the server as well.
    QVERIFY(header(logout, "Set-Cookie").contains("Max-Age=0"));
    const HttpResponse after = withCookie(request("GET", QStringLiteral("/api/session")));
    QCOMPARE(after.status, 401);
    QVERIFY(header(after, "WWW-Authenticate").isEmpty());

    // A session lasts its configured time.
    const HttpResponse again = rig.api.handle(request(
        "POST", QStringLiteral("/api/login"), R"({"user": "ola", "password": "ola-haslo"})"));
    const QByteArray c2 = header(again, "Set-Cookie");
    HttpRequest r = request("GET", QStringLiteral("/api/alarms"));
    // Only the name and value go back, as a browser would send them; the attributes after the
    // first semicolon are for the browser itself.
    r.headers.append({QByteArrayLiteral("Cookie"), c2.left(c2.indexOf(';'))});
    QCOMPARE(rig.api.handle(r).status, 200);
    // One second past the 3600 of the session.
    rig.desk.clock.now = rig.desk.clock.now.addSecs(3601);
    QCOMPARE(rig.api.handle(r).status, 401);

    // The prefix "log" picks login, login_failed and logout and passes over the rows for users and
    // alarms. Requests made with the cookie and the expiry must add no row of this kind.
    QStringList actions;
    for (const AuditEntry& e : rig.desk.desk->audit().rows())
        if (e.action.startsWith(u"log")) actions << e.action + u' ' + e.user;
    QCOMPARE(actions, (QStringList{QStringLiteral("login_failed jan"), QStringLiteral("login jan"),
                                   QStringLiteral("logout jan"), QStringLiteral("login ola")}));
}

void TestDeskApi::throttledLogins() {
    ApiRig rig;
    auto login = [&](const QString& user, const QString& password, const QString& peer) {
        HttpRequest r = request("POST", QStringLiteral("/api/login"),
                                QJsonDocument(QJsonObject{{QStringLiteral("user"), user},
                                                          {QStringLiteral("password"), password}})
                                    .toJson());
        r.peer = QHostAddress(peer);
        return rig.api.handle(r);
    };
    for (int i = 0; i < MaxFailedLogins; ++i)
        QCOMPARE(login(QStringLiteral("jan"), QStringLiteral("zgaduje%1").arg(i),
                       QStringLiteral("127.0.0.%1").arg(i + 2))
                     .status,
                 401);
    // The name is held now, from any address and even with the right password.
    const HttpResponse held =
        login(QStringLiteral("jan"), QStringLiteral("jan-haslo"), QStringLiteral("127.0.0.9"));
    QCOMPARE(held.status, 429);
    // A missing or unreadable header gives 0 from toInt(), so this also checks that the header is
    // there.
    QVERIFY(header(held, "Retry-After").toInt() > 0);
    // Again, and by Basic alike: held, and audited once per name and address.
    QCOMPARE(login(QStringLiteral("jan"), QStringLiteral("jan-haslo"), QStringLiteral("127.0.0.9"))
                 .status,
             429);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rig.api
                     .handle(request("GET", QStringLiteral("/api/alarms"), {},
                                     basic(QStringLiteral("jan"))))
                     .status,
                 429);
    // Others are not.
    QCOMPARE(login(QStringLiteral("ola"), QStringLiteral("ola-haslo"), QStringLiteral("127.0.0.9"))
                 .status,
             200);
    // The hold runs on the rig's clock and must be over after 15 minutes.
    rig.desk.clock.now = rig.desk.clock.now.addSecs(15 * 60);
    QCOMPARE(login(QStringLiteral("jan"), QStringLiteral("jan-haslo"), QStringLiteral("127.0.0.9"))
                 .status,
             200);
    int failed = 0, refused = 0;
    for (const AuditEntry& e : rig.desk.desk->audit().rows()) {
        failed += e.action == u"login_failed";
        refused += e.action == u"login_refused";
    }
    QCOMPARE(failed, MaxFailedLogins);
    QCOMPARE(refused, 2);
}

void TestDeskApi::shapes() {
    ApiRig rig;
    const QJsonArray alarms = json(rig.api.handle(request("GET", QStringLiteral("/api/alarms"), {},
                                                          basic(QStringLiteral("ola")))))
                                  .toArray();
    QCOMPARE(alarms.size(), 1);
    const QJsonObject a = alarms[0].toObject();
    // Every key must be present even when it has no value, so a client need not tell a missing key
    // from an empty one.
    for (const char* key : {"id", "controller", "channel", "kind", "state", "since",
                            "acknowledged_by", "acknowledged_at", "comment", "shelved_until"})
        QVERIFY2(a.contains(QLatin1StringView(key)), key);
    QCOMPARE(a.value(u"id").toInteger(), 1);
    QCOMPARE(a.value(u"controller").toString(), C1);
    QCOMPARE(a.value(u"channel").toString(), QStringLiteral("K1"));
    QCOMPARE(a.value(u"kind").toString(), QStringLiteral("over_temperature"));
    QCOMPARE(a.value(u"state").toString(), QStringLiteral("active_unacknowledged"));
    // isNull() is true only for an explicit null; a key that is absent reads as undefined and
    // would fail here.
    QVERIFY(a.value(u"acknowledged_by").isNull());
    QVERIFY(a.value(u"shelved_until").isNull());
    QCOMPARE(a.value(u"value").toDouble(), 31.0);
    QCOMPARE(a.value(u"threshold").toDouble(), 30.0);
    const QString since = a.value(u"since").toString();
    // Seconds without a fraction and a numeric offset from UTC; a time ending in "Z" or without an
    // offset does not match.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)"))
                 .match(since)
                 .hasMatch(),
             qPrintable(since));
    QCOMPARE(QDateTime::fromString(since, Qt::ISODate), rig.desk.clock.now);

    const QJsonArray controllers =
        json(rig.api.handle(request("GET", QStringLiteral("/api/controllers"), {},
                                    basic(QStringLiteral("ola")))))
            .toArray();
    QCOMPARE(controllers.size(), 1);
    const QJsonObject c = controllers[0].toObject();
    QCOMPARE(c.value(u"name").toString(), C1);
    // The rig has passed in a frame but never called linkChanged(), and a frame alone does not
    // mark the link as up.
    QCOMPARE(c.value(u"link_up").toBool(), false);
    QVERIFY(c.value(u"labels").isObject());
    const QJsonArray channels = c.value(u"channels").toArray();
    // All channels are listed, with or without an alarm.
    QCOMPARE(channels.size(), DeskChannelCount);
    QCOMPARE(channels[0].toObject().value(u"over_temperature").toBool(), true);
    QCOMPARE(channels[0].toObject().value(u"temperature").toDouble(), 31.0);
    QCOMPARE(channels[1].toObject().value(u"over_temperature").toBool(), false);
    // The threshold also comes as text with its leading zero, which a JSON number could not keep.
    QCOMPARE(channels[0].toObject().value(u"high_text").toString(), QStringLiteral("030"));
}

void TestDeskApi::auditForAdministrators() {
    ApiRig rig;
    const HttpResponse list = rig.api.handle(
        request("GET", QStringLiteral("/api/audit"), {}, basic(QStringLiteral("ewa"))));
    const QJsonObject body = json(list).toObject();
    QCOMPARE(body.value(u"chain").toObject().value(u"ok").toBool(), true);
    const QJsonArray rows = body.value(u"rows").toArray();
    QVERIFY(rows.size() >= 4); // three users added, one alarm
    QCOMPARE(rows[0].toObject().value(u"action").toString(), QStringLiteral("user_added"));
    // Each row carries the hash of the one before it, so a row changed or removed in the middle
    // breaks the chain that "ok" reports on.
    QCOMPARE(rows[1].toObject().value(u"prev_hash").toString(),
             rows[0].toObject().value(u"hash").toString());
    const HttpResponse csv = rig.api.handle(
        request("GET", QStringLiteral("/api/audit?format=csv"), {}, basic(QStringLiteral("ewa"))));
    QCOMPARE(csv.status, 200);
    QVERIFY(csv.contentType.startsWith("text/csv"));
    QVERIFY(csv.body.startsWith("id,time,user,action,"));
    // One line end for the heading and one for each row: 4 rows give 5. It also holds only if
    // reading the trail adds no row between the two requests.
    QCOMPARE(csv.body.count("\r\n"), qsizetype(rows.size() + 1));
}

void TestDeskApi::users() {
    ApiRig rig;
    const QByteArray ewa = basic(QStringLiteral("ewa"));
    // An unknown role and then an empty password, both sent by an administrator, so the 400 is
    // about the content.
    QCOMPARE(rig.api
                 .handle(request("POST", QStringLiteral("/api/users"),
                                 R"({"name": "piotr", "role": "szef", "password": "p"})", ewa))
                 .status,
             400);
    QCOMPARE(rig.api
                 .handle(request("POST", QStringLiteral("/api/users"),
                                 R"({"name": "piotr", "role": "operator", "password": ""})", ewa))
                 .status,
             400);
    QCOMPARE(rig.api
                 .handle(request("POST", QStringLiteral("/api/users"),
                                 R"({"name": "piotr", "role": "operator", "password": "pp"})", ewa))
                 .status,
             200);
    // The password does not follow the "-haslo" pattern, so it is spelled out.
    QCOMPARE(rig.api
                 .handle(request("GET", QStringLiteral("/api/alarms"), {},
                                 basic(QStringLiteral("piotr:pp"))))
                 .status,
             200);
    const QJsonArray list =
        json(rig.api.handle(request("GET", QStringLiteral("/api/users"), {}, ewa))).toArray();
    // Three from the rig and piotr; the two refused requests added nobody.
    QCOMPARE(list.size(), 4);
    // An Argon2 hash in its usual text form contains "argon", so this would notice a password hash
    // in the list.
    QVERIFY(!QJsonDocument(list).toJson().contains("argon"));
    // user is the one who acted and subject the one acted upon.
    const AuditEntry last = rig.desk.desk->audit().rows().constLast();
    QCOMPARE(last.action, QStringLiteral("user_added"));
    QCOMPARE(last.user, QStringLiteral("ewa"));
    QCOMPARE(last.subject, QStringLiteral("piotr"));
}

void TestDeskApi::events() {
    ApiRig rig;
    RecordingStream refused;
    // A refused stream is told the status inside an event and then closed. value(0) gives an empty
    // piece if nothing was sent, so the check fails without a crash.
    rig.api.openEvents(request("GET", QStringLiteral("/api/events")), &refused);
    QVERIFY(refused.closedByHandler);
    QVERIFY(refused.pieces.value(0).contains("\"status\":401"));

    RecordingStream stream;
    rig.api.openEvents(
        request("GET", QStringLiteral("/api/events"), {}, basic(QStringLiteral("ola"))), &stream);
    QVERIFY(!stream.closedByHandler);
    QCOMPARE(rig.api.openStreams(), 1);
    // A burst of frames and an alarm: one event that names them all.
    for (int i = 0; i < 20; ++i)
        rig.desk.desk->frameAccepted(C1, readingWith(i % 2 ? 20 : 31));
    // Nothing is sent from within frameAccepted(). The event goes out later from the event loop,
    // which the next line keeps running while it waits.
    QCOMPARE(stream.changes(), 0);
    QTRY_COMPARE(stream.changes(), 1);
    const QByteArray piece = stream.pieces.constLast();
    QVERIFY2(piece.contains("\"alarms\":true") && piece.contains("\"controllers\":[\"c1\"]"),
             piece.constData());
    // A blank line ends an event in an event stream; without it the browser would go on waiting
    // for the rest.
    QVERIFY(piece.endsWith("\n\n"));
    // Twice the coalescing time, long enough for a second event from the same burst to show
    // itself.
    QTest::qWait(2 * EventCoalesceMs);
    QCOMPARE(stream.changes(), 1); // nothing more without a change
    // A link change concerns the controller and no alarm, so the client is told that its alarm
    // list is still good.
    rig.desk.desk->linkChanged(C1, true);
    QTRY_COMPARE(stream.changes(), 2);
    QVERIFY(stream.pieces.constLast().contains("\"alarms\":false"));
    // Stands for the client going away. The API must then drop the stream, so that it does not
    // send to one that is gone.
    Q_EMIT stream.closed();
    QCOMPARE(rig.api.openStreams(), 0);
}

// A wall screen reads without a login; nothing changes without one.
void TestDeskApi::viewWithoutLogin() {
    // The first option lifts the TLS rule and stays off; the second lets requests without
    // credentials read.
    ApiRig rig(DeskApiOptions{false, true});
    QCOMPARE(rig.api.handle(request("GET", QStringLiteral("/api/alarms"))).status, 200);
    QCOMPARE(rig.api.handle(request("GET", QStringLiteral("/api/controllers"))).status, 200);
    // 403 and not 401, since the caller already counts as someone who may only look. The
    // acknowledgement after it gets 401, because there a login is what is lacking.
    QCOMPARE(rig.api.handle(request("GET", QStringLiteral("/api/audit"))).status, 403);
    QCOMPARE(
        rig.api.handle(request("POST", QStringLiteral("/api/alarms/1/ack"), R"({"comment": "x"})"))
            .status,
        401);
    QCOMPARE(rig.desk.desk->alarm(1)->state, AlarmState::ActiveUnacknowledged);
    const QJsonObject who =
        json(rig.api.handle(request("GET", QStringLiteral("/api/session")))).toObject();
    QCOMPARE(who[u"role"].toString(), QStringLiteral("podglad"));
    // Without a session there is no CSRF token to give, yet the key is sent as an explicit null.
    QVERIFY(who[u"user"].isString() && who[u"csrf_token"].isNull());
}

// Supplies main() with an application object but no GUI, so the tests run without a display; the
// event loop is needed for the waits in events().
QTEST_GUILESS_MAIN(TestDeskApi)
#include "tst_desk_api.moc"
