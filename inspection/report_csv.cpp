// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <cmath>

namespace kpw::inspection {
namespace {

// The names stand in the order of enum Column, 26 of each; a column added or moved in one must be
// changed in the other too.
constexpr char Header[] =
    "rodzaj;kanał;początek;koniec;czas_s;odczyty;oczekiwane;min;czas_min;max;czas_max;średnia;"
    "mkt;powyżej_th_s;poniżej_tl_s;w_zakresie_s;bez_odczytu_s;wykroczenia;strona;szczyt;"
    "czas_szczytu;stopniominuty;próg;potwierdził;czas_potwierdzenia;komentarz";
// The values index Rows::row_ and fix the order of the fields; ColumnCount must remain last, as it
// sizes the array.
enum Column {
    Kind,
    Channel,
    Start,
    End,
    Seconds,
    Readings,
    Expected,
    Min,
    MinAt,
    Max,
    MaxAt,
    Mean,
    Mkt,
    Above,
    Below,
    InRange,
    Without,
    Excursions,
    SideColumn,
    Peak,
    PeakAt,
    DegreeMinutes,
    Limit,
    AckUser,
    AckAt,
    AckComment,
    ColumnCount
};

// A field with ";", a quote or a line end in double quotes, inner quotes doubled.
QString csvField(const QString& text) {
    // A text such as a;b"c comes out as "a;b""c", so an acknowledgement's comment with separators
    // or several lines remains one field.
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Builds the text row by row: begin() clears the cells and names the kind, the setters fill those
// that apply, and end() writes them out. Cells not set stay empty.
class Rows {
  public:
    explicit Rows(const QTimeZone& zone) : zone_(zone) {
        text_ = QString::fromUtf8(Header) + u'\n';
    }
    void begin(const char* kind) {
        // Without this the cells of the previous row would show up in kinds that do not set them.
        row_.fill(QString());
        row_[Kind] = QString::fromUtf8(kind);
    }
    void set(Column c, const QString& value) { row_[c] = value; }
    void number(Column c, double value, int decimals = 3) {
        // NaN and infinity leave the cell empty instead of writing a word into a column of
        // numbers.
        if (std::isfinite(value)) row_[c] = QString::number(value, 'f', decimals);
    }
    void time(Column c, double key) {
        // The ISO form in the report's zone carries the UTC offset, so the hour repeated in autumn
        // stays unambiguous.
        row_[c] =
            QDateTime::fromSecsSinceEpoch(qint64(std::floor(key)), zone_).toString(Qt::ISODate);
    }
    void end() {
        // Empty cells keep their separators: every row has the same number of fields whatever its
        // kind.
        for (int c = 0; c < ColumnCount; ++c)
            text_ += (c ? QStringLiteral(";") : QString()) + csvField(row_[std::size_t(c)]);
        text_ += u'\n';
    }
    QByteArray bytes() const { return text_.toUtf8(); }

  private:
    QTimeZone zone_;
    std::array<QString, ColumnCount> row_;
    QString text_;
};

} // namespace

// Writes the period, then for each channel its totals, its excursions and its days, and at the end
// the gaps, which concern the whole log and so have no channel.
QByteArray reportCsv(const ReportData& d) {
    const Figures& f = d.figures;
    const Period& p = f.period;
    Rows rows(p.zone);
    rows.begin("okres");
    rows.time(Start, p.from);
    rows.time(End, p.to);
    rows.number(Seconds, p.to - p.from, 0);
    rows.number(Readings, double(f.completeness.present), 0);
    rows.number(Expected, double(f.completeness.expected), 0);
    rows.end();
    for (std::size_t c = 0; c < f.channels.size(); ++c) {
        const ChannelFigures& ch = f.channels[c];
        const QString name = channelName(ch.channel);
        rows.begin("kanał");
        rows.set(Channel, name);
        rows.time(Start, p.from);
        rows.time(End, p.to);
        rows.number(Seconds, p.to - p.from, 0);
        rows.number(Readings, double(ch.readings), 0);
        // Only min is tested before both are read: the code takes min and max to be present
        // together.
        if (ch.min) {
            rows.number(Min, double(*ch.min), 1);
            rows.time(MinAt, ch.minAt);
            rows.number(Max, double(*ch.max), 1);
            rows.time(MaxAt, ch.maxAt);
        }
        if (ch.mean) rows.number(Mean, *ch.mean);
        if (ch.mkt) rows.number(Mkt, *ch.mkt);
        rows.number(Above, ch.above, 0);
        rows.number(Below, ch.below, 0);
        rows.number(InRange, ch.inRange, 0);
        rows.number(Without, ch.withoutReading, 0);
        rows.number(Excursions, double(ch.excursions.size()), 0);
        rows.end();
        for (std::size_t i = 0; i < ch.excursions.size(); ++i) {
            const Excursion& e = ch.excursions[i];
            rows.begin("wykroczenie");
            rows.set(Channel, name);
            rows.time(Start, e.start);
            rows.time(End, e.end);
            rows.number(Seconds, e.end - e.start, 0);
            rows.set(SideColumn, e.side == Side::Above ? QStringLiteral("powyżej TH")
                                                       : QStringLiteral("poniżej TL"));
            rows.number(Peak, double(e.peak), 1);
            rows.time(PeakAt, e.peakAt);
            rows.number(DegreeMinutes, e.degreeMinutes, 1);
            rows.number(Limit, double(e.limit), 1);
            // Uses the same indices as the excursion itself, as prepareReport filled them.
            if (const auto& ack = d.acknowledgements[c][i]) {
                rows.set(AckUser, ack->user);
                rows.time(AckAt, ack->at);
                rows.set(AckComment, ack->comment);
            }
            rows.end();
        }
        for (const DayFigures& day : ch.days) {
            rows.begin("dzień");
            rows.set(Channel, name);
            // The day runs from local midnight to the next, 23 or 25 hours at a change of summer
            // time, cut to the period: an ongoing day ends at the creation time.
            rows.time(
                Start,
                std::max(p.from,
                         double(QDateTime(day.date, QTime(0, 0), p.zone).toSecsSinceEpoch())));
            rows.time(End, std::min(p.to, double(QDateTime(day.date.addDays(1), QTime(0, 0), p.zone)
                                                     .toSecsSinceEpoch())));
            // In a day's row this column holds the time covered by readings, not the distance
            // between start and end as in the other kinds.
            rows.number(Seconds, day.covered, 0);
            if (day.min) rows.number(Min, double(*day.min), 1);
            if (day.max) rows.number(Max, double(*day.max), 1);
            if (day.mkt) rows.number(Mkt, *day.mkt);
            rows.end();
        }
    }
    for (const Gap& g : f.completeness.gaps) {
        rows.begin("luka");
        rows.time(Start, g.start);
        rows.time(End, g.end);
        rows.number(Seconds, g.end - g.start, 0);
        rows.end();
    }
    return rows.bytes();
}

} // namespace kpw::inspection
