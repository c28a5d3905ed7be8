#pragma once

#include "guard.h"
#include "history.h"
#include "icmp_echo.h"
#include "monitor_view.h"
#include "tcp_component.h"

#include <QObject>
#include <QTimer>

namespace kpw {

// Polling period unit, watchdog period and lamp time.
inline constexpr double MillisecondsPerMinute = 60000.0;
inline constexpr int WatchdogPeriodMs = 10000;
inline constexpr int LampLitMs = 1000;

// The controller link: connection control and status request, the receive handler,
// automatic polling, the ICMP watchdog and the activity lamp. It keeps no link state of its
// own: every decision asks the TCP component, and the decoded frame lives in the window's
// channel fields. Handlers raise AppError; the ones that the event loop runs (component
// callbacks, timers) are guarded here, the window guards its own clicks.
class Monitor : public QObject {
    Q_OBJECT
  public:
    Monitor(MonitorView& view, History& history, ErrorReport report, QObject* parent = nullptr);

    // Operator commands.
    void PolaczClick();
    void SprawdzClick();
    void CheckBox1Change();

    // Shared steps.
    void ConnectToController();
    void SendStatusRequest();
    void ShowConnectedLook();
    void ShowDisconnectedLook();

    // Component callbacks and timer ticks.
    void LTCPComponent1Connect();
    void LTCPComponent1Disconnect();
    void LTCPComponent1Error(const QString& message);
    void LTCPComponent1Receive();
    void Timer1Timer();
    void Timer2Timer();
    void IdIcmpClient1Reply(EchoOutcome outcome);
    void Timer3StartTimer();
    void Timer3Timer();

    // The receive handler's work on the bytes the component delivered: the program, the
    // benchmarks and the fuzzer all go through here. Raises AppError like any handler.
    void handleReceived(const QByteArray& data);

    // Starts the lamp timer; a timer already running is left alone.
    void startTimer3();

    // The request bytes for a serial number: STX, the text's UTF-8 bytes, ETX, cut to 255.
    static QByteArray statusRequest(const QString& serial);

    // What the link, polling, the watchdog and the lamp are doing now, asked of the component
    // and the timers themselves.
    bool isConnected() const { return LTCPComponent1.Connected(); }
    TcpClientComponent::State linkState() const { return LTCPComponent1.state(); }
    // The host of the latest connection attempt, as typed.
    QString linkHost() const { return LTCPComponent1.Host; }
    bool isPolling() const { return Timer1.isActive(); }
    int pollingInterval() const { return Timer1.interval(); }
    bool isWatchdogRunning() const { return Timer2.isActive(); }
    bool isLampTimerRunning() const { return Timer3.isActive(); }
    bool isEchoPending() const { return IdIcmpClient1.pending(); }

    // Shorter periods for tests; the program never calls this. A running timer starts over
    // with its new period.
    void setPeriodsForTesting(double msPerMinute, int watchdogMs, int lampMs);
    // Shorter time limits of the connection attempt, the orderly close and the echo for tests;
    // the program never calls these.
    void setTimeLimitsForTest(int connectMs, int closeMs);
    void setEchoTimeoutForTest(int ms);

  Q_SIGNALS:
    // The component's callbacks, each passed on once its handler here has run: for whoever
    // must follow the link (the start-up's "--polacz", tests, benchmarks) without the component.
    void linkConnected();
    void linkError(const QString& message);
    void linkDisconnected();
    void dataReceived();

  private:
    void linkLoss(const QString& text);

    // The designed components, children of the monitor under their own names.
    TcpClientComponent LTCPComponent1{this};
    IcmpEchoClient IdIcmpClient1{this};
    QTimer Timer1{this}; // polling
    QTimer Timer2{this}; // watchdog
    QTimer Timer3{this}; // lamp

    MonitorView& view_;
    History& history_;
    ErrorReport report_;
    double msPerMinute_ = MillisecondsPerMinute;
    // A link loss stopped the watchdog; the next answer that shows the connected look again
    // starts it again, where the echo has been answered on this connection.
    bool watchdogStoppedByLoss_ = false;
    // An echo has been answered since the latest connection attempt or connect callback.
    bool echoAnswered_ = false;
};

} // namespace kpw
