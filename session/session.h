#pragma once

// One controller session: everything the program knows about one KPW58, without a window.
//
// A Session owns the TCP component, the framing buffer (the text received since the latest
// status request), the polling, watchdog and lamp timers, the ICMP echo, the two history files
// and the decoded state of one controller. It takes its settings as a value (SessionSettings)
// and tells what happens through Qt signals, so any number of listeners may follow it: the
// main window renders it, notify/ derives desktop notifications from it, a service without a
// display counts and logs it.
//
// Events (signals):
//   connected()                     the connect callback has run (connected look, watchdog on)
//   disconnected()                  the disconnect callback has run (disconnected look, fields
//                                   emptied)
//   linkLost(LinkLossKind)          the watchdog found the controller silent (Timeout, "#1#")
//                                   or the echo failing (EchoError, "#2#"); the line is written
//   connectionFailed(bool logged)   an attempt failed; logged: under polling, with the line
//                                   "Nie można nawiązać połączenia #1#" (otherwise the operator
//                                   is told with the box "... #2#", see messageForOperator)
//   frameAccepted(AcceptedFrame)    a whole 72-character status frame: its text, the thirty
//                                   fields after the presentation rules, the alarms' verdict,
//                                   the clock reading
//   alarmRaised(AlarmKind, channel, message)  one alarm of an accepted frame (channel 0 = K1)
//   error(message)                  a handler's error that went to the error report
//   historyWriteFailed(message)     a line or record could not be written (also an error)
// For a view: lookChanged, receivedChanged, fieldsChanged, lampChanged, pollingChanged,
// alarmLineWritten and messageForOperator.
//
// Queries: state() (link up, look, polling, watchdog, lamp), fields() (the thirty
// fields now; lastFrame() the latest accepted frame), settings().
//
// Headless use: construct with the settings, call openHistory() once, then start(true) to
// connect and, once connected, poll every settings.pollMinutes minutes; while the link is down
// polling reconnects at each tick, exactly as the window with "Sprawdzaj co" ticked.
//
// The designed handlers keep their names and order (PolaczClick, SprawdzClick,
// CheckBox1Change, the component callbacks and timer ticks). Handlers raise AppError; the ones
// that the event loop runs (component callbacks, timers) are guarded here with the report
// given at construction; a caller guards its own calls.

#include "alarms.h"
#include "field.h"
#include "guard.h"
#include "history.h"
#include "icmp_echo.h"
#include "tcp_component.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace kpw {

// Polling period unit, watchdog period and lamp time.
inline constexpr double MillisecondsPerMinute = 60000.0;
inline constexpr int WatchdogPeriodMs = 10000;
inline constexpr int LampLitMs = 1000;
// The framing buffer holds at most as much as the window's Ramka shows.
inline constexpr int MaxReceivedText = 32767;

// What one session is told to watch. Texts as the operator types them: the port and the period
// are checked when they are used, as the window's handlers do.
struct SessionSettings {
    QString address;                           // EDIT_IP: address or host name
    QString port;                              // Edit_Port
    QString serial;                            // Edit_SN
    QString pollMinutes = QStringLiteral("1"); // czas: the polling period in minutes
    bool polling = false;                      // CheckBox1: polling ticked
    QString dataFolder; // the history files' folder; empty: the working directory
};

// The connection indicator and the connect button's caption.
struct LinkLook {
    bool connected = false;
    QString connectCaption;
    Color statusColor;
    QString statusCaption;
};
LinkLook connectedLook();
LinkLook disconnectedLook();

enum class LinkLossKind {
    Timeout,  // no echo answer in time: "Utracono połączenie #1#"
    EchoError // the echo could not be sent or failed: "Utracono połączenie #2#"
};
QString linkLossText(LinkLossKind kind);
// The alarm-log line of a failed connection attempt under polling.
QString connectionFailedText();

// One accepted status frame.
struct AcceptedFrame {
    QString text;         // the 72 characters
    ChannelFields fields; // the thirty fields after the presentation rules and alarm tests
    FrameVerdict verdict; // what the alarm tests decided
    ClockReading clock;   // the reading taken when its bytes arrived
};

// What a session is doing now.
struct SessionState {
    bool linkUp = false;        // the TCP component reports a connection
    bool connectedLook = false; // the indicator shows "Połączono"
    bool polling = false;
    bool watchdog = false;
    bool lampLit = false;
};

class Session : public QObject {
    Q_OBJECT
  public:
    Session(SessionSettings settings, ErrorReport report, QObject* parent = nullptr,
            History::Clock clock = &QDateTime::currentDateTime);

    // Creates the history files where they are missing (raises HistoryError).
    void openHistory();
    // "Połącz", and with thenPoll the polling box ticked on the connection this makes (never
    // on a later one). Guarded: its errors go to the report.
    void start(bool thenPoll);

    // Settings; the window passes each edit as it changes. A change of the tick runs
    // CheckBox1Change, as an operator's click does; setSettings takes a whole value and runs
    // no handler.
    const SessionSettings& settings() const { return settings_; }
    void setSettings(const SessionSettings& settings);
    void setAddress(const QString& address) { settings_.address = address; }
    void setPort(const QString& port) { settings_.port = port; }
    void setSerial(const QString& serial) { settings_.serial = serial; }
    void setPollMinutes(const QString& minutes) { settings_.pollMinutes = minutes; }
    void setPolling(bool ticked);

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
    void startLampTimer();

