// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include "history.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include <cmath>
#include <ctime>

namespace kpw::inspection {
namespace {

// Times within this many seconds of a change of the UTC offset carry their offset.
constexpr qint64 OffsetNearSeconds = 3 * 3600;
// An alarm is raised with the first reading over the limit, a moment before the excursion's
// first held second at worst: acknowledgements of alarms this much earlier still belong to it.
constexpr double AlarmSlackSeconds = 120;

// The process's time zone for the reading of a log written in another: local times in the file
// are that zone's. Restored when the report is done.
class ScopedZone {
  public:
    // An empty zone leaves the environment alone: changed_ stays false and the destructor then
    // does nothing.
    explicit ScopedZone(const QByteArray& zone) {
        // Kept apart from the value because qgetenv gives an empty array both for an unset TZ and
        // for one set to an empty text; the destructor has to tell them apart.
        had_ = qEnvironmentVariableIsSet("TZ");
        old_ = qgetenv("TZ");
        if (zone.isEmpty()) return;
        qputenv("TZ", zone);
        // The C library's local time functions need not notice a changed TZ until tzset rereads
        // it.
        tzset();
        changed_ = true;
    }
    ~ScopedZone() {
        if (!changed_) return;
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

  private:
    bool had_ = false;
    bool changed_ = false;
    QByteArray old_;
};

QString tr(const char* text) {
    return QCoreApplication::translate("kpw::inspection", text);
}

// The sign is written apart from the digits, which come from the absolute value: -12600 s is 210
// minutes and gives "UTC-03:30".
QString offsetText(int seconds) {
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(seconds < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// What the reading and the figures say about the log, in the order an inspector reads it.
QStringList findingsOf(const ReportData& d) {
    // The completeness line must stay first: the PDF prints entry 0 in bold, and in red when data
    // is missing. A log with nothing else to tell gets exactly two lines, this one and the count
    // of lost connections, and the PDF's frame colour relies on that number.
    QStringList out;
    const Completeness& c = d.figures.completeness;
    const Period& p = d.figures.period;
    const QString interval =
        durationText(c.interval) + (c.intervalGiven ? tr(", podany") : tr(", zmierzony"));
    if (c.complete())
        out << tr("Dane kompletne: %1 z %2 oczekiwanych pomiarów (okres odczytu %3).")
                   .arg(c.present)
                   .arg(c.expected)
                   .arg(interval);
    else
        out << tr("UWAGA: dane niepełne: %1 z %2 oczekiwanych pomiarów (okres odczytu %3), "
                  "luk dłuższych niż dwa okresy: %4, dni bez pomiarów: %5.")
                   .arg(c.present)
                   .arg(c.expected)
                   .arg(interval)
                   .arg(c.gaps.size())
                   .arg(c.daysWithout.size());
    if (!d.log.temperature.present)
        out << tr("Dziennika temperatur %1 nie można użyć: %2.")
                   .arg(d.log.temperature.path, d.log.temperature.error);
    const auto& s = d.log.samples;
    // Relies on samples being in time order. With a 60 s interval a first record 120 s after the
    // start passes unmentioned, one at 121 s is reported.
    if (!s.empty() && s.front().key > p.from + 2 * c.interval && s.front().key < p.to)
        out << tr("Dziennik zaczyna się w trakcie okresu: pierwszy pomiar %1.")
                   .arg(localTimeText(s.front().key, p.zone));
    // A log whose last record lies before the period gets no such line; the completeness figures
    // already tell it.
    if (!s.empty() && s.back().key < p.to && s.back().key >= p.from &&
        p.to - s.back().key > 2 * c.interval)
        out << tr("Dziennik kończy się przed końcem okresu: ostatni pomiar %1.")
                   .arg(localTimeText(s.back().key, p.zone));
    for (qint64 line : d.log.notes.laterHeaders)
        out << tr("Dziennik założony na nowo (nagłówek w wierszu %1): plik był zastąpiony.")
                   .arg(line);
    // An empty or unusable file has no beginning to judge, so only a present one with bytes is
    // checked.
    if (d.log.temperature.present && !d.log.notes.headerAtStart && d.log.temperature.bytes > 0)
        out << tr("Plik nie zaczyna się nagłówkiem: jego początek mógł zostać obcięty.");
    if (d.log.notes.unfinishedLastLine)
        out << tr("Ostatni wiersz pliku jest niepełny: plik obcięty w trakcie zapisu.");
    if (d.log.notes.skippedLines > 0)
        out << tr("Wierszy, które nie są pomiarami (pominięte): %1.").arg(d.log.notes.skippedLines);
    if (d.log.notes.outOfOrder > 0)
        out << tr("Pomiarów zapisanych poza kolejnością czasu (uporządkowane): %1.")
                   .arg(d.log.notes.outOfOrder);
    // Here p.to is no longer a midnight but the creation time, put there by prepareReport.
    if (d.ongoing) out << tr("Okres jeszcze trwa: dane do %1.").arg(localTimeText(p.to, p.zone));
    out << tr("Utracone połączenia: %1, nieudane połączenia: %2 (dziennik alarmów).")
               .arg(c.linkLosses.size())
               .arg(c.failedConnections.size());
    if (!d.log.alarm.present)
        out << tr("Dziennika alarmów %1 nie można użyć: %2.")
                   .arg(d.log.alarm.path, d.log.alarm.error);
    qsizetype changes = 0;
    for (const ChannelFigures& ch : d.figures.channels)
        changes += qsizetype(ch.thresholdChanges.size());
    if (changes > 0) out << tr("Zmiany progów TL/TH w okresie: %1 (lista dalej).").arg(changes);
    if (!d.deskError.isEmpty()) out << tr("Potwierdzenia niedostępne: %1.").arg(d.deskError);
    return out;
}

} // namespace

// Channels are 0-based in the code and 1-based for the reader: 0 is "K1".
QString channelName(int channel) {
    return QStringLiteral("K%1").arg(channel + 1);
}

// The offset is compared with those three hours before and after; when either differs it is
// appended, so the two passes through a repeated autumn hour read differently. The result
// therefore has no fixed length, and callers wanting only date and minutes cut it to 16
// characters.
QString localTimeText(double key, const QTimeZone& zone) {
    const qint64 t = qint64(std::floor(key));
    const QDateTime at = QDateTime::fromSecsSinceEpoch(t, zone);
    QString text = at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    const int offset = zone.offsetFromUtc(at);
    if (zone.offsetFromUtc(at.addSecs(-OffsetNearSeconds)) != offset ||
        zone.offsetFromUtc(at.addSecs(OffsetNearSeconds)) != offset)
        text += u' ' + offsetText(offset);
    return text;
}

// Rounding comes first, so 59.6 s is already "1 min". From a minute up the odd seconds are
// dropped: 119 s is "1 min" and 7500 s is "2 h 05 min".
QString durationText(double seconds) {
    const qint64 s = qint64(std::llround(seconds));
    if (s < 60) return QStringLiteral("%1 s").arg(s);
    const qint64 minutes = s / 60 % 60;
    const qint64 hours = s / 3600 % 24;
    const qint64 days = s / 86400;
    const QString rest =
        QStringLiteral("%1 h %2 min").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'));
    // With days present zero hours are still written: 86400 s is "1 d 0 h 00 min".
    return days > 0    ? QStringLiteral("%1 d ").arg(days) + rest
           : hours > 0 ? rest
                       : QStringLiteral("%1 min").arg(minutes);
}

QString degreesText(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // std::round takes halves away from zero, so 0.25 with one decimal becomes "0,3".
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0) rounded = 0; // no "-0,0"
    QString text = QString::number(rounded, 'f', decimals);
    text.replace(u'.', u',');
    return text;
}

// Checks the request before any log is read, then reads, computes and matches acknowledgements. On
// failure the result is empty and the reason goes to error, which may be null.
std::optional<ReportData> prepareReport(const ReportRequest& request, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!request.first.isValid() || !request.last.isValid() || request.last < request.first)
        return fail(tr("okres musi mieć datę początku nie późniejszą niż data końca"));
    if (!QFileInfo(request.folder).isDir())
        return fail(tr("nie ma katalogu %1").arg(request.folder));
    const QByteArray zoneId =
        request.zone.isEmpty() ? QTimeZone::systemTimeZoneId() : request.zone.toUtf8();
    const QTimeZone zone(zoneId);
    // The list of known names is asked only about a requested zone; the system's own id just has
    // to give a valid one.
    if (!zone.isValid() || (!request.zone.isEmpty() && !QTimeZone::isTimeZoneIdAvailable(zoneId)))
        return fail(tr("nieznana strefa czasowa %1").arg(request.zone));
    for (int k : request.channels)
        if (k < 0 || k >= Channels) return fail(tr("nie ma kanału K%1").arg(k + 1));
    // Written as negated comparisons so that NaN is refused as well: NaN > 0 is false.
    if (!(request.activationEnergy > 0) || !(request.intervalMinutes >= 0))
        return fail(tr("energia aktywacji musi być dodatnia, okres odczytu nieujemny"));

