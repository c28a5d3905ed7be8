// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desk_database.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace kpw {

// One row of the audit trail. user is empty for what the desk or a controller did by itself.
struct AuditEntry {
    qint64 id = 0;
    QString time; // UTC, ISO 8601 with milliseconds ("2027-01-04T09:30:00.123Z")
    QString user;
    QString action; // e.g. "alarm", "acknowledge", "shelve", "login", "login_failed"
    QString subject;
    QString oldState;
    QString newState;
    QString comment;
    QString previousHash; // SHA-256 (hex) of the row before; 64 zeros for the first row
    QString hash;         // SHA-256 (hex) of this row's content and previousHash
};

// What the check of the chain found.
struct AuditCheck {
    bool ok = false;
    qint64 rows = 0;
    qint64 badRow = 0; // the id (or, for a missing id, the expected one) of the first bad row
    QString reason;
};

// The append-only audit trail: each row carries the hash of the row before it and of its own
// content, so a changed, inserted or removed past row breaks the chain. Each row is written in
// one transaction of its own (or in the caller's, with the change it records).
class AuditTrail {
  public:
    using Clock = std::function<QDateTime()>;
    AuditTrail(DeskDatabase& db, Clock clock) : db_(db), clock_(std::move(clock)) {}

    // Appends a row (time and hashes filled in); false when it could not be written.
    bool append(AuditEntry entry);
    // Rows in order, optionally only from a given id on.
    QList<AuditEntry> rows(qint64 fromId = 0, int limit = -1) const;
    AuditCheck check() const;

    // The row's hash as append() computes it.
    static QString contentHash(const AuditEntry& entry);
    static QString toCsv(const QList<AuditEntry>& rows);

  private:
    DeskDatabase& db_;
    Clock clock_;
};

// The check of a database file on its own: kpw58d --sprawdz-dziennik.
AuditCheck checkAuditFile(const QString& path, QString* error);

// UTC ISO 8601 with milliseconds.
QString utcText(const QDateTime& time);

} // namespace kpw
