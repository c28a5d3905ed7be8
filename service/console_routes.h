#pragma once

// The web console of kpw58d: its pages, scripts, styles and icon (built into the program from
// web/), the JSON it reads (every controller's view, one controller's page, the chart's
// columns) and the event stream that brings each change to open pages as it happens.

#include "http_exchange.h"
#include "service.h"
#include "web_server.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace kpw {

class ConsoleChart;

// The last frames a controller's page lists.
inline constexpr int ConsoleFramesKept = 10;
// The last alarm log lines a controller's page lists.
inline constexpr int ConsoleAlarmLinesShown = 50;
// Changes that come within this time go to the pages together.
inline constexpr int ConsoleBatchMs = 100;
// How often the readings' age is checked against the stale limit, and how many of those
// checks pass between two keep-alive comments of an idle stream.
inline constexpr int ConsoleStaleCheckMs = 1000;
inline constexpr int ConsoleKeepAliveChecks = 15;

// Who a request comes from: the user and role ("podglad", "operator", "administrator") of its
// login, and the CSRF token its changes must carry; all empty without one.
struct ConsoleCaller {
    QString user;
    QString role;
    QString csrfToken;
};
using ConsoleAccess = std::function<ConsoleCaller(const HttpRequest&)>;

class WebSessions;
// Who a request comes from by the alarm desk's session cookie.
ConsoleAccess deskConsoleAccess(WebSessions& sessions);

struct ConsoleOptions {
    // A wall screen on a trusted network sees every page read-only without a login.
    bool viewWithoutLogin = false;
};

// The headers every console answer carries: nothing from other origins, no inline script,
// no framing.
void addConsoleSecurityHeaders(HttpResponse& response);

class Console final : public QObject {
    Q_OBJECT
  public:
    Console(Service& service, ConsoleOptions options, QObject* parent = nullptr);
    ~Console() override;

    void addRoutes(WebServer& router);
    // Who may see what, from the alarm desk's logins; without it, only viewWithoutLogin lets
    // anybody see, and the pages offer no login.
    void setAccess(ConsoleAccess access) { access_ = std::move(access); }
    // The clock of the readings' age (Unix seconds); the real one by default.
    void setClock(std::function<double()> now) { now_ = std::move(now); }

    // Every controller's view, worst first ({"now", "controllers": [...]}).
    QByteArray overviewJson() const;
    int openStreams() const { return int(streams_.size()); }

  private:
    struct Stream {
        HttpEventStream* stream;
        QString controller; // only this one's changes; empty: all
    };
    ConsoleCaller callerOf(const HttpRequest& request) const;
    QString roleOf(const HttpRequest& request) const;
    HttpResponse viewOnly(const HttpRequest& request,
                          const std::function<HttpResponse()>& answer) const;
    HttpResponse controllerPage(const QString& name) const;
    HttpResponse chart(const QString& name, const HttpRequest& request);
    QJsonObject viewOf(const QString& name, const ControllerSnapshot& snapshot) const;
    void openStream(const HttpRequest& request, HttpEventStream* stream);
    void changed(const QString& name);
    void flush();
    void checkAges();
    void sendTo(const QString& controller, const QByteArray& piece);

    Service& service_;
    ConsoleOptions options_;
    ConsoleAccess access_;
    std::function<double()> now_;
    std::vector<Stream> streams_;
    QSet<QString> pending_;
    QTimer batch_;
    QTimer ages_;
    int checksSinceSent_ = 0;
    std::map<QString, std::deque<std::pair<double, QString>>> frames_; // newest last
    std::map<QString, quint64> framesSeen_;
    std::map<QString, bool> staleShown_;
    std::map<QString, std::unique_ptr<ConsoleChart>> charts_;
};

} // namespace kpw
