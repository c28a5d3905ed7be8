// SPDX-License-Identifier: GPL-3.0-or-later
#include "user_store.h"

#include <QSqlError>
#include <QSqlQuery>

#include <sodium.h>

namespace kpw {

namespace {

// Keeps the desk's users with hashed passwords, counts failed logins and holds console sessions.
// UserStore works on the database and writes an audit entry in the same transaction as each user
// change, while LoginThrottle and WebSessions live in memory and are lost on restart. The three do
// not call one another: the caller has to ask the throttle before verify, report a failure to it,
// and create or remove sessions. The role texts here are indexed by the Role value, so their order
// must follow that enum.
constexpr std::array<const char*, 3> RoleNames = {"podglad", "operator", "administrator"};

bool sodiumReady() {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure. The static keeps the first outcome for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// An empty result means failure, either of the library or of the memory the hash needs; setUser
// relies on that to refuse the change.
QString hashPassword(const QString& password) {
    if (!sodiumReady()) return {};
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), quint64(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool passwordMatches(const QString& hash, const QString& password) {
    if (!sodiumReady() || hash.isEmpty()) return false;
    const QByteArray stored = hash.toLatin1();
    const QByteArray bytes = password.toUtf8();
    // The salt and cost are read from the stored text, so changing the limits in hashPassword
    // leaves existing hashes verifiable.
    return crypto_pwhash_str_verify(stored.constData(), bytes.constData(), quint64(bytes.size())) ==
           0;
}

} // namespace

QString roleName(Role role) {
    return QString::fromLatin1(RoleNames[size_t(role)]);
}

std::optional<Role> roleFromName(const QString& name) {
    for (size_t i = 0; i < RoleNames.size(); ++i)
        if (name == QLatin1StringView(RoleNames[i])) return Role(i);
    return std::nullopt;
}

QString randomToken() {
    QByteArray bytes(32, '\0');
    if (sodiumReady()) randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// sodium_memcmp needs equal lengths, so the sizes are compared first. Two empty texts do not
// match, which keeps a missing secret from equalling another missing one.
bool sameSecret(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    return x.size() == y.size() && !x.isEmpty() &&
           sodium_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

// The dummy hash is made with the same cost settings as real ones, so constructing a store costs
// one full password hash.
UserStore::UserStore(DeskDatabase& db, AuditTrail& audit)
    : db_(db), audit_(audit), dummyHash_(hashPassword(randomToken())) {}

QString UserStore::nameProblem(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("nazwa użytkownika jest pusta");
    if (name.size() > MaxUserNameLength)
        return QStringLiteral("nazwa użytkownika ma więcej niż %1 znaków").arg(MaxUserNameLength);
    // The loop sees UTF-16 units, so letters with accents pass, but a character stored as a
    // surrogate pair is refused.
    for (QChar c : name)
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-' && c != u'.')
            return QStringLiteral("nazwa użytkownika może mieć tylko litery, cyfry, „_”, „-” i "
                                  "„.”");
    return {};
}

QString UserStore::setUser(const QString& name, Role role, const QString& password,
                           const QString& by) {
    if (const QString bad = nameProblem(name); !bad.isEmpty()) return bad;
    if (password.isEmpty()) return QStringLiteral("hasło jest puste");
    if (password.size() > MaxPasswordLength)
        return QStringLiteral("hasło ma więcej niż %1 znaków").arg(MaxPasswordLength);
    // Hashing is slow by design, so it is done before the transaction takes the database's write
    // lock.
    const QString hash = hashPassword(password);
    if (hash.isEmpty()) return QStringLiteral("nie można obliczyć skrótu hasła (libsodium)");
    QString oldRole;
    QSqlQuery q(db_.handle());
    if (runQuery(q, QStringLiteral("SELECT role FROM users WHERE name = ?"), {name}) && q.next())
        oldRole = q.value(0).toString();
    // If the audit entry cannot be appended, the lambda returns false and the user row is rolled
    // back with it.
    const bool ok = db_.transaction([&] {
        // On an existing name only role and hash are replaced; created keeps its first value.
        if (!db_.exec(QStringLiteral("INSERT INTO users (name, role, hash, created) VALUES "
                                     "(?, ?, ?, ?) ON CONFLICT (name) DO UPDATE SET "
                                     "role = excluded.role, hash = excluded.hash"),
                      {name, roleName(role), hash, utcText(QDateTime::currentDateTimeUtc())}))
            return false;
        AuditEntry e;
        e.user = by;
        e.action =
            oldRole.isEmpty() ? QStringLiteral("user_added") : QStringLiteral("user_changed");
        e.subject = name;
        e.oldState = oldRole;
        e.newState = roleName(role);
        e.comment = oldRole.isEmpty() ? QStringLiteral("nowy użytkownik")
                                      : QStringLiteral("nowe hasło i rola");
        return audit_.append(e);
    });
    return ok ? QString() : db_.errorText();
}

std::optional<Role> UserStore::verify(const QString& name, const QString& password) const {
    // Refused before any hashing, so an oversized text costs no work; setUser never stores a
    // password this long.
    if (password.size() > MaxPasswordLength) return std::nullopt;
    QSqlQuery q(db_.handle());
    if (!runQuery(q, QStringLiteral("SELECT role, hash FROM users WHERE name = ?"), {name}) ||
        !q.next()) {
        // The result is dropped on purpose: the call only spends the time that a wrong password
        // for a known name would take.
        passwordMatches(dummyHash_, password);
        return std::nullopt;
    }
    const auto role = roleFromName(q.value(0).toString());
    // A stored role that roleFromName does not know refuses the login, even with the right
    // password.
    if (!role || !passwordMatches(q.value(1).toString(), password)) return std::nullopt;
    return role;
}

QList<DeskUser> UserStore::users() const {
    QList<DeskUser> out;
    QSqlQuery q(db_.handle());
    runQuery(q, QStringLiteral("SELECT name, role, created FROM users ORDER BY name"), {});
    // An unknown role text is listed as Viewer here, although verify refuses that user.
    while (q.next())
        out.append({q.value(0).toString(),
                    roleFromName(q.value(1).toString()).value_or(Role::Viewer),
                    q.value(2).toString()});
    return out;
}

bool UserStore::isEmpty() const {
    QSqlQuery q(db_.handle());
    return !runQuery(q, QStringLiteral("SELECT 1 FROM users LIMIT 1"), {}) || !q.next();
}

// Times are appended in clock order, so the oldest is in front and trimming stops at the first one
// still inside the window; a failure exactly 15 minutes old is dropped. The reference points into
// failures_ and may dangle after a call with another key, so use it before trimming again.
std::deque<qint64>& LoginThrottle::trim(const QString& key, qint64 now) {
    std::deque<qint64>& times = failures_[key];
    while (!times.empty() && now - times.front() >= FailedLoginWindowMs)
        times.pop_front();
    return times;
}

bool LoginThrottle::isBlocked(const QString& name, const QString& address) {
    const qint64 now = clock_().toMSecsSinceEpoch();
    // The prefixes n and a keep a name and an address with the same text from sharing one count.
    return trim(u'n' + name, now).size() >= MaxFailedLogins ||
           trim(u'a' + address, now).size() >= MaxFailedLogins;
}

void LoginThrottle::failed(const QString& name, const QString& address) {
    const qint64 now = clock_().toMSecsSinceEpoch();
    trim(u'n' + name, now).push_back(now);
    trim(u'a' + address, now).push_back(now);
}

int LoginThrottle::retryAfterSeconds(const QString& name, const QString& address) {
    const qint64 now = clock_().toMSecsSinceEpoch();
    qint64 wait = 0;
    for (const QString& key : {QString(u'n' + name), QString(u'a' + address)}) {
        const std::deque<qint64>& times = trim(key, now);
        if (qsizetype(times.size()) >= MaxFailedLogins)
            wait =
                std::max(wait, times[times.size() - MaxFailedLogins] + FailedLoginWindowMs - now);
    }
    // Rounds up, so 1 ms left gives 1 s and a retry after the stated time is not too early; 0
    // means not blocked.
    return int((wait + 999) / 1000);
}

WebSession WebSessions::create(const QString& user, Role role) {
    // Expired sessions are dropped whenever a new one begins, so they never pile up.
    const QDateTime now = clock_();
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->expires <= now ? sessions_.erase(it) : std::next(it);
    // The session and CSRF tokens are drawn separately, so knowing one does not reveal the other.
    // The expiry is fixed here and find does not extend it.
    WebSession s{randomToken(), randomToken(), user, role, now.addSecs(qint64(minutes_) * 60)};
    sessions_.insert(s.token, s);
    return s;
}

std::optional<WebSession> WebSessions::find(const QString& token) {
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    if (it->expires <= clock_()) {
        sessions_.erase(it);
        return std::nullopt;
    }
    return *it;
}

// setUser does not touch sessions, and each keeps the role it was created with, so a caller that
// changes a user must call this for the new role to count.
void WebSessions::removeUser(const QString& user) {
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->user == user ? sessions_.erase(it) : std::next(it);
}

} // namespace kpw
