// SPDX-License-Identifier: GPL-3.0-or-later
// The report's figures against a reference worked out here second by second, on logs written as
// the monitor writes them: days of 23, 25, 23.5 and 24.5 hours, gaps, "---" and blank readings,
// excursions across midnight and the period's edges, records out of order, both date shapes.
#include "figures.h"
#include "log_source.h"
#include "sample_log.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <ctime>
#include <functional>
#include <limits>

using namespace kpw;
using namespace kpw::inspection;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The time zone of the process, as the monitor that wrote the log had it.
void setZone(const QByteArray& zone) {
    qputenv("TZ", zone);
    tzset();
}

// One generated record: its instant and, per channel, TL, TH and the measured text.
struct Rec {
    qint64 t = 0;
    QString tl[5], th[5], measured[5];
};

double number(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? double(v) : NaN;
}

// The readings of a cold room through its local day, minute by minute (local time lt):
// K1 over TH from 23:00 to 01:00 (across midnight) and under TL from 12:00 to 12:20;
// K2 a wave with "---" from 03:00 to 03:40; K3 constant; K4 constant 13 while TH goes from 14
// to 12 at the change instant; K5 blank from 05:00 to 05:10.
Rec coldRoom(qint64 t, const QDateTime& lt, qint64 thresholdChange) {
    Rec r;
    r.t = t;
    const int minuteOfDay = lt.time().hour() * 60 + lt.time().minute();
    for (int k = 0; k < 5; ++k) {
        r.tl[k] = sample::degrees(2);
        r.th[k] = sample::degrees(8);
    }
    int k1 = 3 + int(t / 60 % 5);
    if (minuteOfDay >= 23 * 60 || minuteOfDay < 60) k1 = 9 + int(t / 60 % 3);
    if (minuteOfDay >= 12 * 60 && minuteOfDay < 12 * 60 + 20) k1 = 1 - int(t / 60 % 2);
    r.measured[0] = sample::degrees(k1);
    r.measured[1] = sample::degrees(int(std::lround(5 + 4 * std::sin(double(t) / 5000.0))));
    if (minuteOfDay >= 180 && minuteOfDay < 220) r.measured[1] = QStringLiteral("---");
    r.measured[2] = sample::degrees(5);
    r.th[3] = sample::degrees(t < thresholdChange ? 14 : 12);
    r.measured[3] = sample::degrees(13);
    r.measured[4] = sample::degrees(4 + int(t / 600 % 3));
    if (minuteOfDay >= 300 && minuteOfDay < 310) r.measured[4] = QString();
    return r;
}

QByteArray logText(const std::vector<Rec>& recs, const QTimeZone& zone, const QLocale& locale) {
    QByteArray text = sample::headerLine();
    for (const Rec& r : recs) {
        sample::Reading reading = sample::dayReading(0);
        for (int k = 0; k < 5; ++k) {
            reading.tl[k] = r.tl[k];
            reading.th[k] = r.th[k];
            reading.measured[k] = r.measured[k];
        }
        text += sample::recordLine(QDateTime::fromSecsSinceEpoch(r.t, zone), reading, locale);
    }
    return text;
}

// --- The reference: what holds at each second of the period. ---

struct RefExcursion {
    qint64 start = 0, end = 0;
    double peak = 0;
    qint64 peakAt = 0;
    double degreeMinutes = 0;
    bool above = true;
};

struct RefChannel {
    qint64 readings = 0;
    double min = NaN, max = NaN;
    qint64 minAt = 0, maxAt = 0;
    double mean = NaN, mkt = NaN;
    qint64 above = 0, below = 0, inRange = 0, without = 0;
    std::vector<RefExcursion> excursions;
    std::vector<double> dayMkt;
    std::vector<qint64> dayCovered;
};

// The mean kinetic temperature written out plainly: ΔH/R over -ln of the mean of e^(-ΔH/RT).
struct MktSum {
    double terms = 0;
    qint64 seconds = 0;
    void add(double celsius) {
        terms += std::exp(-83.144 / 8.314462618e-3 / (celsius + 273.15));
        ++seconds;
    }
    double value() const {
        return seconds ? 83.144 / 8.314462618e-3 / -std::log(terms / double(seconds)) - 273.15
                       : NaN;
    }
};

