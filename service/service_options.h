#pragma once

#include "web_server.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kpw {

// Exit codes: a bad command line or configuration file, and a start that failed otherwise
// (the metrics address cannot be listened on).
inline constexpr int ExitServiceBadInput = 2;
inline constexpr int ExitServiceFailed = 1;
// --sprawdz-dziennik found a bad row.
inline constexpr int ExitAuditBroken = 3;

struct ServiceOptions {
    enum class Outcome { Run, Check, Help, Version, AddUser, CheckAudit, Error };
    Outcome outcome = Outcome::Run;
    QString configPath;
    QList<ListenAddress> listen; // every --listen in order; 127.0.0.1:9658 when none is given
    QString webConfigPath;       // --web.config.file: TLS and basic authentication
    QString dataRoot;            // the folder of the controllers without "katalog"
    int periodMs = 0; // for tests and benchmarks: the polling period in ms instead of minutes
    QString message;  // what is wrong, for Error
    // The alarm desk: its database (--baza; by default in the state directory, or in
    // --katalog-danych), the user that --dodaj-uzytkownika adds with --rola, the Alertmanagers
    // it pushes alarms to, --bez-tls and the length of a console session in minutes.
    QString deskPath;
    QString newUser;
    QString newUserRole;
    QStringList alertmanagers;
    bool passwordsWithoutTls = false;
    int sessionMinutes = 8 * 60;
    bool viewWithoutLogin = false; // the web console read-only without a login
};

// arguments[0] is the program, as in argv.
ServiceOptions parseServiceOptions(const QStringList& arguments);
QString serviceHelpText();

} // namespace kpw
