// SPDX-License-Identifier: GPL-3.0-or-later
#include "rules.h"

#include "convert.h"

#include <algorithm>

namespace kpw {

namespace {

// Derives the shown texts and colours from a decoded frame, one small rule per function, with
// applyPresentationRules running them over the channels. The fields are the only state the rules
// share, and a later rule sees what an earlier one wrote. Their order therefore decides which mark
// stays visible.
const QString NoValue = QStringLiteral("---");
const QString CopyModeText = QStringLiteral("8");

void markRed(FieldValue& measured, FieldValue& relay) {
    measured.color = clRed;
    relay.color = clRed;
}

} // namespace

// A text containing --- cannot be compared, so the reading turns yellow and the relay keeps its
// colour. Equal numbers change nothing; only a reading above the threshold reddens both.
void CheckUpperThreshold(FieldValue& measured, const FieldValue& upper, FieldValue& relay) {
    if (measured.text.contains(NoValue) || upper.text.contains(NoValue)) {
        measured.color = clYellow;
        return;
    }
    if (lenientInt(measured.text) > lenientInt(upper.text)) markRed(measured, relay);
}

void ShowSensorKind(const FieldValue& mode, FieldValue& kind, const FieldValue& kindB) {
    switch (StrToInt(mode.text)) {
    case 0:
        kind.text = NoValue;
        break;
    case 1:
    case 3:
    case 4:
        kind.text = QStringLiteral("PTC");
        break;
    case 2:
        kind.text = QStringLiteral("czas");
        break;
    case 5:
    case 6:
    case 7:
    case 9:
        kind.text = QStringLiteral("Pt100");
        break;
    case 8:
        // Read at this moment: a channel before K2 copies K2's still empty kind.
        kind.text = kindB.text;
        break;
    default:
        break;
    }
}

void CheckRelayOff(const FieldValue& mode, FieldValue& relay, FieldValue& measured,
                   const QString& modeText) {
    if (mode.text == modeText && relay.text == RelayOff) markRed(measured, relay);
}

void CheckRelayOn(const FieldValue& mode, FieldValue& relay, FieldValue& measured,
                  const QString& modeText) {
    if (mode.text == modeText && relay.text == RelayOn) markRed(measured, relay);
}

void ShowCopyB(const FieldValue& mode, FieldValue& kind, FieldValue& relay, FieldValue& upper,
               FieldValue& lower, FieldValue& measured, const FieldValue& relayB) {
    if (mode.text != CopyModeText) return;
    kind.text = QStringLiteral("Copy B");
    // Copies the colour along with the text: if K2 is in mode 1 with WYL, its relay is already
    // red, and a channel in mode 8 shows that red beside a lime reading.
    relay = relayB;
    upper = {NoValue, clAqua};
    lower = {NoValue, clAqua};
    measured = {NoValue, clLime};
}

void CheckMode9Relay(const FieldValue& mode, FieldValue& relay, FieldValue& measured,
                     FieldValue& mark) {
    // RWL counts in whatever mode the channel is, while the plain on text counts only in mode 9.
    if ((mode.text == DewModeText && relay.text == RelayOn) || relay.text == RelayOnMode9) {
        measured.color = clRed;
        mark.color = clRed;
    }
}

void applyPresentationRules(ChannelFields& f) {
    constexpr int B = 1; // channel B is K2

    for (int n = 0; n < 5; ++n)
        CheckUpperThreshold(f.eot[n], f.etg[n], f.esp[n]);

    const bool allModesShown = std::none_of(
        f.etp.begin(), f.etp.end(), [](const FieldValue& mode) { return mode.text.isEmpty(); });
    // A single empty mode skips this step for all five channels.
    if (allModesShown) {
        // Ascending order matters: K2's kind is set before K3 to K5 can copy it.
        for (int n = 0; n < 5; ++n)
            ShowSensorKind(f.etp[n], f.ercz[n], f.ercz[B]);
    }

    for (int n = 0; n < 5; ++n)
        CheckRelayOff(f.etp[n], f.esp[n], f.eot[n], QStringLiteral("1"));
    for (int n = 0; n < 5; ++n)
        CheckRelayOn(f.etp[n], f.esp[n], f.eot[n], QStringLiteral("3"));
    for (int n = 0; n < 5; ++n)
        CheckRelayOn(f.etp[n], f.esp[n], f.eot[n], QStringLiteral("4"));

    // Mode 8 is offered on channels A, C, D and E only.
    for (int n : {0, 2, 3, 4})
        ShowCopyB(f.etp[n], f.ercz[n], f.esp[n], f.etg[n], f.etd[n], f.eot[n], f.esp[B]);

    // Mode 9 of K5 is the dew test of the alarm evaluation.
    for (int n = 0; n < 4; ++n)
        CheckMode9Relay(f.etp[n], f.esp[n], f.eot[n], f.esp[n]);
}

} // namespace kpw