    // The request bytes for a serial number: STX, the text's UTF-8 bytes, ETX, cut to 255.
    static QByteArray statusRequest(const QString& serial);

    // The state now.
    SessionState state() const;
    const LinkLook& look() const { return look_; }
    // The thirty fields now (empty after a disconnect or a link loss).
    const ChannelFields& fields() const { return fields_; }
    // The latest accepted frame, whatever happened to the fields since.
    const AcceptedFrame& lastFrame() const { return lastFrame_; }
    // The text received since the latest status request (what Ramka shows).
    const QString& receivedText() const { return received_; }
    History& history() { return history_; }

    // What the link, polling, the watchdog and the lamp are doing now, asked of the component
    // and the timers themselves.
    bool isConnected() const { return tcp_.Connected(); }
    TcpClientComponent::State linkState() const { return tcp_.state(); }
    // The host of the latest connection attempt, as typed.
    QString linkHost() const { return tcp_.Host; }
    bool isPolling() const { return pollTimer_.isActive(); }
    int pollingInterval() const { return pollTimer_.interval(); }
    bool isWatchdogRunning() const { return watchdogTimer_.isActive(); }
    bool isLampTimerRunning() const { return lampTimer_.isActive(); }
    bool isEchoPending() const { return echo_.pending(); }

    // The length of one polling "minute", the watchdog's period and the lamp's time. The
    // window keeps the designed ones; the service's --okres-ms shortens the minute, and tests
    // shorten all three. A running timer starts over with its new period.
    void setPeriods(double msPerMinute, int watchdogMs, int lampMs);

    // For tests that must plant a field value or text the controller did not send.
    ChannelFields& fieldsForTest() { return fields_; }
    // The framing buffer set as if received (empty: as a status request leaves it).
    void setReceivedTextForTest(const QString& text) {
        received_ = text;
        Q_EMIT receivedChanged();
    }
    // For a program without a window (the service); the window never calls these.
    // A connection attempt outside polling's tick: its failure is counted and told
    // (connectionFailed(false)), but writes no line and shows no box; polling's own attempts
    // write theirs as designed.
    void reconnectNow();
    // Ends the connection at once (a reset), with the disconnect callback; nothing is written.
    void dropConnection() { tcp_.Disconnect(true); }
    // The time limit of each connection attempt, in place of ConnectTimeoutMs.
    void setConnectTimeLimit(int ms);
    // Without a lamp to show, no lamp timer runs (lampChanged never comes).
    void setLampShown(bool shown) { lampShown_ = shown; }

    // Shorter time limits of the connection attempt, the orderly close and the echo for tests;
    // the program never calls these.
    void setTimeLimitsForTest(int connectMs, int closeMs);
    void setEchoTimeoutForTest(int ms);

  Q_SIGNALS:
    void connected();
    void disconnected();
    void linkLost(kpw::LinkLossKind kind);
    void connectionFailed(bool logged);
    void frameAccepted(const kpw::AcceptedFrame& frame);
    void alarmRaised(kpw::AlarmKind kind, int channel, const QString& message);
    void error(const QString& message);
    void historyWriteFailed(const QString& message);

    // The component's callbacks, each passed on once its handler here has run; bytes: how many
    // the receive callback took.
    void linkError(const QString& message);
    void dataReceived(qsizetype bytes);

    // For a view.
    void lookChanged();
    void receivedChanged();
    void fieldsChanged();
    void lampChanged(bool lit);
    void pollingChanged(bool ticked);
    void alarmLineWritten();
    void messageForOperator(const QString& text);
    // A status request is about to go out; the text received since the previous one is still
    // there (receivedText()).
    void statusRequested();

  private:
    void loseLink(LinkLossKind kind);
    void acceptFrame(const QString& frame, const FrameVerdict& verdict);
    void appendAlarmLine(const QString& message);
    void showLook(const LinkLook& look);
    void resetFields();

    // The designed components, children of the session, each with its designed objectName
    // (LTCPComponent1, IdIcmpClient1, Timer1, Timer2, Timer3) for the tests that reach them.
    TcpClientComponent tcp_{this};
    IcmpEchoClient echo_{this};
    QTimer pollTimer_{this};
    QTimer watchdogTimer_{this};
    QTimer lampTimer_{this};

    SessionSettings settings_;
    ErrorReport report_;
    History history_;
    ChannelFields fields_;
    AcceptedFrame lastFrame_;
    QString received_;
    LinkLook look_;
    double msPerMinute_ = MillisecondsPerMinute;
    qsizetype lastReceiveBytes_ = 0; // of the latest receive callback
    // A link loss stopped the watchdog; the next answer that shows the connected look again
    // starts it again, where the echo has been answered on this connection.
    bool watchdogStoppedByLoss_ = false;
    // An echo has been answered since the latest connection attempt or connect callback.
    bool echoAnswered_ = false;
    // The attempt under way came from reconnectNow().
    bool quietAttempt_ = false;
    bool lampShown_ = true;
};

} // namespace kpw
