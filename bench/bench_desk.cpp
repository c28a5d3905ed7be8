// SPDX-License-Identifier: GPL-3.0-or-later
// The alarm desk's cost: one accepted frame through the service's path (the session's receive
// handler with its history records, the controller's metrics snapshot) with 1000 controllers,
// without the desk and with it, both for steady readings and for the drifting simulator's
// frames (their temperatures swing across the thresholds, so alarms change state and each
// change is a synchronised transaction, as in kpw58d against kpw58-sim --drift); and
// GET /api/alarms and /api/controllers for 1000 controllers, each with its reading and one
// listed alarm. Prints the ratios against their targets.
// Run in a scratch directory: the history files and the desk's database are written there.
#include "alarm_desk.h"
#include "controller_feed.h"
#include "desk_api.h"
#include "desk_glue.h"
#include "session.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace kpw;

namespace {

constexpr int Controllers = 1000;
constexpr double FrameRatioTarget = 1.2;
constexpr double ApiTargetMs = 50;

// A frame of normal operation, and one with K1 over its threshold.
const QByteArray QuietFrame = "KPW58:030031032033034020021022023024555550250260270280"
                              "29WL WL WL WYLWL #";
const QByteArray AlarmFrame = "KPW58:030031032033034020021022023024555550450260270280"
                              "29WL WL WL WYLWL #";

[[noreturn]] void abortOnReport(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::abort();
}

QString controllerName(int i) {
    return QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0'));
}

QList<DeskControllerConfig> configs() {
    QList<DeskControllerConfig> out;
    for (int i = 0; i < Controllers; ++i) {
        DeskControllerConfig c;
        c.name = controllerName(i);
        c.labels = {{QStringLiteral("budynek"), QStringLiteral("B%1").arg(i % 4)}};
        out.append(c);
    }
    return out;
}

// The service's frame path for 1000 controllers: one session decodes and records, and each
// frame goes, in turn, to the next controller's metrics (and desk, when there is one).
struct FrameRig {
    MetricsRegistry registry;
    std::vector<std::unique_ptr<ControllerFeed>> feeds;
    DeskDatabase db;
    std::unique_ptr<AlarmDesk> desk;
    std::unique_ptr<UserStore> users;
    WebSessions sessions{&QDateTime::currentDateTimeUtc, 60};
    LoginThrottle throttle{&QDateTime::currentDateTimeUtc};
    std::unique_ptr<DeskApi> api; // follows the desk's changes, as in the service
    std::unique_ptr<Session> session;
    int next = 0;
    qint64 transitions = 0; // alarm state changes, each one transaction

    // The status request empties the framing buffer; the answer follows.
    void answer(const QByteArray& frame) {
        session->setReceivedTextForTest({});
        session->handleReceived(frame);
    }

    explicit FrameRig(bool withDesk, const char* dir) {
        const QString folder = QDir::current().absoluteFilePath(QString::fromLatin1(dir));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (int i = 0; i < Controllers; ++i)
            feeds.push_back(std::make_unique<ControllerFeed>(registry, controllerName(i), 60, 0));
        if (withDesk) {
            db.open(folder + QStringLiteral("/desk.sqlite"));
            desk = std::make_unique<AlarmDesk>(db);
            desk->configure(configs());
            users = std::make_unique<UserStore>(db, desk->audit());
            api = std::make_unique<DeskApi>(*desk, *users, sessions, throttle, DeskApiOptions{});
            QObject::connect(desk.get(), &AlarmDesk::alarmChanged, desk.get(),
                             [this] { ++transitions; });
        }
        SessionSettings settings;
        settings.dataFolder = folder;
        session = std::make_unique<Session>(settings, &abortOnReport);
        session->openHistory();
        QObject::connect(session.get(), &Session::frameAccepted, session.get(),
                         [this](const AcceptedFrame& frame) {
                             const int i = next++ % Controllers;
                             feeds[size_t(i)]->frameAccepted(frame.fields, frame.verdict, 1);
                             if (desk) desk->frameAccepted(controllerName(i), deskReading(frame));
                         });
    }
};

enum class Readings { Steady, Drifting };

void framePath(benchmark::State& state, bool withDesk, Readings readings) {
    FrameRig rig(withDesk, withDesk ? "desk-with" : "desk-without");
    // Steady: every tenth controller stays over its threshold, so its alarm stays listed and
    // no frame changes an alarm's state. Drifting: the frames of one drifting simulator that
    // answers every controller in turn, as the console's benchmark runs the service.
    ControllerSimulator simulator;
    auto frameOfNext = [&] {
        if (readings == Readings::Steady)
            return rig.next % Controllers % 10 ? QuietFrame : AlarmFrame;
        const QByteArray frame = simulator.statusFrame();
        simulator.driftStep();
        return frame;
    };
    for (int i = 0; i < Controllers; ++i)
        rig.answer(frameOfNext());
    const qint64 transitionsBefore = rig.transitions;
    int n = 0;
    for (auto _ : state) {
        rig.answer(frameOfNext());
        ++n;
    }
    if (rig.next != Controllers + n) abortOnReport(QStringLiteral("frames not accepted"));
    state.counters["transitions_per_frame"] = double(rig.transitions - transitionsBefore) / n;
}

// A desk of 1000 controllers with readings and an alarm each, and a console session.
struct ApiRig {
    DeskDatabase db;
    std::unique_ptr<AlarmDesk> desk;
    std::unique_ptr<UserStore> users;
    WebSessions sessions{&QDateTime::currentDateTimeUtc, 60};
    LoginThrottle throttle{&QDateTime::currentDateTimeUtc};
    std::unique_ptr<DeskApi> api;
    QByteArray cookie;

