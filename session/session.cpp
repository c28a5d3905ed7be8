#include "session.h"

#include "convert.h"
#include "decode.h"
#include "process.h"

#include <utility>

namespace kpw {

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr int MaxRequestBytes = 255;

} // namespace

LinkLook connectedLook() {
    return {true, QStringLiteral("Rozłącz"), clGreen, QStringLiteral("Połączono")};
}

LinkLook disconnectedLook() {
    return {false, QStringLiteral("Połącz"), clRed, QStringLiteral("Rozłączono")};
}

QString linkLossText(LinkLossKind kind) {
    return kind == LinkLossKind::Timeout ? QStringLiteral("Utracono połączenie #1#")
                                         : QStringLiteral("Utracono połączenie #2#");
}

QString connectionFailedText() {
    return QStringLiteral("Nie można nawiązać połączenia #1#");
}

Session::Session(SessionSettings settings, ErrorReport report, QObject* parent,
                 History::Clock clock)
    : QObject(parent), settings_(std::move(settings)),
      report_([this, report = std::move(report)](const QString& message) {
          Q_EMIT error(message);
          if (report) report(message);
      }),
      history_(std::move(clock)), look_(disconnectedLook()) {
    history_.setDirectory(settings_.dataFolder);
    history_.onAlarmLine = [this] { Q_EMIT alarmLineWritten(); };
    tcp_.setObjectName(QStringLiteral("LTCPComponent1"));
    echo_.setObjectName(QStringLiteral("IdIcmpClient1"));
    pollTimer_.setObjectName(QStringLiteral("Timer1"));
    watchdogTimer_.setObjectName(QStringLiteral("Timer2"));
    lampTimer_.setObjectName(QStringLiteral("Timer3"));
    pollTimer_.setInterval(int(MillisecondsPerMinute));
    watchdogTimer_.setInterval(WatchdogPeriodMs);
    lampTimer_.setInterval(LampLitMs);

    connectGuarded(&tcp_, &TcpClientComponent::connected, this, report_,
                   [this] { LTCPComponent1Connect(); });
    connectGuarded(&tcp_, &TcpClientComponent::disconnected, this, report_,
                   [this] { LTCPComponent1Disconnect(); });
    connectGuarded(&tcp_, &TcpClientComponent::error, this, report_,
                   [this](const QString& message) { LTCPComponent1Error(message); });
    connectGuarded(&tcp_, &TcpClientComponent::received, this, report_,
                   [this] { LTCPComponent1Receive(); });
    connectGuarded(&pollTimer_, &QTimer::timeout, this, report_, [this] { Timer1Timer(); });
    connectGuarded(&watchdogTimer_, &QTimer::timeout, this, report_, [this] { Timer2Timer(); });
    connectGuarded(&echo_, &IcmpEchoClient::echoFinished, this, report_,
                   [this](EchoOutcome outcome) { IdIcmpClient1Reply(outcome); });
    connectGuarded(&lampTimer_, &QTimer::timeout, this, report_, [this] { Timer3Timer(); });

    // Wired after the handlers, so each comes once its handler has run.
    connect(&tcp_, &TcpClientComponent::error, this, &Session::linkError);
    connect(&tcp_, &TcpClientComponent::received, this,
            [this] { Q_EMIT dataReceived(lastReceiveBytes_); });
}

void Session::openHistory() {
    history_.FormCreate();
}

void Session::start(bool thenPoll) {
    if (thenPoll) {
        auto* waiter = new QObject(this);
        auto done = [this, waiter] {
            disconnect(this, nullptr, waiter, nullptr);
            waiter->deleteLater();
        };
        connect(this, &Session::connected, waiter, [this, done] {
            done();
            runGuarded(report_, [this] { setPolling(true); });
        });
        connect(this, &Session::linkError, waiter, done);
    }
    runGuarded(report_, [this] { PolaczClick(); });
}

void Session::setSettings(const SessionSettings& settings) {
    const bool pollingChanges = settings.polling != settings_.polling;
    settings_ = settings;
    history_.setDirectory(settings_.dataFolder);
    if (pollingChanges) Q_EMIT pollingChanged(settings_.polling);
}

// The tick or untick of the polling box, by the operator or by a handler; the box's change
// handler follows it, as the window's box runs it for every change.
void Session::setPolling(bool ticked) {
    if (ticked == settings_.polling) return;
    settings_.polling = ticked;
    Q_EMIT pollingChanged(ticked);
    CheckBox1Change();
}

SessionState Session::state() const {
    SessionState s;
    s.linkUp = isConnected();
    s.connectedLook = look_.connected;
    s.polling = isPolling();
    s.watchdog = isWatchdogRunning();
    s.lampLit = isLampTimerRunning();
    return s;
}

void Session::showLook(const LinkLook& look) {
    look_ = look;
    Q_EMIT lookChanged();
}

