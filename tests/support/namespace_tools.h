// SPDX-License-Identifier: GPL-3.0-or-later
// Tools for the tests that build a network namespace of their own: the test binary runs itself
// again under `unshare -n`, sets the namespace up with ip and nft, and reports back.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace nstools {

// The answer of a helper process that cannot set its namespace up here (a tool or a kernel
// feature missing), as opposed to a failure of what it tests.
inline constexpr int HelperCannotSetUp = 77;

// ip and nft live in sbin, which a test's PATH may lack.
inline QString findTool(const QString& name) {
    static const QStringList toolDirectories = {"/usr/sbin", "/sbin", "/usr/bin", "/bin"};
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) path = QStandardPaths::findExecutable(name, toolDirectories);
    return path;
}

inline QString currentNetNamespace() {
    return QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
}

// Runs a tool with the given standard input; true when it ended normally with exit code 0.
inline bool runTool(const QString& name, const QStringList& arguments, const QByteArray& input,
                    QString* output, int limitMs) {
    const QString path = findTool(name);
    if (path.isEmpty()) {
        *output = name + QStringLiteral(" not found");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    if (!process.waitForStarted(limitMs)) {
        *output = process.errorString();
        return false;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(limitMs);
        *output = name + QStringLiteral(" did not finish");
        return false;
    }
    *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace nstools
