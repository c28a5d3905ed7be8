// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "field.h"

namespace kpw {

// The presentation rules: each reads its fields' texts and writes texts and colours.
void CheckUpperThreshold(FieldValue& measured, const FieldValue& upper, FieldValue& relay);
void ShowSensorKind(const FieldValue& mode, FieldValue& kind, const FieldValue& kindB);
void CheckRelayOff(const FieldValue& mode, FieldValue& relay, FieldValue& measured,
                   const QString& modeText);
void CheckRelayOn(const FieldValue& mode, FieldValue& relay, FieldValue& measured,
                  const QString& modeText);
void ShowCopyB(const FieldValue& mode, FieldValue& kind, FieldValue& relay, FieldValue& upper,
               FieldValue& lower, FieldValue& measured, const FieldValue& relayB);
void CheckMode9Relay(const FieldValue& mode, FieldValue& relay, FieldValue& measured,
                     FieldValue& mark);

// The seven steps over the channels, in their fixed order. A mode character that is not a
// digit throws ConversionError out of the sensor-kind step and ends the frame's handling.
void applyPresentationRules(ChannelFields& fields);

} // namespace kpw
