// SPDX-License-Identifier: GPL-3.0-or-later
#include "process_metrics.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <sys/resource.h>
#include <unistd.h>

namespace kpw {

namespace {

// An unreadable file gives an empty array, which the callers treat as data that is not there.
QByteArray readProcFile(const char* path) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// /proc/self/stat's fields after the command name: the name may hold blanks and parentheses,
// so the fields start after its last ')'. Field 3 (state) is element 0.
QList<QByteArray> statFields() {
    const QByteArray stat = readProcFile("/proc/self/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return {};
    // Skips the parenthesis and the blank after it: "42 (a b) S 1" gives "S" and "1".
    return stat.mid(close + 2).trimmed().split(' ');
}

// The btime line holds the boot moment in seconds since the Unix epoch; 0 when there is no such
// line.
double bootTimeSeconds() {
    for (const QByteArray& line : readProcFile("/proc/stat").split('\n'))
        if (line.startsWith("btime ")) return line.mid(6).trimmed().toDouble();
    return 0;
}

int openDescriptors() {
    // Descriptors of sockets and pipes are links to no real path, so QDir::System is needed for
    // them to be listed.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

// Seventeen significant digits keep a double exact. With the default six, a start time such as
// 1700000000.25 would shrink to 1.7e+09.
void family(QByteArray& out, const char* name, const char* type, const char* help, double value) {
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n' +
           name + ' ' + QByteArray::number(value, 'g', 17) + '\n';
}

} // namespace

QString serviceVersion() {
    return QStringLiteral(KPW58_VERSION);
}

// qVersion() names the Qt library loaded at run time, which may differ from the one compiled
// against.
QString serviceVersionLine() {
    return QStringLiteral("kpw58d %1 (Qt %2)")
        .arg(serviceVersion(), QString::fromLatin1(qVersion()));
}

QByteArray processMetricsText() {
    QByteArray out;
    const QList<QByteArray> fields = statFields();
    const double ticks = double(sysconf(_SC_CLK_TCK));
    const double page = double(sysconf(_SC_PAGESIZE));
    // Fields 14 and 15 (user, system ticks), 22 (start, ticks after boot), 23 and 24
    // (virtual bytes, resident pages): elements 11, 12, 19, 20, 21.
    if (fields.size() > 21 && ticks > 0) {
        // The kernel counts in clock ticks: 250 user and 50 system ticks at 100 per second give 3
        // seconds.
        family(out, "process_cpu_seconds_total", "counter",
               "Total user and system CPU time spent in seconds.",
               (fields[11].toDouble() + fields[12].toDouble()) / ticks);
        // The start is counted from boot, so the boot time is added to get an epoch time.
        family(out, "process_start_time_seconds", "gauge",
               "Start time of the process since unix epoch in seconds.",
               bootTimeSeconds() + fields[19].toDouble() / ticks);
        family(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
               fields[20].toDouble());
        // Resident memory comes in pages, unlike the virtual size above: 2000 pages of 4096 bytes
        // are 8192000 bytes.
        family(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
               fields[21].toDouble() * page);
    }
    family(out, "process_open_fds", "gauge", "Number of open file descriptors.", openDescriptors());
    rlimit files{};
    // An unlimited soft limit is written as -1; if the call fails the family is left out.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0)
        family(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.",
               files.rlim_cur == RLIM_INFINITY ? -1 : double(files.rlim_cur));
    out += "# HELP kpw58_build_info The version of kpw58d and of the Qt it runs on; always 1.\n"
           "# TYPE kpw58_build_info gauge\n"
           "kpw58_build_info{version=\"" +
           serviceVersion().toUtf8() + "\",qt_version=\"" + QByteArray(qVersion()) + "\"} 1\n";
    return out;
}

} // namespace kpw
