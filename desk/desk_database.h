// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>

class QSqlQuery;

namespace kpw {

// The desk's file name in the service's state directory unless --baza names another.
inline constexpr const char* DefaultDeskDatabase = "/var/lib/kpw58/kpw58d.sqlite";

// The desk's SQLite database through Qt SQL: every commit is synchronised to the disk before
// it returns (synchronous = FULL), and the audit table refuses updates and deletes.
class DeskDatabase {
  public:
    DeskDatabase() = default;
    ~DeskDatabase();
    DeskDatabase(const DeskDatabase&) = delete;
    DeskDatabase& operator=(const DeskDatabase&) = delete;

    // Opens or creates the file and its tables; false with errorText() otherwise.
    bool open(const QString& path);
    // Opens an existing file without creating anything (the audit check).
    bool openExisting(const QString& path);
    bool isOpen() const { return db_.isOpen(); }
    QString errorText() const { return error_; }
    QString path() const { return path_; }
    QSqlDatabase& handle() { return db_; }

    // One statement with bound parameters; false (and errorText) when it fails.
    bool exec(const QString& sql, std::initializer_list<QVariant> values = {});
    // Runs work inside one transaction: committed when it returns true, rolled back otherwise.
    bool transaction(const std::function<bool()>& work);
    bool inTransaction() const { return depth_ > 0; }
    void setError(const QString& text) { error_ = text; }

  private:
    bool openWith(const QString& path, bool create);
    bool createSchema();

    QSqlDatabase db_;
    QString connection_;
    QString path_;
    QString error_;
    int depth_ = 0;
};

// Binds values in order to a prepared query and runs it.
bool runQuery(QSqlQuery& query, const QString& sql, std::initializer_list<QVariant> values);

} // namespace kpw
