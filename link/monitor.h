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
    void HandleReceived(const QByteArray& data);

    // Starts the lamp timer; a timer already running is left alone.
    void StartTimer3();

    // The request bytes for a serial number: STX, the text's UTF-8 bytes, ETX, cut to 255.
    static QByteArray StatusRequest(const QString& serial);

    TcpClientComponent LTCPComponent1;
    IcmpEchoClient IdIcmpClient1;
    QTimer Timer1; // polling
    QTimer Timer2; // watchdog
    QTimer Timer3; // lamp

    // Shorter periods for tests; the program never calls this.
    void setPeriodsForTesting(double msPerMinute, int watchdogMs, int lampMs);

  private:
    void LinkLoss(const QString& text);

    MonitorView& view_;
    History& history_;
    ErrorReport report_;
    double msPerMinute_ = MillisecondsPerMinute;
    // A link loss stopped the watchdog; the next answer that shows the connected look again
    // starts it again.
    bool watchdogStoppedByLoss_ = false;
};

} // namespace kpw