RefChannel reference(const std::vector<Rec>& sorted, int k, qint64 from, qint64 to, qint64 period,
                     const std::vector<qint64>& dayEdges) {
    RefChannel c;
    for (const Rec& r : sorted) {
        const double v = number(r.measured[k]);
        if (r.t < from || r.t >= to || std::isnan(v)) continue;
        ++c.readings;
        if (std::isnan(c.min) || v < c.min) c.min = v, c.minAt = r.t;
        if (std::isnan(c.max) || v > c.max) c.max = v, c.maxAt = r.t;
    }
    MktSum all;
    std::vector<MktSum> days(dayEdges.size() - 1);
    double sum = 0;
    std::size_t j = 0; // the first record after the second
    std::size_t day = 0;
    std::optional<RefExcursion> open;
    for (qint64 t = from; t < to; ++t) {
        while (j < sorted.size() && sorted[j].t <= t)
            ++j;
        while (t >= dayEdges[day + 1])
            ++day;
        const Rec* holding = nullptr;
        if (j > 0) {
            const Rec& r = sorted[j - 1];
            const bool nextClose = j < sorted.size() && sorted[j].t - r.t <= 2 * period;
            if (nextClose || t < r.t + period) holding = &r;
        }
        const double v = holding ? number(holding->measured[k]) : NaN;
        int side = 0; // 1 above, -1 below
        if (std::isnan(v)) {
            ++c.without;
        } else {
            sum += v;
            all.add(v);
            days[day].add(v);
            const double th = number(holding->th[k]), tl = number(holding->tl[k]);
            side = v > th ? 1 : (v < tl ? -1 : 0);
            (side > 0 ? c.above : side < 0 ? c.below : c.inRange) += 1;
        }
        if (open && (side == 0 || (side > 0) != open->above)) {
            c.excursions.push_back(*open);
            open.reset();
        }
        if (side == 0) continue;
        if (!open) {
            open = RefExcursion{t, t, v, std::max(holding->t, from), 0, side > 0};
        }
        open->end = t + 1;
        if (side > 0 ? v > open->peak : v < open->peak) {
            open->peak = v;
            open->peakAt = std::max(holding->t, from);
        }
        const double limit = side > 0 ? number(holding->th[k]) : number(holding->tl[k]);
        open->degreeMinutes += std::abs(v - limit) / 60.0;
    }
    if (open) c.excursions.push_back(*open);
    if (all.seconds) c.mean = sum / double(all.seconds);
    c.mkt = all.value();
    for (const MktSum& d : days) {
        c.dayMkt.push_back(d.value());
        c.dayCovered.push_back(d.seconds);
    }
    return c;
}

void compareOptional(const std::optional<double>& actual, double expected, const char* what,
                     double tolerance = 1e-6) {
    if (std::isnan(expected)) {
        QVERIFY2(!actual, what);
        return;
    }
    QVERIFY2(actual.has_value(), what);
    QVERIFY2(std::abs(*actual - expected) <= tolerance,
             qPrintable(QStringLiteral("%1: %2 against %3")
                            .arg(QLatin1String(what))
                            .arg(*actual, 0, 'f', 9)
                            .arg(expected, 0, 'f', 9)));
}

using Skip = std::function<bool(qint64 t, const QDateTime& local)>;

} // namespace

class TestInspectionFigures : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void cleanupTestCase() { setZone("UTC"); }
    void againstReference_data();
    void againstReference();
    void constantAndMean();
    void logShapes_data();
    void logShapes();
    void alarmLogEvents();
    void setPointsAcrossQuotedRecord();
};