void Session::resetFields() {
    ResetChannelDisplay(fields_);
    Q_EMIT fieldsChanged();
}

// A line of the alarm log; a failure is told to listeners before it goes on to the report.
void Session::appendAlarmLine(const QString& message) {
    try {
        history_.AppendAlarmLog(message);
    } catch (const HistoryError& e) {
        Q_EMIT historyWriteFailed(e.message());
        throw;
    }
}

void Session::setPeriods(double msPerMinute, int watchdogMs, int lampMs) {
    msPerMinute_ = msPerMinute;
    watchdogTimer_.setInterval(watchdogMs);
    lampTimer_.setInterval(lampMs);
}

void Session::setTimeLimitsForTest(int connectMs, int closeMs) {
    tcp_.setTimeLimitsForTest(connectMs, closeMs);
}

void Session::setConnectTimeLimit(int ms) {
    tcp_.setConnectTimeLimit(ms);
}

void Session::reconnectNow() {
    ConnectToController();
    quietAttempt_ = true;
}

void Session::setEchoTimeoutForTest(int ms) {
    echo_.setReceiveTimeoutForTest(ms);
}

void Session::ShowConnectedLook() {
    showLook(connectedLook());
}

void Session::ShowDisconnectedLook() {
    showLook(disconnectedLook());
}

void Session::ConnectToController() {
    tcp_.Host = settings_.address;
    const QString portText = settings_.port;
    const int port = StrToInt(portText);
    // A port outside 0..65535 is refused rather than wrapped to some other port.
    if (port < 0 || port > 65535)
        throw ConversionError(
            QStringLiteral("\"%1\" is not a valid port number (0 to 65535)").arg(portText));
    tcp_.Port = quint16(port);
    // A new connection learns afresh whether the echo gets through on its path.
    echoAnswered_ = false;
    quietAttempt_ = false;
    tcp_.Connect();
}

void Session::PolaczClick() {
    if (tcp_.Connected()) {
        tcp_.Disconnect(false);
        setPolling(false);
        pollTimer_.stop();
        // The operator closed the link on purpose: no later "lost link" line for it.
        watchdogTimer_.stop();
        watchdogStoppedByLoss_ = false;
        return;
    }
    ConnectToController();
}

QByteArray Session::statusRequest(const QString& serial) {
    QByteArray request;
    request.reserve(MaxRequestBytes + 1);
    request.append(STX);
    request.append(serial.toUtf8().left(MaxRequestBytes));
    request.append(ETX);
    return request.left(MaxRequestBytes);
}

void Session::SendStatusRequest() {
    Q_EMIT statusRequested();
    received_.clear();
    Q_EMIT receivedChanged();
    tcp_.SendMessage(statusRequest(settings_.serial));
}

void Session::SprawdzClick() {
    if (tcp_.Connected())
        SendStatusRequest();
    else
        Q_EMIT messageForOperator(QStringLiteral("Błąd! Nie można nawiązać połączenia!"));
}

void Session::LTCPComponent1Connect() {
    quietAttempt_ = false;
    ShowConnectedLook();
    watchdogStoppedByLoss_ = false;
    echoAnswered_ = false;
    if (!watchdogTimer_.isActive()) watchdogTimer_.start();
    Q_EMIT connected();
}

void Session::LTCPComponent1Disconnect() {
    ShowDisconnectedLook();
    resetFields();
    Q_EMIT disconnected();
}

void Session::LTCPComponent1Error(const QString&) {
    if (std::exchange(quietAttempt_, false)) {
        Q_EMIT connectionFailed(false);
        return;
    }
    if (settings_.polling) {
        Q_EMIT connectionFailed(true);
        appendAlarmLine(connectionFailedText());
        tcp_.Disconnect(false);
        return;
    }
    Q_EMIT connectionFailed(false);
    Q_EMIT messageForOperator(QStringLiteral("Nie można nawiązać połączenia #2#"));
}

void Session::LTCPComponent1Receive() {
    const QByteArray data = tcp_.GetMessage();
    lastReceiveBytes_ = data.size();
    handleReceived(data);
}

