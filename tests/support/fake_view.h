// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "field.h"
#include "session.h"

#include <QObject>
#include <QStringList>

#include <functional>

// What a window would show of a session, without widgets: it listens to the session's events
// and records the look, Ramka, the lamp, the Alarm icon and the boxes; the fields are the
// session's own. For the link tests, the benchmarks and the fuzzer.
class FakeView {
  public:
    QString connectCaption = QStringLiteral("Połącz");
    kpw::Color statusColor = kpw::clRed;
    QString statusCaption = QStringLiteral("Rozłączono");
    QString ramka;
    bool ticked = false;
    bool lampVisible = false;
    bool alarmVisible = false;
    int lampLit = 0;
    QStringList errorBoxes;
    // The operator's tick or untick of the polling box; the rig runs it through the report.
    std::function<void(bool ticked)> onTick;

    virtual ~FakeView() = default;

    void attach(kpw::Session& session, QObject* context) {
        session_ = &session;
        using kpw::Session;
        QObject::connect(&session, &Session::lookChanged, context, [this] {
            const kpw::LinkLook& look = session_->look();
            setConnectCaption(look.connectCaption);
            statusColor = look.statusColor;
            statusCaption = look.statusCaption;
        });
        QObject::connect(&session, &Session::receivedChanged, context, [this] {
            const QString& now = session_->receivedText();
            if (now.isEmpty())
                clearRamka();
            else if (now.startsWith(ramka))
                insertIntoRamka(now.mid(ramka.size()));
            else
                ramka = now;
        });
        QObject::connect(&session, &Session::lampChanged, context, [this](bool lit) {
            if (lit && !lampVisible) ++lampLit;
            lampVisible = lit;
        });
        QObject::connect(&session, &Session::alarmLineWritten, context,
                         [this] { alarmVisible = true; });
        QObject::connect(&session, &Session::messageForOperator, context,
                         [this](const QString& text) { errorBoxes << text; });
        QObject::connect(&session, &Session::pollingChanged, context,
                         [this](bool t) { ticked = t; });
        ticked = session.settings().polling;
    }

    // The operator ticks or unticks "Sprawdzaj co".
    void setPollingTicked(bool t) {
        if (onTick)
            onTick(t);
        else
            session_->setPolling(t);
    }
    virtual void setConnectCaption(const QString& c) { connectCaption = c; }
    // The buffer emptied by a status request, and text added to it.
    virtual void clearRamka() { ramka.clear(); }
    virtual void insertIntoRamka(const QString& text) { ramka += text; }

    kpw::ChannelFields& channels() { return session_->fieldsForTest(); }

    bool connectedLook() const {
        return connectCaption == QStringLiteral("Rozłącz") && statusColor == kpw::clGreen &&
               statusCaption == QStringLiteral("Połączono");
    }
    bool disconnectedLook() const {
        return connectCaption == QStringLiteral("Połącz") && statusColor == kpw::clRed &&
               statusCaption == QStringLiteral("Rozłączono");
    }
    bool channelsEmpty() {
        auto& v = channels();
        for (kpw::Quantity q : kpw::Quantities)
            for (const kpw::FieldValue& f : v.group(q))
                if (!f.text.isEmpty()) return false;
        return true;
    }

  private:
    kpw::Session* session_ = nullptr;
};