void TestInspectionFigures::againstReference_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<int>("step");       // seconds between records
    QTest::addColumn<qint64>("lead");    // records from this long before the period
    QTest::addColumn<qint64>("tail");    // until this long after its end (negative: before)
    QTest::addColumn<QString>("locale"); // the date shape written
    QTest::addColumn<int>("given");      // the polling period told (0: measured)
    QTest::addColumn<bool>("shuffle");   // some records out of order in the file
    QTest::addColumn<int>("skipFrom");   // minutes of the local day left out (the link down),
    QTest::addColumn<int>("skipTo");     // on the period's second day
    QTest::addColumn<int>("dayLength2"); // hours*60 of the period's second day

    QTest::newRow("Warsaw spring, 23-hour day, gap")
        << QByteArray("Europe/Warsaw") << QDate(2026, 3, 28) << QDate(2026, 3, 30) << 60
        << qint64(3600) << qint64(3600) << "pl_PL" << 0 << false << 8 * 60 << 10 * 60 << 23 * 60;
    QTest::newRow("Warsaw autumn, 25-hour day, en_US dates, out of order")
        << QByteArray("Europe/Warsaw") << QDate(2026, 10, 24) << QDate(2026, 10, 26) << 60
        << qint64(3600) << qint64(3600) << "en_US" << 0 << true << 8 * 60 << 8 * 60 + 30 << 25 * 60;
    // One record missing: two periods between records is no gap yet.
    QTest::newRow("Lord Howe autumn, 24.5-hour day, five minutes told, one record missing")
        << QByteArray("Australia/Lord_Howe") << QDate(2026, 4, 4) << QDate(2026, 4, 6) << 300
        << qint64(3600) << qint64(3600) << "pl_PL" << 300 << false << 10 * 60 << 10 * 60 + 5
        << 24 * 60 + 30;
    QTest::newRow("Lord Howe spring, 23.5-hour day, log ends early")
        << QByteArray("Australia/Lord_Howe") << QDate(2026, 10, 3) << QDate(2026, 10, 5) << 60
        << qint64(3600) << qint64(-5 * 3600) << "en_GB" << 0 << false << 0 << 0 << 23 * 60 + 30;
    QTest::newRow("Warsaw, log starts mid-period, no record before")
        << QByteArray("Europe/Warsaw") << QDate(2026, 12, 1) << QDate(2026, 12, 3) << 120
        << qint64(-7 * 3600) << qint64(0) << "de_DE" << 0 << false << 23 * 60 + 50 << 24 * 60
        << 24 * 60;
}