    ReportData d;
    d.request = request;
    d.zoneName = QString::fromUtf8(zoneId);
    d.created = request.now.isValid() ? request.now : QDateTime::currentDateTime();
    d.version = QStringLiteral(KPW58_VERSION);
    d.info = controllerInfo(request.folder, request.configuration, request.name);
    {
        // TZ belongs to the whole process, so the block holds nothing but the reading and the old
        // value is back right after it.
        const ScopedZone scoped(request.zone.isEmpty() ? QByteArray() : zoneId);
        d.log = readFolder(request.folder, request.locale);
    }
    // One usable log is enough; with the alarm log alone the report is still made and findingsOf
    // says what is wrong with the other.
    if (!d.log.temperature.present && !d.log.alarm.present)
        return fail(
            tr("w katalogu %1 nie ma dziennika temperatur ani alarmów, których można "
               "użyć (%2: %3)")
                .arg(request.folder, QLatin1String(TemperatureLogName), d.log.temperature.error));
    Period period = makePeriod(request.first, request.last, zone);
    const double now = double(d.created.toSecsSinceEpoch());
    // Must come before computeFigures, which is given the shortened period. A period lying wholly
    // in the future is neither cut nor marked as ongoing.
    if (now < period.to && now > period.from) {
        period.to = now;
        d.ongoing = true;
    }
    std::vector<int> channels = request.channels;
    if (channels.empty())
        for (int k = 0; k < Channels; ++k)
            channels.push_back(k);
    FigureOptions options;
    // The request counts in minutes, the figures in seconds; 0 stays 0 and means a measured
    // interval.
    options.interval = request.intervalMinutes * 60;
    options.activationEnergy = request.activationEnergy;
    d.figures = computeFigures(d.log, period, channels, options);
    // The outer index follows figures.channels and the inner one the channel's excursions; both
    // writers index it as [c][i] without checking.
    d.acknowledgements.resize(d.figures.channels.size());
    std::optional<AcknowledgementSource> desk;
    if (!request.deskDatabase.isEmpty()) {
        desk.emplace(request.deskDatabase);
        d.deskError = desk->error();
    }
    for (std::size_t c = 0; c < d.figures.channels.size(); ++c) {
        const ChannelFigures& ch = d.figures.channels[c];
        // An excursion without an acknowledgement still gets an empty entry, or the later ones
        // would shift. The slack grows with slow polling: 60 s records give 120 s, 300 s records
        // give 300 s.
        for (const Excursion& e : ch.excursions)
            d.acknowledgements[c].push_back(
                desk ? desk->find(d.info.name, ch.channel, e.start, e.end,
                                  std::max(AlarmSlackSeconds, d.figures.completeness.interval))
                     : std::nullopt);
    }
    // Last, because it reads the figures, the ongoing mark and the desk's error set above.
    d.findings = findingsOf(d);
    return d;
}

// The CSV is made before the PDF's own check, so when only the PDF cannot be made the output holds
// both the CSV and an error.
ReportOutput renderReport(const ReportRequest& request) {
    ReportOutput out;
    const auto data = prepareReport(request, &out.error);
    if (!data) return out;
    if (request.csv) out.csv = reportCsv(*data);
    if (request.pdf) {
        // The cast also gives null when no application object exists at all.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            out.error = tr("PDF wymaga programu z QGuiApplication (także offscreen)");
        else
            out.pdf = reportPdf(*data);
    }
    return out;
}

} // namespace kpw::inspection
