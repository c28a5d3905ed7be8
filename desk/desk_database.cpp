// SPDX-License-Identifier: GPL-3.0-or-later
#include "desk_database.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace kpw {

namespace {

// Every table the desk keeps. The audit table is append-only: its triggers refuse any change
// or removal of a row, so only someone who edits the file by hand can alter the past, and the
// hash chain shows that.
const char* const Schema[] = {
    "CREATE TABLE IF NOT EXISTS alarms (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "controller TEXT NOT NULL, channel INTEGER NOT NULL, kind TEXT NOT NULL, "
    "state TEXT NOT NULL, condition_active INTEGER NOT NULL, since TEXT NOT NULL, "
    "acknowledged_by TEXT NOT NULL DEFAULT '', acknowledged_at TEXT NOT NULL DEFAULT '', "
    "comment TEXT NOT NULL DEFAULT '', shelved_until TEXT NOT NULL DEFAULT '', "
    "ended TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS alarms_listed ON alarms (state)",
    "CREATE TABLE IF NOT EXISTS thresholds (controller TEXT NOT NULL, channel INTEGER NOT NULL, "
    "low TEXT NOT NULL, high TEXT NOT NULL, PRIMARY KEY (controller, channel))",
    "CREATE TABLE IF NOT EXISTS users (name TEXT PRIMARY KEY, role TEXT NOT NULL, "
    "hash TEXT NOT NULL, created TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS audit (id INTEGER PRIMARY KEY, time TEXT NOT NULL, "
    "user TEXT NOT NULL, action TEXT NOT NULL, subject TEXT NOT NULL, old_state TEXT NOT NULL, "
    "new_state TEXT NOT NULL, comment TEXT NOT NULL, prev_hash TEXT NOT NULL, "
    "hash TEXT NOT NULL)",
    "CREATE TRIGGER IF NOT EXISTS audit_no_update BEFORE UPDATE ON audit "
    "BEGIN SELECT RAISE(ABORT, 'audit rows are never changed'); END",
    "CREATE TRIGGER IF NOT EXISTS audit_no_delete BEFORE DELETE ON audit "
    "BEGIN SELECT RAISE(ABORT, 'audit rows are never removed'); END",
    // What kpw58-raport reads of the desk: each acknowledged over-temperature, with Unix
    // seconds. A view over the alarms themselves, so there is one record of the truth and the
    // audit chain is not touched.
    "CREATE VIEW IF NOT EXISTS acknowledgements AS SELECT controller, "
    "'K' || (channel + 1) AS channel, CAST(strftime('%s', since) AS INTEGER) AS raised_at, "
    "CAST(strftime('%s', acknowledged_at) AS INTEGER) AS acknowledged_at, "
    "acknowledged_by AS user_name, comment FROM alarms "
    "WHERE kind = 'over_temperature' AND channel >= 0 AND acknowledged_by <> '' "
    "AND acknowledged_at <> ''",
};

QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("kpw58_desk_%1").arg(counter++);
}

} // namespace

bool runQuery(QSqlQuery& query, const QString& sql, std::initializer_list<QVariant> values) {
    if (!query.prepare(sql)) return false;
    for (const QVariant& v : values)
        query.addBindValue(v);
    return query.exec();
}

DeskDatabase::~DeskDatabase() {
    if (connection_.isEmpty()) return;
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

bool DeskDatabase::open(const QString& path) {
    return openWith(path, true);
}

bool DeskDatabase::openExisting(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        error_ = QStringLiteral("%1: nie ma takiego pliku").arg(path);
        return false;
    }
    return openWith(path, false);
}

bool DeskDatabase::openWith(const QString& path, bool create) {
    path_ = path;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        error_ = QStringLiteral("brak sterownika SQLite Qt (pakiet libqt6sql6-sqlite)");
        return false;
    }
    connection_ = nextConnectionName();
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db_.setDatabaseName(path);
    // Read and write even for the check alone: a crash mid-write leaves a journal that the
    // next opening rolls back, and only a writable connection may do that.
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db_.open()) {
        error_ = QStringLiteral("%1: %2").arg(path, db_.lastError().text());
        return false;
    }
    if (!create) return true;
    // Each commit reaches the disk before the desk goes on: a crash keeps every row committed.
    // With a write-ahead log a commit is one append and one sync of the log; the rollback
    // journal made, synced four times and removed a file of its own for every transaction,
    // and an alarm changes its state several times a second at a large site.
    if (!exec(QStringLiteral("PRAGMA journal_mode = WAL")) ||
        !exec(QStringLiteral("PRAGMA synchronous = FULL")) ||
        !exec(QStringLiteral("PRAGMA foreign_keys = ON")))
        return false;
    return createSchema();
}

bool DeskDatabase::createSchema() {
    return transaction([this] {
        for (const char* statement : Schema)
            if (!exec(QString::fromLatin1(statement))) return false;
        return true;
    });
}

bool DeskDatabase::exec(const QString& sql, std::initializer_list<QVariant> values) {
    QSqlQuery query(db_);
    if (!runQuery(query, sql, values)) {
        error_ = QStringLiteral("%1: %2").arg(path_, query.lastError().text());
        return false;
    }
    return true;
}

bool DeskDatabase::transaction(const std::function<bool()>& work) {
    if (depth_ > 0) {
        ++depth_;
        const bool ok = work();
        --depth_;
        return ok;
    }
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"))) return false;
    ++depth_;
    const bool ok = work();
    --depth_;
    if (ok && exec(QStringLiteral("COMMIT"))) return true;
    const QString reason = error_;
    exec(QStringLiteral("ROLLBACK"));
    error_ = reason;
    return false;
}

} // namespace kpw
