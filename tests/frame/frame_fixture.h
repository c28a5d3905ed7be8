// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarms.h"
#include "color_names.h"
#include "decode.h"
#include "field.h"
#include "process.h"
#include "rules.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace kpwtest {

// One channel as the controller reports it. The defaults make a quiet channel: mode 5, a
// reading below TH and a relay text that no rule knows.
struct ChannelValues {
    QString th = QStringLiteral("050");
    QString tl = QStringLiteral("020");
    QString mode = QStringLiteral("5");
    QString measured = QStringLiteral("025");
    QString relay = QStringLiteral("ZWA");
};

// K1..K5, index 0 = K1.
using FrameValues = std::array<ChannelValues, 5>;

// Quiet channels everywhere except channel k (1 = K1).
inline FrameValues withChannel(int k, const ChannelValues& c) {
    FrameValues values;
    values[k - 1] = c;
    return values;
}

// Quiet channels except the ones listed by number (1 = K1).
inline FrameValues withChannels(std::initializer_list<std::pair<int, ChannelValues>> channels) {
    FrameValues values;
    for (const auto& [k, c] : channels)
        values[k - 1] = c;
    return values;
}

inline bool fitsFrame(const FrameValues& values) {
    for (const ChannelValues& c : values) {
        if (c.th.size() != 3 || c.tl.size() != 3 || c.mode.size() != 1 || c.measured.size() != 3 ||
            c.relay.size() != 3)
            return false;
    }
    return true;
}

// The 72 characters the controller would send for these values.
inline QString frameText(const FrameValues& values) {
    QString frame = QStringLiteral("\x02SN042");
    for (const ChannelValues& c : values)
        frame += c.th;
    for (const ChannelValues& c : values)
        frame += c.tl;
    for (const ChannelValues& c : values)
        frame += c.mode;
    for (const ChannelValues& c : values)
        frame += c.measured;
    for (const ChannelValues& c : values)
        frame += c.relay;
    frame += QChar(0x03);
    if (frame.size() != kpw::StatusFrameLength) {
        std::fprintf(stderr, "test frame has %d characters\n", int(frame.size()));
        std::abort();
    }
    return frame;
}

// Thirty plain fields with the window's starting colours, and the alarm lines written for them.
class Display {
  public:
    kpw::ChannelFields& fields() { return fields_; }

    // Shows one frame as the receive handler does. Texts that no frame can carry (an empty
    // mode, a relay text of two letters, a longer text) are written into the fields
    // directly, in the order decoding writes them, and the same steps follow.
    void show(const FrameValues& values) {
        const kpw::AlarmLineWriter writer = [this](const kpw::Alarm& alarm) {
            alarms << alarm.message;
            raised << alarm;
        };
        if (fitsFrame(values)) {
            kpw::processStatusFrame(frameText(values), fields_, verdict, writer);
            return;
        }
        kpw::ChannelFields& f = fields_;
        kpw::ResetChannelDisplay(f);
        for (int n = 0; n < 5; ++n) {
            f.etg[n].text = values[n].th;
            f.etd[n].text = values[n].tl;
            f.etp[n].text = values[n].mode;
            f.eot[n].text = values[n].measured;
            f.esp[n].text = values[n].relay;
        }
        kpw::applyPresentationRules(f);
        verdict = kpw::EvaluateAlarms(f, writer);
    }

    // Decoding and the presentation rules only, without the alarm evaluation.
    void showWithoutAlarms(const FrameValues& values) {
        kpw::ResetChannelDisplay(fields());
        kpw::copyFrameFields(frameText(values), fields());
        kpw::applyPresentationRules(fields());
    }

    // Channel number 1..5 as in the window's names.
    kpw::FieldValue& etg(int k) { return fields_.etg[k - 1]; }
    kpw::FieldValue& etd(int k) { return fields_.etd[k - 1]; }
    kpw::FieldValue& etp(int k) { return fields_.etp[k - 1]; }
    kpw::FieldValue& eot(int k) { return fields_.eot[k - 1]; }
    kpw::FieldValue& esp(int k) { return fields_.esp[k - 1]; }
    kpw::FieldValue& ercz(int k) { return fields_.ercz[k - 1]; }

    QStringList alarms;
    QList<kpw::Alarm> raised;  // the same alarms with their kind and channel
    kpw::FrameVerdict verdict; // of the last frame that reached the alarm evaluation

  private:
    kpw::ChannelFields fields_;
};

inline QString overTemperatureLine(int k) {
    return QStringLiteral("Przekroczona Temperatura - K%1").arg(k);
}

inline const QString DewLine = QStringLiteral("Możliwe powstawanie rosy");

} // namespace kpwtest

Q_DECLARE_METATYPE(kpwtest::FrameValues)
