#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace kpw {

// Exit codes: a bad command line or configuration file, and a start that failed otherwise
// (the metrics address cannot be listened on).
inline constexpr int ExitServiceBadInput = 2;
inline constexpr int ExitServiceFailed = 1;

struct ServiceOptions {
    enum class Outcome { Run, Check, Help, Error };
    Outcome outcome = Outcome::Run;
    QString configPath;
    QHostAddress listenAddress{QString::fromLatin1("127.0.0.1")};
    quint16 listenPort = 0;
    QString dataRoot; // the folder of the controllers without "katalog"
    int periodMs = 0; // for tests and benchmarks: the polling period in ms instead of minutes
    bool viewWithoutLogin = false; // the web console read-only without a login
    QString message;               // what is wrong, for Error
};

// arguments[0] is the program, as in argv.
ServiceOptions parseServiceOptions(const QStringList& arguments);
QString serviceHelpText();

} // namespace kpw
