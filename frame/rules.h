#pragma once

#include "field.h"

namespace kpw {

// The presentation rules: each reads its fields' texts back and writes texts and colours.
void CheckUpperThreshold(Field& measured, Field& upper, Field& relay);
void ShowSensorKind(Field& mode, Field& kind, Field& kindB);
void CheckRelayOff(Field& mode, Field& relay, Field& measured, const QString& modeText);
void CheckRelayOn(Field& mode, Field& relay, Field& measured, const QString& modeText);
void ShowCopyB(Field& mode, Field& kind, Field& relay, Field& upper, Field& lower, Field& measured,
               Field& relayB);
void CheckMode9Relay(Field& mode, Field& relay, Field& measured, Field& mark);

// The seven steps over the channels, in their fixed order. A mode character that is not a
// digit throws ConversionError out of the sensor-kind step and ends the frame's handling.
void applyPresentationRules(ChannelFields& fields);

} // namespace kpw
