// SPDX-License-Identifier: GPL-3.0-or-later
// A test program that runs one of its scenarios again as a child process in a network namespace
// of its own (`unshare -n`, with `-m` where it also needs mounts of its own). The child sets the
// namespace up with ip and nft, runs the scenario and prints "key=value" lines; the test reads
// them. The test process's own network is never touched.
#pragma once

#include "namespace_tools.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace nstools {

// Names the scenario in the child's environment; its presence makes the program a child.
inline constexpr char ScenarioVariable[] = "KPW58_NETNS_SCENARIO";
inline constexpr char ParentNamespaceVariable[] = "KPW58_NETNS_PARENT";
// How long a scenario may run, unless it says otherwise.
inline constexpr int DefaultChildLimitMs = 60000;

inline bool isNamespaceChild() {
    return qEnvironmentVariableIsSet(ScenarioVariable);
}
inline QString childScenario() {
    return qEnvironmentVariable(ScenarioVariable);
}

// True only inside a namespace other than the one the test started in.
inline bool inOwnNamespace() {
    const QString parent = qEnvironmentVariable(ParentNamespaceVariable);
    return !parent.isEmpty() && !currentNetNamespace().isEmpty() && currentNetNamespace() != parent;
}

// The exit code of a child that refuses to touch the network outside a namespace of its own.
inline constexpr int RefusedOutsideNamespace = 3;

// In a child: 0 inside a namespace of its own; outside one, says so and gives the exit code.
inline int refuseOutsideOwnNamespace() {
    if (inOwnNamespace()) return 0;
    std::fprintf(stderr, "refusing to set up the network outside a namespace of our own\n");
    return RefusedOutsideNamespace;
}

// The system's monotonic clock in milliseconds: the same for every process and namespace.
inline qint64 monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

inline void print(const char* key, const QString& value) {
    std::printf("%s=%s\n", key, value.toUtf8().constData());
    std::fflush(stdout);
}
inline void print(const char* key, qint64 value) {
    print(key, QString::number(value));
}
inline void print(const char* key, bool value) {
    print(key, QString::number(value ? 1 : 0));
}

// In the child: a failure to set the namespace up, as opposed to a failure of the scenario.
inline int cannotSetUp(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    return HelperCannotSetUp;
}

// In the child: runs a set-up tool; an empty result means it worked.
inline QString setUp(const QString& tool, const QStringList& arguments,
                     const QByteArray& input = {}) {
    constexpr int ToolLimitMs = 20000;
    QString output;
    if (runTool(tool, arguments, input, &output, ToolLimitMs)) return {};
    return tool + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
           output;
}

struct ChildResult {
    QString skipReason;
    QString failure;
    QHash<QString, QString> values;
    QString errors;       // what the child wrote to its standard error
    qint64 endedAtMs = 0; // when the child was seen to end, by monotonicMs()
    QString value(const char* key) const { return values.value(QLatin1String(key)); }
};

// How to run one scenario in a namespace of its own.
struct NamespaceRun {
    QString scenario;
    bool ownMounts = false; // `unshare -m` as well, for bind mounts of its own
    int limitMs = DefaultChildLimitMs;
    // What the child's set-up needs besides unshare (and mount, with ownMounts).
    QStringList tools = {QStringLiteral("ip"), QStringLiteral("nft")};
    // The child's environment; the scenario and the parent's namespace are added to it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString workingDirectory; // empty: the test's own
};

// Runs this program again under unshare with the scenario and returns what it printed.
// Skips (with the reason) without root or without one of the tools.
inline ChildResult runInNamespace(const NamespaceRun& run) {
    ChildResult result;
    if (::geteuid() != 0) {
        result.skipReason = QStringLiteral("needs root: the scenario makes a network namespace "
                                           "(unshare) and sets nftables rules in it");
        return result;
    }
    QStringList tools = QStringList{QStringLiteral("unshare")} + run.tools;
    if (run.ownMounts) tools << QStringLiteral("mount");
    for (const QString& tool : tools) {
        if (findTool(tool).isEmpty()) {
            result.skipReason = QStringLiteral("%1 is not installed").arg(tool);
            return result;
        }
    }
    QProcessEnvironment environment = run.environment;
    environment.insert(QString::fromLatin1(ScenarioVariable), run.scenario);
    environment.insert(QString::fromLatin1(ParentNamespaceVariable), currentNetNamespace());
    QProcess child;
    child.setProcessEnvironment(environment);
    if (!run.workingDirectory.isEmpty()) child.setWorkingDirectory(run.workingDirectory);
    QStringList arguments{QStringLiteral("-n")};
    if (run.ownMounts) arguments << QStringLiteral("-m");
    arguments << QCoreApplication::applicationFilePath();
    child.start(findTool(QStringLiteral("unshare")), arguments);
    const bool finished = child.waitForStarted(run.limitMs) && child.waitForFinished(run.limitMs);
    result.endedAtMs = monotonicMs();
    if (!finished) {
        child.kill();
        child.waitForFinished(run.limitMs);
        result.failure = QStringLiteral("the scenario did not end within %1 ms").arg(run.limitMs);
    }
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    result.errors = QString::fromLocal8Bit(child.readAllStandardError()).trimmed();
    const QString& errors = result.errors;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0) result.values.insert(line.left(equals), line.mid(equals + 1));
    }
    if (!result.failure.isEmpty()) return result;
    if (child.exitStatus() != QProcess::NormalExit)
        result.failure = QStringLiteral("the scenario crashed: ") + errors;
    else if (child.exitCode() == HelperCannotSetUp)
        result.skipReason = QStringLiteral("cannot set up the namespace: ") + errors;
    else if (child.exitCode() != 0 && result.values.isEmpty() &&
             errors.startsWith(QStringLiteral("unshare")))
        result.skipReason = QStringLiteral("cannot create a namespace: ") + errors;
    else if (child.exitCode() != 0)
        result.failure = QStringLiteral("exit code %1: %2").arg(child.exitCode()).arg(errors);
    return result;
}

inline ChildResult runInNamespace(const QString& scenario, bool ownMounts, int limitMs) {
    NamespaceRun run;
    run.scenario = scenario;
    run.ownMounts = ownMounts;
    run.limitMs = limitMs;
    // Checked for mount as well, whether the scenario mounts or not.
    run.tools << QStringLiteral("mount");
    return runInNamespace(run);
}

// nftables rules in a table of the given name that drop every echo request coming in: an
// echo sent inside the namespace times out.
inline QByteArray dropEchoRequestsRules(const char* table) {
    return QByteArray("table inet ") + table +
           " {\n"
           "  chain in {\n"
           "    type filter hook input priority 0;\n"
           "    icmp type echo-request drop\n"
           "  }\n"
           "}\n";
}

} // namespace nstools
