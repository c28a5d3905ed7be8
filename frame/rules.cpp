/*
 * Colours the decoded fields and fills in the sensor kinds by comparing thresholds, modes and
 * relay texts. Each rule handles one channel, with K2's fields passed in for copying, and
 * applyPresentationRules() takes one rule through its channels before starting the next. The order
 * matters, because later rules overwrite colours and texts set by earlier ones.
 */
#include "rules.h"

#include "convert.h"

namespace kpw {

namespace {

const QString NoValue = QStringLiteral("---");
const QString RelayOff = QStringLiteral("WYL");
const QString RelayOn = QStringLiteral("WL "); // the trailing blank belongs to the text
const QString RelayOnMode9 = QStringLiteral("RWL");
const QString CopyModeText = QStringLiteral("8");
const QString DewModeText = QStringLiteral("9");

void markRed(Field& measured, Field& relay) {
    measured.setColor(clRed);
    relay.setColor(clRed);
}

} // namespace

void CheckUpperThreshold(Field& measured, Field& upper, Field& relay) {
    const QString measuredText = measured.text();
    const QString upperText = upper.text();
    if (measuredText.contains(NoValue) || upperText.contains(NoValue)) {
        measured.setColor(clYellow);
        return;
    }
    // Strictly greater: 86 against 85 turns red, 85 against 85 keeps its colour.
    if (lenientInt(measuredText) > lenientInt(upperText)) markRed(measured, relay);
}

void ShowSensorKind(Field& mode, Field& kind, Field& kindB) {
    // A mode that is not a number throws here, with the threshold colours already set and the
    // later rules not yet run.
    switch (StrToInt(mode.text())) {
    case 0:
        kind.setText(NoValue);
        break;
    case 1:
    case 3:
    case 4:
        kind.setText(QStringLiteral("PTC"));
        break;
    case 2:
        kind.setText(QStringLiteral("czas"));
        break;
    case 5:
    case 6:
    case 7:
    case 9:
        kind.setText(QStringLiteral("Pt100"));
        break;
    case 8:
        // Read at this moment: a channel before K2 copies K2's still empty kind.
        kind.setText(kindB.text());
        break;
    default:
        break;
    }
}

void CheckRelayOff(Field& mode, Field& relay, Field& measured, const QString& modeText) {
    if (mode.text() == modeText && relay.text() == RelayOff) markRed(measured, relay);
}

void CheckRelayOn(Field& mode, Field& relay, Field& measured, const QString& modeText) {
    if (mode.text() == modeText && relay.text() == RelayOn) markRed(measured, relay);
}

void ShowCopyB(Field& mode, Field& kind, Field& relay, Field& upper, Field& lower, Field& measured,
               Field& relayB) {
    if (mode.text() != CopyModeText) return;
    kind.setText(QStringLiteral("Copy B"));
    relay.setText(relayB.text());
    // K2's colour at this point reflects the threshold test and the tests for modes 1, 3 and 4;
    // its mode 9 test runs later.
    relay.setColor(relayB.color());
    upper.setColor(clAqua);
    upper.setText(NoValue);
    lower.setColor(clAqua);
    lower.setText(NoValue);
    // Lime wipes out a red or yellow from the earlier tests, so a copying channel raises no
    // over-temperature alarm unless the mode 9 rule finds a copied RWL.
    measured.setColor(clLime);
    measured.setText(NoValue);
}

void CheckMode9Relay(Field& mode, Field& relay, Field& measured, Field& mark) {
    const QString relayText = relay.text();
    // RWL reddens the channel in any mode, WL in mode 9 alone.
    if ((mode.text() == DewModeText && relayText == RelayOn) || relayText == RelayOnMode9) {
        measured.setColor(clRed);
        mark.setColor(clRed);
    }
}

void applyPresentationRules(ChannelFields& f) {
    constexpr int B = 1; // channel B is K2

    for (int n = 0; n < 5; ++n)
        CheckUpperThreshold(*f.eot[n], *f.etg[n], *f.esp[n]);

    bool allModesShown = true;
    for (Field* mode : f.etp) {
        if (mode->text().isEmpty()) {
            allModesShown = false;
            break;
        }
    }
    // An empty mode would make StrToInt() throw, so one empty field skips this step for all
    // channels.
    if (allModesShown) {
        // K2 in mode 8 copies its own empty kind and keeps it, since ShowCopyB() is not run on K2.
        for (int n = 0; n < 5; ++n)
            ShowSensorKind(*f.etp[n], *f.ercz[n], *f.ercz[B]);
    }

    for (int n = 0; n < 5; ++n)
        CheckRelayOff(*f.etp[n], *f.esp[n], *f.eot[n], QStringLiteral("1"));
    for (int n = 0; n < 5; ++n)
        CheckRelayOn(*f.etp[n], *f.esp[n], *f.eot[n], QStringLiteral("3"));
    for (int n = 0; n < 5; ++n)
        CheckRelayOn(*f.etp[n], *f.esp[n], *f.eot[n], QStringLiteral("4"));

    // Mode 8 is offered on channels A, C, D and E only.
    for (int n : {0, 2, 3, 4})
        ShowCopyB(*f.etp[n], *f.ercz[n], *f.esp[n], *f.etg[n], *f.etd[n], *f.eot[n], *f.esp[B]);

    // Mode 9 of K5 is the dew test of the alarm evaluation.
    for (int n = 0; n < 4; ++n)
        CheckMode9Relay(*f.etp[n], *f.esp[n], *f.eot[n], *f.esp[n]);
}

} // namespace kpw