void TestInspectionFigures::againstReference() {
    QFETCH(QByteArray, zone);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(int, step);
    QFETCH(qint64, lead);
    QFETCH(qint64, tail);
    QFETCH(QString, locale);
    QFETCH(int, given);
    QFETCH(bool, shuffle);
    QFETCH(int, skipFrom);
    QFETCH(int, skipTo);
    QFETCH(int, dayLength2);
    setZone(zone);
    const QTimeZone tz(zone);
    QVERIFY(tz.isValid());
    // The test's own day edges; the second day's length is the premise of the row.
    std::vector<qint64> dayEdges;
    for (QDate d = first; d <= last.addDays(1); d = d.addDays(1))
        dayEdges.push_back(QDateTime(d, QTime(0, 0), tz).toSecsSinceEpoch());
    QCOMPARE(dayEdges[2] - dayEdges[1], qint64(dayLength2) * 60);
    const qint64 from = dayEdges.front(), to = dayEdges.back();
    const qint64 change = dayEdges[1] + 6 * 3600;

    std::vector<Rec> recs;
    for (qint64 t = from - lead; t < to + tail; t += step) {
        const QDateTime lt = QDateTime::fromSecsSinceEpoch(t, tz);
        const int minuteOfDay = lt.time().hour() * 60 + lt.time().minute();
        if (lt.date() == first.addDays(1) && minuteOfDay >= skipFrom && minuteOfDay < skipTo)
            continue;
        recs.push_back(coldRoom(t, lt, change));
    }
    std::vector<Rec> written = recs;
    if (shuffle) // pairs of records on the first day swapped, away from any change of offset
        for (std::size_t i = 200; i + 1 < written.size() && i < 900; i += 37)
            std::swap(written[i], written[i + 1]);
    const QByteArray text = logText(written, tz, QLocale(locale));
    const LogData data = readLogs(text, QByteArray(), QLocale(QStringLiteral("pl_PL")));
    // Read in many pieces side by side, seams fall into the repeated hour and between swapped
    // records: the same records at the same instants.
    const LogData pieces = readLogs(text, QByteArray(), QLocale(QStringLiteral("pl_PL")), 97);
    QCOMPARE(pieces.samples.size(), data.samples.size());
    for (std::size_t i = 0; i < data.samples.size(); ++i)
        QCOMPARE(pieces.samples[i].key, data.samples[i].key);
    QCOMPARE(pieces.notes.outOfOrder, data.notes.outOfOrder);
    QCOMPARE(qint64(data.samples.size()), qint64(recs.size()));
    QCOMPARE(data.notes.outOfOrder > 0, shuffle);
    QCOMPARE(data.notes.skippedLines, qint64(0));

    FigureOptions options;
    options.interval = given;
    const Period period = makePeriod(first, last, tz);
    QCOMPARE(qint64(period.from), from);
    QCOMPARE(qint64(period.to), to);
    const Figures f = computeFigures(data, period, {0, 1, 2, 3, 4}, options);
    const Completeness& c = f.completeness;
    QCOMPARE(c.interval, double(step));

    // Completeness: records present, the gaps (the link down, the log's late start or early end)
    // and the days without records.
    qint64 present = 0;
    for (const Rec& r : recs)
        present += r.t >= from && r.t < to;
    QCOMPARE(c.present, present);
    QCOMPARE(c.expected, (to - from) / step);
    std::vector<std::pair<qint64, qint64>> gaps;
    {
        // The last record before the period (or its start), those in it, the first after it
        // (or its end).
        qint64 before = from, after = to;
        for (const Rec& r : recs)
            if (r.t < from) before = r.t;
        for (auto r = recs.rbegin(); r != recs.rend(); ++r)
            if (r->t >= to) after = r->t;
        std::vector<qint64> points{before};
        for (const Rec& r : recs)
            if (r.t >= from && r.t < to) points.push_back(r.t);
        points.push_back(after);
        for (std::size_t i = 1; i < points.size(); ++i)
            if (points[i] - points[i - 1] > 2 * step)
                gaps.emplace_back(std::max(points[i - 1], from), std::min(points[i], to));
    }
    QCOMPARE(qint64(c.gaps.size()), qint64(gaps.size()));
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        QCOMPARE(qint64(c.gaps[i].start), gaps[i].first);
        QCOMPARE(qint64(c.gaps[i].end), gaps[i].second);
    }
    const bool gapExpected = (skipTo - skipFrom) * 60 > step || lead < 0 || tail < 0;
    QCOMPARE(!c.gaps.empty(), gapExpected);
    QCOMPARE(c.complete(), !gapExpected && present == (to - from) / step);

    QCOMPARE(qint64(f.channels.size()), qint64(5));
    for (int k = 0; k < 5; ++k) {
        const ChannelFigures& ch = f.channels[std::size_t(k)];
        const RefChannel ref = reference(recs, k, from, to, step, dayEdges);
        const QByteArray name = "K" + QByteArray::number(k + 1) + " ";
        QCOMPARE(ch.readings, ref.readings);
        compareOptional(ch.min ? std::optional<double>(*ch.min) : std::nullopt, ref.min,
                        name + "min");
        compareOptional(ch.max ? std::optional<double>(*ch.max) : std::nullopt, ref.max,
                        name + "max");
        QCOMPARE(qint64(ch.minAt), ref.minAt);
        QCOMPARE(qint64(ch.maxAt), ref.maxAt);
        compareOptional(ch.mean, ref.mean, name + "mean");
        compareOptional(ch.mkt, ref.mkt, name + "MKT");
        QVERIFY(*ch.mkt >= *ch.mean - 1e-9);
        QCOMPARE(qint64(std::llround(ch.above)), ref.above);
        QCOMPARE(qint64(std::llround(ch.below)), ref.below);
        QCOMPARE(qint64(std::llround(ch.inRange)), ref.inRange);
        QCOMPARE(qint64(std::llround(ch.withoutReading)), ref.without);
        QCOMPARE(ch.above + ch.below + ch.inRange + ch.withoutReading, double(to - from));
        QCOMPARE(qint64(ch.excursions.size()), qint64(ref.excursions.size()));
        for (std::size_t i = 0; i < ref.excursions.size(); ++i) {
            const Excursion& e = ch.excursions[i];
            const RefExcursion& r = ref.excursions[i];
            QCOMPARE(qint64(e.start), r.start);
            QCOMPARE(qint64(e.end), r.end);
            QCOMPARE(e.side == Side::Above, r.above);
            QCOMPARE(double(e.peak), r.peak);
            QCOMPARE(qint64(e.peakAt), r.peakAt);
            compareOptional(e.degreeMinutes, r.degreeMinutes, name + "degree-minutes", 1e-6);
            QCOMPARE(e.fromBefore, r.start == from);
            QCOMPARE(e.pastEnd, r.end == to);
        }
        QCOMPARE(qint64(ch.days.size()), qint64(ref.dayMkt.size()));
        double covered = 0;
        for (std::size_t d = 0; d < ref.dayMkt.size(); ++d) {
            QCOMPARE(ch.days[d].date, first.addDays(qint64(d)));
            QCOMPARE(qint64(std::llround(ch.days[d].covered)), ref.dayCovered[d]);
            compareOptional(ch.days[d].mkt, ref.dayMkt[d], name + "day MKT");
            covered += ch.days[d].covered;
        }
        QCOMPARE(covered, ch.above + ch.below + ch.inRange);
    }
    // The room's own shape shows in the figures: K1 out of range across each midnight and
    // below TL at noon, K4 over its lowered TH from the change on, and a threshold change seen.
    const ChannelFigures& k1 = f.channels[0];
    QVERIFY(k1.excursions.size() >= 4);
    bool crossesMidnight = false;
    for (const Excursion& e : k1.excursions)
        for (qint64 edge : dayEdges)
            crossesMidnight = crossesMidnight || (e.start < double(edge) && e.end > double(edge));
    QVERIFY(crossesMidnight);
    const ChannelFigures& k4 = f.channels[3];
    QCOMPARE(qint64(k4.thresholdChanges.size()), qint64(1));
    QCOMPARE(qint64(k4.thresholdChanges[0].key) / step, (change + step - 1) / step);
    QCOMPARE(k4.thresholdChanges[0].before, 14.0f);
    QCOMPARE(k4.thresholdChanges[0].after, 12.0f);
    QVERIFY(!k4.excursions.empty() && k4.excursions.back().pastEnd == (tail >= 0));
}