    ApiRig() {
        const QString folder = QDir::current().absoluteFilePath(QStringLiteral("desk-api"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        db.open(folder + QStringLiteral("/desk.sqlite"));
        desk = std::make_unique<AlarmDesk>(db);
        desk->configure(configs());
        users = std::make_unique<UserStore>(db, desk->audit());
        api = std::make_unique<DeskApi>(*desk, *users, sessions, throttle, DeskApiOptions{});
        SessionSettings settings;
        settings.dataFolder = folder;
        Session session(settings, &abortOnReport);
        session.openHistory();
        int i = 0;
        QObject::connect(&session, &Session::frameAccepted, &session,
                         [&](const AcceptedFrame& frame) {
                             desk->frameAccepted(controllerName(i++), deskReading(frame));
                         });
        for (int k = 0; k < Controllers; ++k) {
            session.setReceivedTextForTest({});
            session.handleReceived(AlarmFrame);
        }
        if (desk->alarms().size() != Controllers) abortOnReport(QStringLiteral("alarms missing"));
        cookie =
            "kpw58_sesja=" + sessions.create(QStringLiteral("ola"), Role::Viewer).token.toLatin1();
    }
};

ApiRig& apiRig() {
    static ApiRig rig;
    return rig;
}

void apiGet(benchmark::State& state, const char* path) {
    ApiRig& rig = apiRig();
    HttpRequest r;
    r.method = "GET";
    r.path = QString::fromLatin1(path);
    r.peer = QHostAddress::LocalHost;
    r.headers.append({QByteArrayLiteral("Cookie"), rig.cookie});
    qsizetype bytes = 0;
    for (auto _ : state) {
        const HttpResponse answer = rig.api->handle(r);
        if (answer.status != 200) abortOnReport(QStringLiteral("status %1").arg(answer.status));
        bytes = answer.body.size();
        benchmark::DoNotOptimize(answer.body.data());
    }
    state.counters["bytes"] = double(bytes);
}

BENCHMARK_CAPTURE(framePath, without_desk, false, Readings::Steady)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(framePath, with_desk, true, Readings::Steady)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(framePath, without_desk_drifting, false, Readings::Drifting)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(framePath, with_desk_drifting, true, Readings::Drifting)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(apiGet, alarms_1000, "/api/alarms")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(apiGet, controllers_1000, "/api/controllers")->Unit(benchmark::kMillisecond);

// Keeps each run's real time per iteration (ns) by name, for the ratios.
class RatioReporter final : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        // The median of repeated runs when there are repetitions, else the single run.
        for (const Run& r : runs)
            if (!r.error_occurred &&
                (r.run_type == Run::RT_Iteration ? !ns.count(r.run_name.str())
                                                 : r.aggregate_name == "median"))
                ns[r.run_name.str()] =
                    r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond   ? 1e6
                                               : r.time_unit == benchmark::kMicrosecond ? 1e3
                                                                                        : 1.0);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double without = reporter.ns["framePath/without_desk"];
    const double with = reporter.ns["framePath/with_desk"];
    const double withoutDrifting = reporter.ns["framePath/without_desk_drifting"];
    const double withDrifting = reporter.ns["framePath/with_desk_drifting"];
    const double alarms = reporter.ns["apiGet/alarms_1000"] / 1e6;
    const double controllers = reporter.ns["apiGet/controllers_1000"] / 1e6;
    if (without > 0 && with > 0)
        std::printf(
            "| frame path with the desk / without, 1000 controllers | %.3f | <= %.1f | %s |\n",
            with / without, FrameRatioTarget,
            with / without <= FrameRatioTarget ? "met" : "NOT met");
    if (withoutDrifting > 0 && withDrifting > 0)
        std::printf("| frame path with the desk / without, 1000 controllers, drifting readings | "
                    "%.3f | <= %.1f | %s |\n",
                    withDrifting / withoutDrifting, FrameRatioTarget,
                    withDrifting / withoutDrifting <= FrameRatioTarget ? "met" : "NOT met");
    if (alarms > 0)
        std::printf(
            "| GET /api/alarms, 1000 controllers and alarms | %.2f ms | <= %.0f ms | %s |\n",
            alarms, ApiTargetMs, alarms <= ApiTargetMs ? "met" : "NOT met");
    if (controllers > 0)
        std::printf("| GET /api/controllers, 1000 controllers | %.2f ms | <= %.0f ms | %s |\n",
                    controllers, ApiTargetMs, controllers <= ApiTargetMs ? "met" : "NOT met");
    return 0;
}
