/*
 * Answers one chart request by writing a JSON text straight into a byte array. Each call first
 * lets both log readers take in what was appended, then settles the time range and the column
 * count, and has the decimators reduce the series and the alarm marks to that many columns. The
 * readers are kept between calls, so an object belongs to one controller's folder and its calls
 * change its state.
 */
#include "console_chart.h"

#include "decimate.h"
#include "history.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace kpw {

ConsoleChart::ConsoleChart(const QString& folder)
    : log_(folder + u'/' + QLatin1String(TemperatureLogName)),
      alarms_(folder + u'/' + QLatin1String(AlarmLogName)) {}

namespace {

void appendNumber(QByteArray& out, double value, int decimals) {
    // JSON has no NaN or infinity; null stands for them and breaks the line in the chart.
    if (std::isnan(value) || std::isinf(value))
        out += "null";
    else
        out += QByteArray::number(value, 'f', decimals);
}

template <typename Values> void appendArray(QByteArray& out, const Values& values, int decimals) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        appendNumber(out, values[i], decimals);
    }
    out += ']';
}

// A text as a JSON string, quotes included.
QByteArray jsonString(const QString& text) {
    // The text is wrapped in an array to borrow Qt's escaping, then the two brackets are cut off:
    // ["a"] leaves "a" with its quotes.
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray ConsoleChart::range(double from, double to, int columns) {
    log_.readNew();
    // The alarm log takes its date choice from the temperature log, so that log must be read
    // before this and the alarms after it.
    alarms_.setPreferredDate(log_.chosenDate());
    alarms_.readNew();
    const auto& keys = log_.records().keys;
    const double first = keys.size() ? keys[0] : 0;
    const double last = keys.size() ? keys[keys.size() - 1] : 0;
    if (from == 0 && to == 0) {
        from = first;
        to = last;
    }
    // Written as a negation so that NaN is caught too. A range from 100 to 50 becomes 100 to 101,
    // never empty or reversed.
    if (!(to > from)) to = from + 1;
    columns = std::clamp(columns, 1, MaxChartColumns);

    QByteArray out;
    out.reserve(64 * 1024);
    out += "{\"first\":";
    appendNumber(out, first, 0);
    out += ",\"last\":";
    appendNumber(out, last, 0);
    out += ",\"from\":";
    appendNumber(out, from, 0);
    out += ",\"to\":";
    appendNumber(out, to, 0);
    out += ",\"records\":" + QByteArray::number(qulonglong(keys.size()));
    out += ",\"error\":" + jsonString(log_.error());
    out += ",\"series\":[";
    const chart::Columns layout = chart::makeColumns(log_, from, to, columns);
    chart::Band band;
    for (int series = 0; series < chart::SeriesCount; ++series) {
        if (series) out += ',';
        // An empty log skips this and each series gets three empty arrays.
        if (keys.size()) chart::decimateBand(log_, series, layout, band);
        out += "{\"keys\":";
        appendArray(out, band.keys, 0);
        out += ",\"lows\":";
        appendArray(out, band.lows, 1);
        out += ",\"highs\":";
        appendArray(out, band.highs, 1);
        out += '}';
        band.clear();
    }
    out += "],\"marks\":[";
    const auto& marks = alarms_.marks(chart::AlarmKind::Alarm);
    std::vector<double> shown;
    chart::decimateMarks(marks.keys, from, to, columns, shown);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Finds the message again by its time, which needs sorted keys that contain each shown
        // time; of several marks at one time the first gives the text.
        const auto at = std::lower_bound(marks.keys.begin(), marks.keys.end(), shown[i]);
        const QString& message =
            alarms_.messages()[marks.messages[std::size_t(at - marks.keys.begin())]];
        if (i) out += ',';
        out += '[';
        appendNumber(out, shown[i], 0);
        out += ',';
        out += jsonString(message) + ']';
    }
    out += "]}";
    return out;
}

} // namespace kpw