// The mean kinetic temperature of a constant temperature is that temperature, for any energy;
// for any other readings it lies above their mean and within their range.
void TestInspectionFigures::constantAndMean() {
    for (double energy : {83.144, 60.0, 150.0}) {
        QVERIFY(std::abs(meanKinetic({5.5, 5.5, 5.5}, {60, 30, 1}, energy) - 5.5) < 1e-9);
        QVERIFY(std::abs(meanKinetic({-18.0}, {1}, energy) + 18.0) < 1e-9);
    }
    QRandomGenerator random(34);
    for (int round = 0; round < 200; ++round) {
        std::vector<double> values, weights;
        double sum = 0, weight = 0, lo = 1e9, hi = -1e9;
        const int n = 1 + int(random.bounded(50));
        for (int i = 0; i < n; ++i) {
            const double v = random.bounded(60.0) - 25.0;
            const double w = 1 + random.bounded(600.0);
            values.push_back(v);
            weights.push_back(w);
            sum += v * w;
            weight += w;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const double mkt = meanKinetic(values, weights);
        QVERIFY(mkt >= sum / weight - 1e-9);
        QVERIFY(mkt >= lo - 1e-9 && mkt <= hi + 1e-9);
    }
    // A known value: half the time at 0 °C and half at 20 °C gives about 14.8 °C.
    const double c = 83.144 / 8.314462618e-3;
    const double expected =
        c / -std::log((std::exp(-c / 273.15) + std::exp(-c / 293.15)) / 2) - 273.15;
    QVERIFY(std::abs(meanKinetic({0, 20}, {1, 1}) - expected) < 1e-9);
    QVERIFY(expected > 14.7 && expected < 14.9);
}

// What the reading says about a log's shape: a log made anew (a header in its middle), its
// start cut off (no header), its end cut off (an unfinished line), lines that are no records.
void TestInspectionFigures::logShapes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("header");
    QTest::addColumn<QList<qint64>>("laterHeaders");
    QTest::addColumn<bool>("unfinished");
    QTest::addColumn<qint64>("skipped");
    const QLocale pl(QStringLiteral("pl_PL"));
    const QDateTime at(QDate(2026, 12, 5), QTime(10, 0));
    QByteArray lines;
    for (int i = 0; i < 3; ++i)
        lines += sample::recordLine(at.addSecs(60 * i), sample::dayReading(i), pl);
    const QByteArray header = sample::headerLine();
    QByteArray cut = lines;
    cut.chop(40);
    QTest::newRow("whole") << header + lines << 3 << true << QList<qint64>{} << false << qint64(0);
    QTest::newRow("made anew") << header + lines + header + lines << 6 << true << QList<qint64>{5}
                               << false << qint64(0);
    QTest::newRow("start cut off") << lines << 3 << false << QList<qint64>{} << false << qint64(0);
    QTest::newRow("end cut off") << header + cut << 2 << true << QList<qint64>{} << true
                                 << qint64(1);
    QTest::newRow("garbage and a short line")
        << header + "xyz\r\n" + lines.left(lines.indexOf('\n') + 1) + "1;2;3\r\n"
        << 1 << true << QList<qint64>{} << false << qint64(2);
}

