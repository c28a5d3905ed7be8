// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audit_trail.h"
#include "desk_database.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace kpw {

// Failed logins for one name or one address within this window slow further tries down.
inline constexpr int MaxFailedLogins = 5;
inline constexpr qint64 FailedLoginWindowMs = 15 * 60 * 1000;
// A console session lasts a shift unless configured otherwise.
inline constexpr int DefaultSessionMinutes = 8 * 60;
// Names of people: what a login form takes.
inline constexpr int MaxUserNameLength = 64;
inline constexpr int MaxPasswordLength = 1024;

// podglad sees, operator also acknowledges and shelves, administrator also manages users and
// reads the audit trail.
enum class Role { Viewer = 0, Operator = 1, Administrator = 2 };
QString roleName(Role role); // "podglad", "operator", "administrator"
std::optional<Role> roleFromName(const QString& name);

struct DeskUser {
    QString name;
    Role role = Role::Viewer;
    QString created;
};

// The desk's users. Passwords are kept only as Argon2id hashes (libsodium's crypto_pwhash_str,
// with its salt and cost in the stored text); every change is audited.
class UserStore {
  public:
    UserStore(DeskDatabase& db, AuditTrail& audit);

    // Adds the user or changes an existing one's role and password; empty on success, else
    // what is wrong (Polish). by: who did it (empty for the command line).
    QString setUser(const QString& name, Role role, const QString& password, const QString& by);
    // The user's role when the password is right.
    std::optional<Role> verify(const QString& name, const QString& password) const;
    QList<DeskUser> users() const;
    bool isEmpty() const;

    static QString nameProblem(const QString& name);

  private:
    DeskDatabase& db_;
    AuditTrail& audit_;
    QString dummyHash_; // checked against for an unknown name, so it costs the same time
};

// Counts failed logins per name and per address; five within 15 minutes refuse further tries
// until the oldest leaves the window.
class LoginThrottle {
  public:
    using Clock = std::function<QDateTime()>;
    explicit LoginThrottle(Clock clock) : clock_(std::move(clock)) {}
    bool isBlocked(const QString& name, const QString& address);
    void failed(const QString& name, const QString& address);
    // Seconds until a blocked name and address may try again.
    int retryAfterSeconds(const QString& name, const QString& address);

  private:
    std::deque<qint64>& trim(const QString& key, qint64 now);
    Clock clock_;
    QHash<QString, std::deque<qint64>> failures_;
};

// A console's logged-in session: the cookie's token and the CSRF token every change must
// carry.
struct WebSession {
    QString token;
    QString csrfToken;
    QString user;
    Role role = Role::Viewer;
    QDateTime expires;
};

class WebSessions {
  public:
    using Clock = std::function<QDateTime()>;
    WebSessions(Clock clock, int minutes) : clock_(std::move(clock)), minutes_(minutes) {}
    WebSession create(const QString& user, Role role);
    // The live session of a token; expired ones are forgotten.
    std::optional<WebSession> find(const QString& token);
    void remove(const QString& token) { sessions_.remove(token); }
    // Sessions of a user whose role or password changed end.
    void removeUser(const QString& user);
    int minutes() const { return minutes_; }

  private:
    Clock clock_;
    int minutes_;
    QHash<QString, WebSession> sessions_;
};

// 32 random bytes from libsodium, as URL-safe base64 without padding.
QString randomToken();
// Compares two secrets in constant time.
bool sameSecret(const QString& a, const QString& b);

} // namespace kpw
