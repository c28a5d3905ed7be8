#pragma once

// What the web console shows of a controller, as JSON: the thirty fields with the texts and
// colours the main window would show for the same frame, the link, the age of the reading,
// and the conditions that need attention. The browser only lays these out; every rule is
// applied here (or before, by the session).

#include "alarm_desk.h"
#include "metrics.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace kpw {

// How badly a controller needs attention, worst last; the console sorts by it.
enum class Standing { Ok = 0, NoData = 1, Stale = 2, LinkLost = 3, Alarm = 4 };
QString standingName(Standing standing);

// One condition of a controller now, with the alarm desk's kinds: "over_temperature" (with its
// channel, 0 = K1), "dew", "link_lost", "stale".
struct Condition {
    QString kind;
    int channel = -1;
    bool operator==(const Condition& other) const {
        return kind == other.kind && channel == other.channel;
    }
};

bool isStale(const ControllerSnapshot& snapshot, double nowSeconds);
QList<Condition> conditionsOf(const ControllerSnapshot& snapshot, double nowSeconds);
Standing standingOf(const ControllerSnapshot& snapshot, double nowSeconds);

// "#RRGGBB" of a colour stored as 0x00BBGGRR.
QString cssColor(Color color);

// The controller as the overview's tile and the controller's page take it: name, labels (in
// the order of the configuration, as [[name, value], ...]),
// link (with the window's indicator text and colour), times in Unix seconds, standing,
// conditions and the thirty fields ({"text", "color"} per field, under "fields" by quantity
// th, tl, mode, measured, relay, kind, each five channels).
QJsonObject controllerView(const QString& name, const QList<QPair<QString, QString>>& labels,
                           const ControllerSnapshot& snapshot, double nowSeconds);

} // namespace kpw