void Session::handleReceived(const QByteArray& data) {
    history_.takeClockReading();
    startLampTimer();
    // The controller speaks single-byte characters: one byte is one character. The buffer
    // holds what Ramka can show; beyond that the received text is cut.
    if (!data.isEmpty() && received_.size() < MaxReceivedText) {
        received_ += QString::fromLatin1(data);
        received_.truncate(MaxReceivedText);
        Q_EMIT receivedChanged();
    }
    const QString frame = frameText(received_);
    ShowConnectedLook();
    // The connected look is back after a link loss. Where an echo has been answered on this
    // connection the echo works on this path and the loss was real: watch the link again, so
    // that the next loss is reported like the first. Where none has been (a path that drops
    // ICMP but carries TCP), the watchdog stays off until the next connect callback, or every
    // answer would bring another lost-link line and empty fields 15 s later.
    if (watchdogStoppedByLoss_ && echoAnswered_) {
        watchdogStoppedByLoss_ = false;
        watchdogTimer_.start();
    }
    // The call that announces the controller's close brings nothing new: the frame in the
    // buffer has been handled already and is not decoded a second time.
    if (data.isEmpty() || !isStatusFrame(frame)) return;
    // Shown however the frame ends: a frame that raises leaves the fields as far as it got.
    const struct Shown {
        Session& session;
        ~Shown() { Q_EMIT session.fieldsChanged(); }
    } shown{*this};
    FrameVerdict verdict;
    try {
        processStatusFrame(
            frame, fields_, verdict,
            [this](const Alarm& alarm) {
                Q_EMIT alarmRaised(alarm.kind, alarm.channel, alarm.message);
                history_.AppendAlarmLog(alarm.message);
            },
            [this] { history_.AppendTemperatureRecord(fields_); });
    } catch (const HistoryError& e) {
        acceptFrame(frame, verdict);
        Q_EMIT historyWriteFailed(e.message());
        throw;
    }
    acceptFrame(frame, verdict);
}

void Session::acceptFrame(const QString& frame, const FrameVerdict& verdict) {
    lastFrame_.text = frame;
    lastFrame_.fields = fields_;
    lastFrame_.verdict = verdict;
    lastFrame_.clock = history_.reading();
    Q_EMIT frameAccepted(lastFrame_);
}

void Session::CheckBox1Change() {
    // The tick always shows whether polling runs: clearing it stops polling, ticking it
    // starts polling while connected and is undone while not.
    if (!settings_.polling) {
        pollTimer_.stop();
        return;
    }
    if (!tcp_.Connected()) {
        setPolling(false);
        return;
    }
    if (pollTimer_.isActive()) return;
    int interval = 0;
    try {
        interval = StrToInt(FloatToStr(StrToFloat(settings_.pollMinutes) * msPerMinute_));
        if (interval <= 0)
            throw ConversionError(QStringLiteral("\"%1\" is an invalid integer").arg(interval));
    } catch (const ConversionError&) {
        setPolling(false);
        throw;
    }
    pollTimer_.setInterval(interval);
    pollTimer_.start();
}

void Session::Timer1Timer() {
    if (tcp_.Connected()) {
        SendStatusRequest();
        return;
    }
    // An attempt still pending fails with its own line before the new one replaces it.
    tcp_.failPendingAttempt();
    ConnectToController();
}

// Starts the echo and returns: its outcome comes later as IdIcmpClient1Reply, so the window
// keeps working while it waits. A tick while an echo still waits starts none.
void Session::Timer2Timer() {
    if (echo_.pending()) return;
    echo_.setHost(settings_.address);
    echo_.startEcho();
}

void Session::IdIcmpClient1Reply(EchoOutcome outcome) {
    if (outcome == EchoOutcome::Reply) echoAnswered_ = true;
    // A watchdog stopped while its echo waited ("Rozłącz") reports nothing for that echo.
    if (!watchdogTimer_.isActive()) return;
    switch (outcome) {
    case EchoOutcome::Reply:
    case EchoOutcome::OtherIcmp:
        return;
    case EchoOutcome::Timeout:
        loseLink(LinkLossKind::Timeout);
        return;
    case EchoOutcome::Error:
        loseLink(LinkLossKind::EchoError);
        return;
    }
}

// The lost link: the watchdog stops, the disconnected look, the fields emptied, the line. The
// watchdog turns every error of its own into a lost link: steps of a silent echo that fail
// are taken again as those of a failing echo ("#2#"). Listeners hear of the loss even when its
// line cannot be written.
void Session::loseLink(LinkLossKind kind) {
    const auto steps = [this](LinkLossKind k) {
        watchdogTimer_.stop();
        watchdogStoppedByLoss_ = true;
        ShowDisconnectedLook();
        resetFields();
        appendAlarmLine(linkLossText(k));
    };
    if (kind == LinkLossKind::Timeout) {
        bool done = false;
        try {
            steps(kind);
            done = true;
        } catch (const std::exception&) {
            kind = LinkLossKind::EchoError;
        }
        if (done) {
            Q_EMIT linkLost(kind);
            return;
        }
    }
    try {
        steps(kind);
    } catch (...) {
        Q_EMIT linkLost(kind);
        throw;
    }
    Q_EMIT linkLost(kind);
}

void Session::startLampTimer() {
    if (!lampShown_ || lampTimer_.isActive()) return;
    lampTimer_.start();
    Timer3StartTimer();
}

void Session::Timer3StartTimer() {
    Q_EMIT lampChanged(true);
}

void Session::Timer3Timer() {
    Q_EMIT lampChanged(false);
    lampTimer_.stop();
}

} // namespace kpw