void TestInspectionFigures::logShapes() {
    QFETCH(QByteArray, text);
    QFETCH(int, records);
    QFETCH(bool, header);
    QFETCH(QList<qint64>, laterHeaders);
    QFETCH(bool, unfinished);
    QFETCH(qint64, skipped);
    setZone("Europe/Warsaw");
    const LogData data = readLogs(text, {}, QLocale(QStringLiteral("pl_PL")));
    QCOMPARE(int(data.samples.size()), records);
    QCOMPARE(data.notes.headerAtStart, header);
    QCOMPARE(QList<qint64>(data.notes.laterHeaders.begin(), data.notes.laterHeaders.end()),
             laterHeaders);
    QCOMPARE(data.notes.unfinishedLastLine, unfinished);
    QCOMPARE(data.notes.skippedLines, skipped);
    QCOMPARE(data.notes.dateShape, QStringLiteral("d.MM.yyyy"));
}

// Link losses and failed connections of the period are taken from the alarm log; alarms and
// lines outside the period are not.
void TestInspectionFigures::alarmLogEvents() {
    setZone("Europe/Warsaw");
    const QLocale pl(QStringLiteral("pl_PL"));
    const QTimeZone tz("Europe/Warsaw");
    const QByteArray alarms =
        sample::alarmLine(QDateTime(QDate(2026, 11, 30), QTime(23, 59, 59), tz),
                          QStringLiteral("Utracono połączenie #1#"), pl) +
        sample::alarmLine(QDateTime(QDate(2026, 12, 1), QTime(0, 0), tz),
                          QStringLiteral("Utracono połączenie #2#"), pl) +
        sample::alarmLine(QDateTime(QDate(2026, 12, 1), QTime(1, 0), tz),
                          QStringLiteral("Przekroczona Temperatura - K1"), pl) +
        "(zepsuty wiersz\r\n" +
        sample::alarmLine(QDateTime(QDate(2026, 12, 2), QTime(23, 59, 59), tz),
                          QStringLiteral("Nie można nawiązać połączenia #1#"), pl) +
        sample::alarmLine(QDateTime(QDate(2026, 12, 3), QTime(0, 0), tz),
                          QStringLiteral("Nie można nawiązać połączenia #1#"), pl);
    const LogData data = readLogs(sample::headerLine(), alarms, pl);
    QCOMPARE(int(data.alarms.size()), 5);
    const Figures f =
        computeFigures(data, makePeriod(QDate(2026, 12, 1), QDate(2026, 12, 2), tz), {0});
    QCOMPARE(int(f.completeness.linkLosses.size()), 1);
    QCOMPARE(f.completeness.linkLosses[0].message, QStringLiteral("Utracono połączenie #2#"));
    QCOMPARE(int(f.completeness.failedConnections.size()), 1);
    QCOMPARE(qint64(f.completeness.failedConnections[0].key),
             QDateTime(QDate(2026, 12, 2), QTime(23, 59, 59), tz).toSecsSinceEpoch());
    // No record at all: one gap over the whole period, both days empty.
    QCOMPARE(int(f.completeness.gaps.size()), 1);
    QCOMPARE(int(f.completeness.daysWithout.size()), 2);
    QVERIFY(!f.channels[0].mkt);
    QCOMPARE(f.channels[0].withoutReading, f.period.to - f.period.from);
}

// Set points are taken over from the record before only when their texts are the same: a record
// with a quoted field between two plain ones keeps its own.
void TestInspectionFigures::setPointsAcrossQuotedRecord() {
    setZone("Europe/Warsaw");
    const QLocale pl(QStringLiteral("pl_PL"));
    const QDateTime at(QDate(2026, 12, 5), QTime(10, 0));
    QByteArray text = sample::headerLine();
    const int lows[] = {2, 5, 2, 2};
    for (int i = 0; i < 4; ++i) {
        sample::Reading r = sample::dayReading(0);
        r.tl[0] = sample::degrees(lows[i]);
        if (i == 1) r.kind[2] = QStringLiteral("Pt;100"); // written quoted
        text += sample::recordLine(at.addSecs(60 * i), r, pl);
    }
    QVERIFY(text.contains("\"Pt;100\""));
    const LogData data = readLogs(text, {}, pl);
    QCOMPARE(int(data.samples.size()), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(data.samples[std::size_t(i)].lower[0], float(lows[i]));
}

QTEST_GUILESS_MAIN(TestInspectionFigures)
#include "tst_inspection_figures.moc"
