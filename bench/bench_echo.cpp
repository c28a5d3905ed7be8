// SPDX-License-Identifier: GPL-3.0-or-later
// The link watchdog's echoes at scale: one round of N simultaneous ICMP echoes to 127.0.0.1
// through IcmpEchoClient, all N outstanding at once, for N = 1, 100 and 1000. Measured twice,
// rounds alternating: with the process's shared raw socket (the program's way) and with a raw
// socket per echo (the unshared way, the baseline), where every socket receives every ICMP
// packet of the host and a round costs N² deliveries. Reports the process's CPU time per echo
// and the ratios against N = 1 and against the baseline, as Markdown tables.
//
// Needs raw ICMP sockets (root or cap_net_raw) where datagram ICMP sockets are not allowed;
// otherwise both ways would use datagram sockets and the comparison means nothing.
//
// Usage: kpw58-bench-echo [COUNTS...]   (default 1 100 1000; at most 1000)
#include "icmp_echo.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <vector>

using kpw::EchoOutcome;
using kpw::IcmpEchoClient;

namespace {

constexpr int MaxEchoes = 1000;
// A round that takes longer has failed (every echo has its own limit of ReceiveTimeoutMs).
constexpr int RoundLimitMs = 30000;
// Rounds of each way: more for small counts, whose rounds are short and noisy.
constexpr int EchoesPerCount = 1000;
constexpr int MinRounds = 5;
constexpr int MaxRounds = 100;
// After each round, unmeasured: the shared socket reads what the other way's round left in it
// (it receives every ICMP packet of the host, the socket-per-echo rounds' too).
constexpr int SettleMsPerHundredEchoes = 10;

double processCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double wallUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Round {
    double cpuPerEchoUs = 0;
    double wallMs = 0;
    int replies = 0;
};

// One round: every client starts its echo, then the event loop runs until all have finished.
// False when the round ran into its limit; echoes that ended without their reply (a reply lost
// to a full receive buffer ends as a Timeout) are counted in round->replies.
bool runRound(std::vector<std::unique_ptr<IcmpEchoClient>>& clients, bool shared, Round* round) {
    int finished = 0;
    int replies = 0;
    QEventLoop loop;
    std::vector<QMetaObject::Connection> connections;
    for (auto& client : clients) {
        client->setShareRawSocketForTest(shared);
        connections.push_back(QObject::connect(client.get(), &IcmpEchoClient::echoFinished, &loop,
                                               [&](EchoOutcome outcome, const QString& error) {
                                                   if (outcome == EchoOutcome::Reply)
                                                       ++replies;
                                                   else if (!error.isEmpty())
                                                       std::fprintf(stderr, "echo failed: %s\n",
                                                                    qPrintable(error));
                                                   if (++finished == int(clients.size()))
                                                       loop.quit();
                                               }));
    }
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);

    const double wall0 = wallUs();
    const double cpu0 = processCpuUs();
    for (auto& client : clients)
        client->startEcho();
    limit.start(RoundLimitMs);
    if (finished < int(clients.size())) loop.exec();
    const double cpu1 = processCpuUs();
    const double wall1 = wallUs();

    for (auto& client : clients)
        client->abandon();
    for (const auto& c : connections)
        QObject::disconnect(c);
    QEventLoop settle;
    QTimer::singleShot(1 + int(clients.size()) * SettleMsPerHundredEchoes / 100, &settle,
                       &QEventLoop::quit);
    settle.exec();
    const double n = double(clients.size());
    *round = {(cpu1 - cpu0) / n, (wall1 - wall0) / 1000.0, replies};
    return finished == int(clients.size());
}

