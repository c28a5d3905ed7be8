// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm_desk.h"
#include "http_exchange.h"
#include "user_store.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <optional>

namespace kpw {

// The console's session cookie and the header that carries its CSRF token on every change.
inline constexpr const char* SessionCookieName = "kpw58_sesja";
inline constexpr const char* CsrfHeaderName = "X-CSRF-Token";
// Change events are sent at most this often, each naming everything changed meanwhile.
inline constexpr int EventCoalesceMs = 250;
// A comment line keeps an idle event stream open through proxies.
inline constexpr int EventKeepAliveMs = 20000;
// A name and password that passed the slow hash are known for this long (in memory only, under
// a keyed hash), so that a script asking every few seconds does not pay the hash each time.
inline constexpr int BasicCacheSeconds = 60;
// The longest comment or reason a person may write.
inline constexpr int MaxCommentLength = 2000;

struct DeskApiOptions {
    // --bez-tls: passwords are taken from any address even without TLS.
    bool passwordsWithoutTls = false;
    // A request without credentials may read (GET) as a viewer: a wall screen on a trusted
    // network. Changes still need a login.
    bool viewWithoutLogin = false;
};

// The alarm desk's JSON API on the service's HTTP server. Scripts send HTTP Basic on each
// request; the console logs in once and sends its session cookie, and the CSRF token with
// every change. Bodies are JSON only and no CORS header is ever sent, so another site's page
// can change nothing.
class DeskApi final : public QObject {
    Q_OBJECT
  public:
    DeskApi(AlarmDesk& desk, UserStore& users, WebSessions& sessions, LoginThrottle& throttle,
            DeskApiOptions options, QObject* parent = nullptr);

    // Every path under /api/ but the event stream.
    HttpResponse handle(const HttpRequest& request);
    // The answer that refuses a reader of something beside the desk's own paths (a report):
    // none for any role logged in, or without a login where reading needs none.
    std::optional<HttpResponse> refuseReader(const HttpRequest& request);
    // GET /api/events: a text/event-stream of "change" events.
    void openEvents(const HttpRequest& request, HttpEventStream* stream);
    int openStreams() const { return int(streams_.size()); }

    // The JSON of one alarm and one controller, as the lists give them.
    QJsonObject alarmJson(const DeskAlarm& alarm) const;
    QJsonObject controllerJson(const DeskController& controller) const;

  private:
    struct Caller {
        QString user;
        Role role = Role::Viewer;
        std::optional<WebSession> session;
    };
    struct Stream {
        QPointer<HttpEventStream> stream;
        QString sessionToken; // empty for HTTP Basic
    };

    // The caller, or the answer that refuses the request.
    std::optional<HttpResponse> authenticate(const HttpRequest& request, Caller* caller,
                                             bool challenge);
    std::optional<HttpResponse> checkChange(const HttpRequest& request, const Caller& caller,
                                            QJsonObject* body);
    bool passwordsAllowed(const HttpRequest& request) const;
    // A password check with the throttle and the audit; the role when it is right.
    std::optional<HttpResponse> checkPassword(const HttpRequest& request, const QString& name,
                                              const QString& password, const QString& how,
                                              Role* role, bool challenge);

    HttpResponse login(const HttpRequest& request);
    HttpResponse logout(const HttpRequest& request, const Caller& caller);
    HttpResponse session(const HttpRequest& request);
    HttpResponse controllers() const;
    HttpResponse alarms() const;
    HttpResponse alarmAction(const HttpRequest& request, const Caller& caller, qint64 id,
                             const QString& action);
    HttpResponse audit(const HttpRequest& request) const;
    HttpResponse users() const;
    HttpResponse setUser(const HttpRequest& request, const Caller& caller);

    void noteChange(const QString& controller);
    void sendEvents();
    void keepAlive();

    AlarmDesk& desk_;
    UserStore& users_;
    WebSessions& sessions_;
    LoginThrottle& throttle_;
    DeskApiOptions options_;
    struct Checked {
        Role role;
        QDateTime until;
    };
    QHash<QByteArray, Checked> checkedBasic_; // keyed hash of "name:password"
    QByteArray basicKey_;
    QHash<QString, QDateTime> refusedAudited_; // name and address: when a refusal was audited
    QList<Stream> streams_;
    QTimer coalesce_;
    QTimer keepAlive_;
    bool alarmsChanged_ = false;
    QSet<QString> changedControllers_;
    quint64 eventId_ = 0;
};

// ISO 8601 in the service's local time with its offset ("2027-01-04T10:30:00+01:00").
QString isoWithOffset(const QDateTime& time);

} // namespace kpw