struct Result {
    int count = 0;
    int rounds = 0;
    double sharedCpuUs = 0, sharedWallMs = 0;
    double unsharedCpuUs = 0, unsharedWallMs = 0;
    int sharedFewestReplies = 0, unsharedFewestReplies = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const int count = std::atoi(argv[i]);
        if (count < 1 || count > MaxEchoes) {
            std::fprintf(stderr, "usage: %s [COUNTS...] (each 1 to %d)\n", argv[0], MaxEchoes);
            return 2;
        }
        counts.push_back(count);
    }
    if (counts.empty()) counts = {1, 100, 1000};
    // A socket per echo: 1000 of them at once, beyond the usual soft limit of open files.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // One echo first: opens the shared socket and shows which kind of socket this process gets.
    {
        IcmpEchoClient probe;
        probe.setHost(QStringLiteral("127.0.0.1"));
        QString error;
        if (probe.Ping(&error) != EchoOutcome::Reply) {
            std::fprintf(stderr, "no echo reply from 127.0.0.1: %s\n", qPrintable(error));
            return 1;
        }
        if (probe.lastSocketKind() != IcmpEchoClient::SocketKind::Raw) {
            std::fprintf(stderr, "this process gets datagram ICMP sockets, not raw ones: the "
                                 "shared raw socket is not used; run as root with "
                                 "net.ipv4.ping_group_range=\"1 0\"\n");
            return 1;
        }
    }

    std::vector<Result> results;
    for (const int count : counts) {
        std::vector<std::unique_ptr<IcmpEchoClient>> clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<IcmpEchoClient>());
            clients.back()->setHost(QStringLiteral("127.0.0.1"));
        }
        const int rounds = std::clamp(EchoesPerCount / count, MinRounds, MaxRounds);
        std::vector<double> cpu[2], wall[2];
        int fewest[2] = {count, count};
        for (int r = 0; r < rounds; ++r) {
            // The two ways take turns, the first alternating, so that a change of machine load
            // falls on both alike.
            for (int k = 0; k < 2; ++k) {
                const bool shared = (k + r) % 2 == 0;
                Round round;
                if (!runRound(clients, shared, &round)) {
                    std::fprintf(stderr, "%s round of %d echoes did not end in %d ms\n",
                                 shared ? "shared" : "unshared", count, RoundLimitMs);
                    return 1;
                }
                cpu[shared].push_back(round.cpuPerEchoUs);
                wall[shared].push_back(round.wallMs);
                fewest[shared] = std::min(fewest[shared], round.replies);
            }
        }
        results.push_back({count, rounds, median(cpu[1]), median(wall[1]), median(cpu[0]),
                           median(wall[0]), fewest[1], fewest[0]});
    }

    QFile loadFile(QStringLiteral("/proc/loadavg"));
    QByteArray load = "unknown";
    if (loadFile.open(QIODevice::ReadOnly))
        load = loadFile.readAll().split(' ').mid(0, 3).join(' ');
    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));

    std::printf("Echo rounds measured %s, load average %s, by `kpw58-bench-echo`: N simultaneous "
                "echoes to 127.0.0.1 through IcmpEchoClient, raw sockets, rounds of the two ways "
                "alternating; medians of the rounds; CPU is the process's "
                "(CLOCK_PROCESS_CPUTIME_ID, kernel time included) from the first "
                "startEcho to the last echoFinished, per echo.\n\n",
                date, load.constData());
    std::printf("| Echoes at once | rounds | shared: CPU per echo | round | fewest "
                "replies | socket per echo: CPU per echo | round | fewest replies "
                "|\n|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Result& r : results)
        std::printf("| %d | %d | %.1f us | %.2f ms | %d | %.1f us | %.2f ms | "
                    "%d |\n",
                    r.count, r.rounds, r.sharedCpuUs, r.sharedWallMs, r.sharedFewestReplies,
                    r.unsharedCpuUs, r.unsharedWallMs, r.unsharedFewestReplies);

    const Result& one = results.front();
    const Result& top = results.back();
    if (results.size() < 2 || one.count != 1) return 0;
    const double sharedGrowth = top.sharedCpuUs / one.sharedCpuUs;
    const double unsharedGrowth = top.unsharedCpuUs / one.unsharedCpuUs;
    const double sharedOverUnshared = top.sharedCpuUs / top.unsharedCpuUs;
    const auto met = [](bool ok) { return ok ? "met" : "NOT met"; };
    std::printf("\n| Echo measure | Ratio | Target | |\n|---|---:|---|---|\n");
    std::printf("| CPU per echo, shared socket, %d at once / 1 | %.2f | <= 1.5 (linear) | %s |\n",
                top.count, sharedGrowth, met(sharedGrowth <= 1.5));
    std::printf("| CPU per echo, socket per echo, %d at once / 1 | %.2f | grows with N "
                "(baseline) | - |\n",
                top.count, unsharedGrowth);
    std::printf("| CPU per echo at %d at once, shared / socket per echo | %.3f | < 1 | %s |\n",
                top.count, sharedOverUnshared, met(sharedOverUnshared < 1));
    const bool allReplied = std::all_of(results.begin(), results.end(), [](const Result& r) {
        return r.sharedFewestReplies == r.count && r.unsharedFewestReplies == r.count;
    });
    std::printf("| every echo of every round answered | %s | all | %s |\n",
                allReplied ? "yes" : "no", met(allReplied));
    return 0;
}
