// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPicture>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kpw::inspection {
namespace {

// Page geometry in points (the writer's resolution is 72 dpi): A4 with its margins.
constexpr double PageWidth = 595.28;
constexpr double PageHeight = 841.89;
constexpr double Margin = 40;
constexpr double TopMargin = 36;
// The strip kept free at the bottom of a page: room() leaves it out and footer() draws in it.
constexpr double FooterHeight = 24;
constexpr double ContentWidth = PageWidth - 2 * Margin;
// Takes in the day labels and the legend too; the plot's frame is 30 points lower than this.
constexpr double ChartHeight = 250;
// Columns of the chart (two per point of its width): a month of one-minute records is drawn
// from about a thousand lows and highs per channel.
constexpr int ChartColumnCount = int((ContentWidth - 32) * 2);
// A period of at most this many days has its chart's hours marked, every HourTickStep.
constexpr qint64 ShortPeriodDays = 3;
// Gives marks at 06:00, 12:00 and 18:00; midnight already has the day's own line.
constexpr int HourTickStep = 6;
// At most this many lines of link events are listed; the rest are counted.
constexpr int MaxListedEvents = 30;
// Longer periods show the MKT per month in the PDF (per day in the CSV).
constexpr std::size_t MaxDailyRows = 62;
// Days of the daily MKT side by side in two tables.
constexpr int DayTableHalves = 2;

const char* const FontFamily = "Liberation Sans";
// Indexed by the channel's own number, not its place in the report, so a channel keeps its colour
// when only some are asked for.
const QColor ChannelColours[Channels] = {QColor(0x1f, 0x5f, 0xb4), QColor(0xc6, 0x28, 0x28),
                                         QColor(0x2c, 0x8c, 0x2c), QColor(0x7b, 0x4a, 0xa8),
                                         QColor(0xe0, 0x7b, 0x00)};
const QColor Warning(0xb0, 0x00, 0x00);
const QColor Rule(0x90, 0x90, 0x90);
const QColor Shade(0xee, 0xee, 0xee);

// At the writer's 72 dpi one point is one unit of the page, so these sizes compare directly with
// the layout's lengths.
QFont font(double points, bool bold = false) {
    QFont f(QString::fromLatin1(FontFamily));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

QString dayText(const QDate& d) {
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

// A missing figure is shown as a dash, so it cannot be mistaken for 0 degrees.
QString orDash(const std::optional<double>& v, int decimals = 1) {
    return v ? degreesText(*v, decimals) : QStringLiteral("—");
}

// Pages written top to bottom: a cursor, a new page with its footer when the next piece does
// not fit.
// Texts are measured with the PDF writer's metrics whatever is painted on, so that a layout
// painted on a picture (to count the pages) breaks its pages where the PDF's does.
class Pages {
  public:
    // target: the writer itself, or a picture with the writer's metrics (nothing written).
    Pages(QPdfWriter& writer, QPaintDevice& target, const ReportData& data, int total)
        : painter_(&target), writer_(writer), toWriter_(&target == &writer), data_(data),
          total_(total) {
        painter_.setRenderHint(QPainter::Antialiasing);
        y_ = TopMargin;
    }
    // Height of a text wrapped into the width.
    double textHeight(const QFont& f, double width, const QString& text) const {
        // The large height leaves only the width to limit the text. Measuring on the writer, not
        // on the painted device, is what keeps both passes alike.
        return QFontMetricsF(f, &writer_)
            .boundingRect(QRectF(0, 0, width, 1e4), Qt::TextWordWrap, text)
            .height();
    }
    // ensure() writes the footer of each page it leaves, so the last page gets its own here. The
    // body runs while painter_ is still active, and the writer and the data must outlive this
    // object.
    ~Pages() { footer(); }
    QPainter& painter() { return painter_; }
    double y() const { return y_; }
    void advance(double dy) { y_ += dy; }
    // What is left above the footer's strip; it may be less than the next piece needs, hence
    // ensure().
    double room() const { return PageHeight - FooterHeight - y_; }
    int page() const { return page_; }
    // Turns the page if the height does not fit: at y = 800 there are 17.89 points left, so a
    // piece of 25 starts at the top margin of the next page. A piece is never split here; callers
    // must ask for no more than a page holds.
    void ensure(double height) {
        if (height <= room()) return;
        footer();
        // A picture has no pages: when counting, all of them are painted over each other and only
        // page_ matters.
        if (toWriter_) writer_.newPage();
        ++page_;
        y_ = TopMargin;
    }
    // Text wrapped into the content's width; returns its height.
    double paragraph(const QString& text, const QFont& f, const QColor& colour = Qt::black,
                     double indent = 0) {
        painter_.setFont(f);
        const double height = textHeight(f, ContentWidth - indent, text);
        // The paragraph is kept whole: when it does not fit it moves to the next page entirely.
        ensure(height);
        painter_.setPen(colour);
        painter_.drawText(QRectF(Margin + indent, y_, ContentWidth - indent, height),
                          Qt::TextWordWrap, text);
        y_ += height;
        return height;
    }
    // keepWith: the height of what must follow on the same page.
    void heading(const QString& text, double keepWith = 25) {
        ensure(keepWith + 25); // a heading never ends a page
        y_ += 8;
        paragraph(text, font(10.5, true));
        y_ += 3;
    }

  private:
    // Drawn when a page is finished, so page_ must still be the number of the page being left;
    // ensure() raises it only afterwards.
    void footer() {
        painter_.setFont(font(7));
        painter_.setPen(Rule);
        const Period& p = data_.figures.period;
        const QString left =
            QStringLiteral("%1 · %2 – %3 · kpw58-raport %4")
                .arg(data_.info.name, dayText(p.first), dayText(p.last), data_.version);
        const QRectF line(Margin, PageHeight - FooterHeight, ContentWidth, 12);
        painter_.drawLine(QPointF(Margin, line.top() - 2),
                          QPointF(PageWidth - Margin, line.top() - 2));
        painter_.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, left);
        // In the counting pass total_ is 0, and the larger of the two numbers is printed. The text
        // has no influence on where pages break.
        painter_.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                          QStringLiteral("strona %1 z %2").arg(page_).arg(std::max(total_, page_)));
    }

    QPainter painter_;
    QPdfWriter& writer_;
    bool toWriter_;
    const ReportData& data_;
    int total_;
    int page_ = 1;
    double y_ = 0;
};

// A table of wrapped cells whose header comes again on every page it runs onto.
struct Table {
    // Only the proportions count, as each is divided by their sum; there must be one for every
    // cell, since cells index into them.
    std::vector<double> widths; // parts of the width
    QStringList header;
    std::vector<QStringList> rows;
    std::vector<QColor> rowColours; // text colour per row; empty: black
    double x = Margin;
    double width = ContentWidth;
    double points = 7.5;
};

// The tallest wrapped cell decides. The 4 points taken from the width must match the cell
// rectangle in drawRow, or the text would wrap differently from what was measured; the 3 added are
// the space above and below it.
double rowHeight(const Pages& pages, const Table& t, const QStringList& cells, const QFont& f) {
    double total = 0;
    for (double w : t.widths)
        total += w;
    double height = 0;
    for (int c = 0; c < cells.size(); ++c) {
        const double w = t.width * t.widths[std::size_t(c)] / total - 4;
        height = std::max(height, pages.textHeight(f, w, cells[c]));
    }
    return height + 3;
}

void drawRow(QPainter& p, const Table& t, const QStringList& cells, double y, double height,
             const QFont& f, const QColor& colour, bool shaded) {
    double total = 0;
    for (double w : t.widths)
        total += w;
    if (shaded) p.fillRect(QRectF(t.x, y, t.width, height), Shade);
    // Set anew for every row, because a footer or a header row drawn in between leaves its own
    // font and pen.
    p.setFont(f);
    p.setPen(colour);
    double x = t.x;
    for (int c = 0; c < cells.size(); ++c) {
        const double w = t.width * t.widths[std::size_t(c)] / total;
        p.drawText(QRectF(x + 2, y + 1.5, w - 4, height), Qt::TextWordWrap, cells[c]);
        x += w;
    }
    p.setPen(QPen(Rule, 0.3));
    p.drawLine(QPointF(t.x, y + height), QPointF(t.x + t.width, y + height));
}

// Draws the table from the cursor on; returns the height used on its last page.
void drawTable(Pages& pages, const Table& t, double* bottom = nullptr) {
    QPainter& p = pages.painter();
    const QFont head = font(t.points, true);
    const QFont body = font(t.points);
    // Measured with the bold font it is drawn in, which can wrap where the body font would not.
    const double headHeight = rowHeight(pages, t, t.header, head);
    bool headerDrawn = false;
    // The second condition lets a table without rows pass once, to draw its header; the break
    // below then ends the loop.
    for (std::size_t r = 0; r < t.rows.size() || !headerDrawn; ++r) {
        const double h = r < t.rows.size() ? rowHeight(pages, t, t.rows[r], body) : 0;
        const int page = pages.page();
        // The first row is asked for together with the header, so a header never stands alone at
        // the foot of a page.
        pages.ensure(h + (headerDrawn ? 0 : headHeight));
        // A changed page number shows that ensure() has just turned the page, and the header is
        // repeated before the row.
        if (!headerDrawn || pages.page() != page) {
            drawRow(p, t, t.header, pages.y(), headHeight, head, Qt::black, true);
            pages.advance(headHeight);
            headerDrawn = true;
        }
        if (r >= t.rows.size()) break;
        const QColor colour = r < t.rowColours.size() ? t.rowColours[r] : QColor(Qt::black);
        drawRow(p, t, t.rows[r], pages.y(), h, body, colour, false);
        pages.advance(h);
    }
    if (bottom) *bottom = pages.y();
}

// The smallest of 1, 2, 5 or 10 times a power of ten that splits the range into at most the wanted
// number of parts: 23 degrees in 6 parts is 3.83, so the step is 5. The range must be above zero
// for the logarithm.
double niceStep(double range, int ticks) {
    const double raw = range / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

// Per pixel column of the chart: the first record's instant and, per channel, the lowest and
// highest reading and whether the reading rises through the column; worked out once, in one walk
// over the records, for both layouts of the PDF.
struct ChartColumns {
    struct Column {
        bool any = false; // a record falls into it
        bool gap = false; // a gap lies before its first record (or, empty, across it)
        double key = 0;   // of its first record
        // low and high give the stroke drawn for the column, first and last only its direction.
        // Where a channel has no reading in the column, low and high keep their infinite starting
        // values.
        std::array<float, Channels> low{}, high{}, first{}, last{};
    };
    std::vector<Column> columns;
};

// Puts each record into a column by its place in the period. The records must be in time order,
// both for the binary search and so that the column number never goes back.
ChartColumns chartColumns(const ReportData& d, int count) {
    const Figures& f = d.figures;
    const Period& period = f.period;
    const auto& samples = d.log.samples;
    // The same rule of two reading intervals as the report states for its list of gaps.
    const double gapSeconds = 2 * f.completeness.interval;
    const double span = period.to - period.from;
    constexpr float Inf = std::numeric_limits<float>::infinity();
    ChartColumns out;
    out.columns.resize(std::size_t(std::max(count, 1)));
    // Any real reading replaces these, while NaN fails both comparisons further down and leaves
    // them as they are.
    for (auto& c : out.columns)
        for (int k = 0; k < Channels; ++k)
            c.low[std::size_t(k)] = Inf, c.high[std::size_t(k)] = -Inf;
    const auto byKey = [](const Sample& s, double key) { return s.key < key; };
    const std::size_t begin = std::size_t(
        std::lower_bound(samples.begin(), samples.end(), period.from, byKey) - samples.begin());
    // One record from before the period is taken too, so that the curve begins at the left edge;
    // clamping puts it into column 0.
    const std::size_t first = begin > 0 ? begin - 1 : begin;
    int previous = -1;
    for (std::size_t i = first; i < samples.size() && samples[i].key < period.to; ++i) {
        const Sample& s = samples[i];
        const int c = std::clamp(int((s.key - period.from) / span * count), 0, count - 1);
        ChartColumns::Column& col = out.columns[std::size_t(c)];
        const bool gap = i > first && s.key - samples[i - 1].key > gapSeconds;
        if (c != previous) {
            // Columns skipped between two records are marked only if a gap lies between those
            // records. On a one-day chart a column spans about 89 s, so records ten minutes apart
            // leave several empty columns, and the curve must run on across them.
            for (int e = previous + 1; e < c; ++e)
                out.columns[std::size_t(e)].gap = gap;
            if (!col.any) {
                col.any = true;
                // The record from before the period is moved to its start, or it would be drawn
                // left of the frame.
                col.key = std::max(s.key, period.from);
                // The very first record has nothing to be joined to, so it counts as following a
                // gap.
                col.gap = gap || i == first;
                for (int k = 0; k < Channels; ++k)
                    col.first[std::size_t(k)] = s.measured[std::size_t(k)];
            }
            previous = c;
        } else if (gap) {
            col.gap = true; // a gap inside a column breaks the line there too
        }
        // NaN, a missing reading, changes neither extreme but does become last.
        for (int k = 0; k < Channels; ++k) {
            const float v = s.measured[std::size_t(k)];
            col.low[std::size_t(k)] = v < col.low[std::size_t(k)] ? v : col.low[std::size_t(k)];
            col.high[std::size_t(k)] = v > col.high[std::size_t(k)] ? v : col.high[std::size_t(k)];
            col.last[std::size_t(k)] = v;
        }
    }
    return out;
}

// The period's temperatures of every channel with the thresholds as dashed steps, drawn from
// the lows and highs of each column (the chart's min/max summaries).
void drawChart(Pages& pages, const ReportData& d, const ChartColumns& chart) {
    const Figures& f = d.figures;
    const Period& period = f.period;
    const auto& samples = d.log.samples;
    QPainter& p = pages.painter();
    pages.ensure(ChartHeight + 30);
    // The 28 points on the left hold the temperature labels and the space below the frame the
    // dates and the legend. The 32 taken from the width is also in ChartColumnCount; change both
    // together.
    const QRectF area(Margin + 28, pages.y() + 4, ContentWidth - 32, ChartHeight - 30);
    const auto byKey = [](const Sample& s, double key) { return s.key < key; };
    const std::size_t begin = std::size_t(
        std::lower_bound(samples.begin(), samples.end(), period.from, byKey) - samples.begin());
    const std::size_t end = std::size_t(
        std::lower_bound(samples.begin(), samples.end(), period.to, byKey) - samples.begin());
    // The records drawn: those of the period and one before it.
    const std::size_t first = begin > 0 ? begin - 1 : begin;
    // A channel's thresholds in the period: the first record's, then each change seen.
    const auto steps = [&](const ChannelFigures& ch, bool upper) {
        std::vector<std::pair<double, float>> out;
        // Without a record before the period's end there is no threshold to begin with.
        if (first == end) return out;
        const Sample& s = samples[first];
        // A start taken from the record before the period is drawn from the period's first
        // instant.
        out.emplace_back(std::max(s.key, period.from), upper ? s.upper[std::size_t(ch.channel)]
                                                             : s.lower[std::size_t(ch.channel)]);
        for (const ThresholdChange& c : ch.thresholdChanges)
            if (c.upper == upper) out.emplace_back(c.key, c.after);
        return out;
    };
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    // Thresholds count as well as readings, so a limit the temperature never came near is still in
    // view.
    for (const ChannelFigures& ch : f.channels) {
        if (ch.min) lo = std::min(lo, double(*ch.min));
        if (ch.max) hi = std::max(hi, double(*ch.max));
        for (bool upper : {false, true})
            for (const auto& [key, v] : steps(ch, upper))
                if (std::isfinite(v)) lo = std::min(lo, double(v)), hi = std::max(hi, double(v));
    }
    // Neither readings nor thresholds: the grid still needs some scale.
    if (!std::isfinite(lo)) lo = 0, hi = 10;
    // Widens a flat curve: a constant 5.0 without thresholds is shown from 4 to 6. It also keeps
    // the range above zero for niceStep and for the division in yOf.
    if (hi - lo < 2) lo -= 1, hi += 1;
    const double step = niceStep(hi - lo, 6);
    // Rounded out to whole steps and half a step more, so no extreme lies on the frame. Values
    // from 2 to 8 give a step of 1 and a scale from 1.5 to 8.5, with grid lines at 2 to 8.
    lo = std::floor(lo / step) * step - step / 2;
    hi = std::ceil(hi / step) * step + step / 2;
    const double span = period.to - period.from;
    const auto xOf = [&](double key) {
        return area.left() + (key - period.from) / span * area.width();
    };
    // Page coordinates grow downwards, so a higher temperature needs a smaller y.
    const auto yOf = [&](double v) { return area.bottom() - (v - lo) / (hi - lo) * area.height(); };

    // Grid: temperatures and days (labels as many as fit).
    p.setFont(font(6.5));
    p.setPen(QPen(Shade.darker(115), 0.4));
    for (double v = std::ceil(lo / step) * step; v <= hi; v += step) {
        p.setPen(QPen(Shade.darker(115), 0.4));
        p.drawLine(QPointF(area.left(), yOf(v)), QPointF(area.right(), yOf(v)));
        p.setPen(Qt::black);
        p.drawText(QRectF(Margin, yOf(v) - 5, 25, 10), Qt::AlignRight | Qt::AlignVCenter,
                   degreesText(v, step < 1 ? 1 : 0));
    }
    const qint64 days = period.first.daysTo(period.last) + 1;
    // Thins the labels so that they do not run into each other: a period of 31 days has one every
    // fifth day, seven in all.
    const qint64 labelEvery = days <= 8 ? 1 : (days <= 16 ? 2 : (days <= 62 ? 5 : 30));
    // Goes one day further than the period, so the closing midnight gets its line; the label below
    // is kept to days of the period.
    for (QDate day = period.first; day <= period.last.addDays(1); day = day.addDays(1)) {
        const double key = double(QDateTime(day, QTime(0, 0), period.zone).toSecsSinceEpoch());
        // Drops the midnights an ongoing period has not reached.
        if (key < period.from || key > period.to) continue;
        const double x = xOf(key);
        p.setPen(QPen(Shade.darker(115), 0.4));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        const qint64 n = period.first.daysTo(day);
        if (n % labelEvery == 0 && day <= period.last) {
            p.setPen(Qt::black);
            p.drawText(
                QRectF(x - 20, area.bottom() + 2, 40, 9), Qt::AlignHCenter | Qt::AlignTop,
                day.toString(days <= 62 ? QStringLiteral("dd.MM") : QStringLiteral("MM.yyyy")));
        }
    }
    // A few days: the local hours between the days too (a change of summer time shows).
    if (days <= ShortPeriodDays) {
        for (QDate day = period.first; day <= period.last; day = day.addDays(1))
            for (int hour = HourTickStep; hour < 24; hour += HourTickStep) {
                const QDateTime at(day, QTime(hour, 0), period.zone);
                if (at.time().hour() != hour) continue; // skipped by summer time
                const double x = xOf(double(at.toSecsSinceEpoch()));
                p.setPen(QPen(Shade.darker(105), 0.3));
                p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
                p.setPen(Rule);
                p.drawText(QRectF(x - 15, area.bottom() + 2, 30, 9),
                           Qt::AlignHCenter | Qt::AlignTop, at.toString(QStringLiteral("HH:mm")));
            }
    }
    p.setPen(QPen(Qt::black, 0.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);

    // Gaps shaded: the reader sees where no record is.
    for (const Gap& g : f.completeness.gaps)
        p.fillRect(QRectF(QPointF(xOf(g.start), area.top()), QPointF(xOf(g.end), area.bottom())),
                   QColor(0xff, 0xd8, 0xd8, 160));

    p.save();
    // Keeps curves and thresholds inside the frame. The restore() after the loop lifts it again,
    // since the legend lies below the frame.
    p.setClipRect(area);
    for (const ChannelFigures& ch : f.channels) {
        const std::size_t k = std::size_t(ch.channel);
        QPainterPath line;
        // Tells whether the next point is joined to the one before or begins a new piece.
        bool drawing = false;
        for (const ChartColumns::Column& col : chart.columns) {
            // Tested before the empty columns are passed over, because a gap can be marked on a
            // column without any record.
            if (col.gap) drawing = false;
            if (!col.any) continue;
            const float low = col.low[k], high = col.high[k];
            // Records exist here but this channel has no reading in them, so its curve is broken
            // while the others run on.
            if (!std::isfinite(low)) {
                drawing = false;
                continue;
            }
            const double x = std::max(xOf(col.key), area.left());
            // Each column is one upright stroke from low to high or back. Following the direction
            // of the readings makes the joins to its neighbours run the way the temperature did. A
            // NaN at either end makes the comparison false and counts as rising.
            const bool rising = !(col.first[k] > col.last[k]);
            const QPointF a(x, yOf(rising ? low : high));
            const QPointF b(x, yOf(rising ? high : low));
            if (drawing)
                line.lineTo(a);
            else
                line.moveTo(a);
            line.lineTo(b);
            drawing = true;
        }
        p.setPen(QPen(ChannelColours[k], 0.8));
        p.drawPath(line);
        // Thresholds: a change holds from its record on.
        QPen dashed(ChannelColours[k], 0.6, Qt::DashLine);
        p.setPen(dashed);
        // The last threshold is drawn to one interval after the last record, not to the period's
        // end: a log that stops at noon shows no limits for the afternoon.
        const double last =
            end > first ? std::min(period.to, samples[end - 1].key + f.completeness.interval)
                        : period.from;
        for (bool upper : {false, true}) {
            // These are the threshold's steps, hiding the curve's path of the same name. Each
            // holds until the next one starts, which needs them in time order.
            const auto line = steps(ch, upper);
            for (std::size_t i = 0; i < line.size(); ++i) {
                const double until = i + 1 < line.size() ? line[i + 1].first : last;
                // An unknown threshold leaves a blank stretch in the dashed line.
                if (std::isfinite(line[i].second))
                    p.drawLine(QPointF(xOf(line[i].first), yOf(line[i].second)),
                               QPointF(xOf(until), yOf(line[i].second)));
            }
        }
    }
    p.restore();
    // Legend.
    double x = area.left();
    const double ly = area.bottom() + 13;
    p.setFont(font(7));
    for (const ChannelFigures& ch : f.channels) {
        p.setPen(QPen(ChannelColours[ch.channel], 1.5));
        p.drawLine(QPointF(x, ly + 4), QPointF(x + 14, ly + 4));
        p.setPen(Qt::black);
        p.drawText(QRectF(x + 17, ly, 30, 9), Qt::AlignLeft | Qt::AlignVCenter,
                   channelName(ch.channel));
        x += 44;
    }
    p.setPen(QPen(Qt::black, 0.6, Qt::DashLine));
    p.drawLine(QPointF(x, ly + 4), QPointF(x + 14, ly + 4));
    p.setPen(Qt::black);
    p.drawText(QRectF(x + 17, ly, 160, 9), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("progi TL i TH (kreskowane)"));
    p.fillRect(QRectF(x + 150, ly + 1, 14, 7), QColor(0xff, 0xd8, 0xd8));
    p.drawText(QRectF(x + 167, ly, 120, 9), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("luka w zapisie"));
    // The frame ends 224 points below the cursor and the legend at 246, so this height covers
    // both.
    pages.advance(ChartHeight);
}

// Takes the thresholds of the latest record before the period's end, which may be older than the
// period itself. Without such a record the whole cell is a dash; a single unknown threshold gives
// a dash on its side only, as in "— / 8".
QString thresholdsText(const ReportData& d, int k) {
    const auto& s = d.log.samples;
    const Period& p = d.figures.period;
    std::optional<float> tl, th;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        if (it->key >= p.to) continue;
        if (it->key < p.from && tl) break;
        tl = it->lower[std::size_t(k)];
        th = it->upper[std::size_t(k)];
        break;
    }
    if (!tl) return QStringLiteral("—");
    const auto text = [](float v) {
        return std::isnan(v) ? QStringLiteral("—") : degreesText(v, 0);
    };
    return text(*tl) + QStringLiteral(" / ") + text(*th);
}

void header(Pages& pages, const ReportData& d) {
    const ControllerInfo& info = d.info;
    const Period& p = d.figures.period;
    pages.paragraph(QStringLiteral("Raport temperatur: %1").arg(info.name), font(15, true));
    pages.advance(4);
    QStringList lines;
    QStringList labels;
    if (!info.building.isEmpty()) labels << QStringLiteral("Budynek: %1").arg(info.building);
    if (!info.room.isEmpty()) labels << QStringLiteral("Pomieszczenie: %1").arg(info.room);
    // With neither building nor room known the folder tells which controller it is.
    if (labels.isEmpty()) labels << QStringLiteral("Katalog: %1").arg(info.folder);
    lines << labels.join(QStringLiteral("   ·   "));
    lines << QStringLiteral("Adres: %1   ·   Nr seryjny: %2")
                 .arg(info.address.isEmpty() ? QStringLiteral("—") : info.address,
                      info.serial.isEmpty() ? QStringLiteral("—") : info.serial);
    // The offsets at the period's start and end: a change of summer time inside shows both.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(qint64(p.from), p.zone);
    // p.to is the first instant after the period; one second earlier still belongs to it.
    const QDateTime end = QDateTime::fromSecsSinceEpoch(qint64(p.to) - 1, p.zone);
    QString offsets = p.zone.displayName(start, QTimeZone::OffsetName);
    // Two offsets appear only if they differ, as in "UTC+02:00 → UTC+01:00" for a period across
    // the autumn change.
    if (p.zone.offsetFromUtc(end) != p.zone.offsetFromUtc(start))
        offsets += QStringLiteral(" → ") + p.zone.displayName(end, QTimeZone::OffsetName);
    lines << QStringLiteral("Okres: %1 – %2 (cały dzień), strefa czasowa %3 (%4)")
                 .arg(dayText(p.first), dayText(p.last), d.zoneName, offsets);
    QStringList channels;
    for (const ChannelFigures& ch : d.figures.channels)
        channels << channelName(ch.channel);
    lines << QStringLiteral("Kanały: %1   ·   MKT przy ΔH = %2 kJ/mol   ·   pomiary co %3")
                 .arg(channels.join(QStringLiteral(", ")),
                      degreesText(d.request.activationEnergy, 3),
                      durationText(d.figures.completeness.interval));
    lines << QStringLiteral("Utworzono: %1 (%2)   ·   kpw58-raport %3")
                 .arg(d.created.toTimeZone(p.zone).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                      d.zoneName, d.version);
    for (const QString& line : lines)
        pages.paragraph(line, font(8.5));
}

void findings(Pages& pages, const ReportData& d) {
    // findingsOf writes two lines when there is nothing to remark on, completeness and the
    // connection counts. A third means something about the log needs reading, so the frame turns
    // red even if no measurement is missing.
    const bool complete = d.figures.completeness.complete() && d.findings.size() <= 2;
    pages.heading(QStringLiteral("Kompletność zapisu"));
    QPainter& p = pages.painter();
    const double top = pages.y();
    pages.advance(3);
    for (int i = 0; i < d.findings.size(); ++i) {
        const bool first = i == 0;
        pages.paragraph(QStringLiteral("• ") + d.findings[i], font(8.5, first),
                        first && !d.figures.completeness.complete() ? Warning : QColor(Qt::black),
                        6);
    }
    pages.advance(3);
    // Drawn after the texts, since only then is the height of the box known.
    p.setPen(QPen(complete ? QColor(0x2c, 0x8c, 0x2c) : Warning, complete ? 0.8 : 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(Margin, top, ContentWidth, pages.y() - top));
}

void summary(Pages& pages, const ReportData& d) {
    pages.heading(QStringLiteral("Podsumowanie kanałów [°C]"));
    const QTimeZone& zone = d.figures.period.zone;
    Table t;
    // Parts of their sum, 94: the first column gets 5/94 of the content's width, about 27 points.
    t.widths = {5, 8, 15, 15, 7, 7, 10, 10, 10, 7};
    // The last heading contains a soft hyphen, a place to break the word in its narrow column.
    t.header = {QStringLiteral("Kanał"),       QStringLiteral("TL / TH"),
                QStringLiteral("Minimum"),     QStringLiteral("Maksimum"),
                QStringLiteral("Średnia"),     QStringLiteral("MKT"),
                QStringLiteral("Powyżej TH"),  QStringLiteral("Poniżej TL"),
                QStringLiteral("Bez odczytu"), QStringLiteral("Wykro­czenia")};
    for (const ChannelFigures& ch : d.figures.channels) {
        // Sixteen characters are "dd.MM.yyyy HH:mm": the seconds and a possible UTC offset are cut
        // off to fit the column.
        const auto at = [&](double key) { return localTimeText(key, zone).left(16); };
        t.rows.push_back({channelName(ch.channel), thresholdsText(d, ch.channel),
                          ch.min ? degreesText(*ch.min) + QStringLiteral("\n") + at(ch.minAt)
                                 : QStringLiteral("—"),
                          ch.max ? degreesText(*ch.max) + QStringLiteral("\n") + at(ch.maxAt)
                                 : QStringLiteral("—"),
                          orDash(ch.mean, 2), orDash(ch.mkt, 2), durationText(ch.above),
                          durationText(ch.below), durationText(ch.withoutReading),
                          QString::number(ch.excursions.size())});
        // Pushed once for every row, since drawTable pairs the colours with the rows by index.
        t.rowColours.push_back(ch.excursions.empty() ? QColor(Qt::black) : Warning);
    }
    drawTable(pages, t);
}

void excursions(Pages& pages, const ReportData& d) {
    pages.heading(QStringLiteral("Wykroczenia poza progi"));
    const QTimeZone& zone = d.figures.period.zone;
    Table t;
    t.widths = {5, 7, 14, 14, 9, 6, 7, 26};
    t.header = {
        QStringLiteral("Kanał"),    QStringLiteral("Rodzaj"),
        QStringLiteral("Początek"), QStringLiteral("Koniec"),
        QStringLiteral("Czas"),     QStringLiteral("Szczyt"),
        QStringLiteral("°C·min"),   QStringLiteral("Potwierdzenie (kto, kiedy, komentarz)")};
    for (std::size_t c = 0; c < d.figures.channels.size(); ++c) {
        const ChannelFigures& ch = d.figures.channels[c];
        for (std::size_t i = 0; i < ch.excursions.size(); ++i) {
            const Excursion& e = ch.excursions[i];
            QString ack = QStringLiteral("—");
            // The comment begins a line of its own, and the row grows with it because its height
            // is measured from the text.
            if (const auto& a = d.acknowledgements[c][i])
                ack = QStringLiteral("%1, %2%3")
                          .arg(a->user, localTimeText(a->at, zone),
                               a->comment.isEmpty() ? QString() : u'\n' + a->comment);
            t.rows.push_back(
                {channelName(ch.channel),
                 (e.side == Side::Above ? QStringLiteral("> TH ") : QStringLiteral("< TL ")) +
                     degreesText(e.limit, 0),
                 localTimeText(e.start, zone) +
                     (e.fromBefore ? QStringLiteral(" (przed okresem)") : QString()),
                 localTimeText(e.end, zone) +
                     (e.pastEnd ? QStringLiteral(" (trwa dalej)") : QString()),
                 durationText(e.end - e.start), degreesText(e.peak), degreesText(e.degreeMinutes),
                 ack});
        }
    }
    // An explicit sentence says there were none; drawTable would print a bare header.
    if (t.rows.empty()) {
        pages.paragraph(QStringLiteral("Brak wykroczeń w okresie."), font(8.5));
        return;
    }
    drawTable(pages, t);
}

// One row of the MKT table: a day, or a month of a long period, with each channel's MKT and
// the part of the time with a reading.
struct KineticRow {
    // Both lists below follow the order of figures.channels. A coveredPart of 1 means full
    // coverage, within one reading interval.
    QString label;
    std::vector<std::optional<double>> mkt;
    std::vector<double> coveredPart;
};

// Needs at least one channel. The dates are taken from the first channel and the others are read
// at the same indices, so all must list the same days.
std::vector<KineticRow> kineticRows(const ReportData& d, bool monthly) {
    const auto& channels = d.figures.channels;
    const QTimeZone& zone = d.figures.period.zone;
    std::vector<KineticRow> rows;
    const std::size_t days = channels.front().days.size();
    for (std::size_t i = 0; i < days;) {
        const QDate date = channels.front().days[i].date;
        std::size_t j = i + 1;
        // Joins the following days of the same month. A period from 15 January to 20 March gives
        // three rows, the first and the last for part of a month only.
        while (monthly && j < days && channels.front().days[j].date.month() == date.month())
            ++j;
        KineticRow row;
        row.label = monthly ? date.toString(QStringLiteral("MM.yyyy")) : dayText(date);
        // From the first day's midnight to the one after the last day, so a day with a change of
        // summer time counts 23 or 25 hours.
        const double length =
            double(QDateTime(channels.front().days[j - 1].date.addDays(1), QTime(0, 0), zone)
                       .toSecsSinceEpoch() -
                   QDateTime(date, QTime(0, 0), zone).toSecsSinceEpoch());
        for (const ChannelFigures& ch : channels) {
            // A month's MKT from its days': each day's stands for its readings' exponentials.
            std::vector<double> values, weights;
            double covered = 0;
            for (std::size_t k = i; k < j; ++k) {
                covered += ch.days[k].covered;
                if (ch.days[k].mkt) {
                    values.push_back(*ch.days[k].mkt);
                    // Weighted by the time covered: a day with 12 hours of readings counts half as
                    // much as a full one.
                    weights.push_back(ch.days[k].covered);
                }
            }
            row.mkt.push_back(values.empty() ? std::nullopt
                                             : std::optional<double>(meanKinetic(
                                                   values, weights, d.request.activationEnergy)));
            // Being short by no more than one interval counts as full. With 600 s polling a day
            // with 85800 s covered is 1, one with 43200 s is 0.5.
            row.coveredPart.push_back(
                covered < length - d.figures.completeness.interval ? covered / length : 1.0);
        }
        rows.push_back(std::move(row));
        i = j;
    }
    return rows;
}

void kineticTable(Pages& pages, const ReportData& d) {
    const auto& channels = d.figures.channels;
    if (channels.empty()) return;
    // Decided by the number of days, so 62 are still listed one by one and 63 are put together by
    // month.
    const bool monthly = channels.front().days.size() > MaxDailyRows;
    const std::vector<KineticRow> rows = kineticRows(d, monthly);
    // Rounded up, so the left table takes the odd row: 31 days are split into 16 and 15.
    const std::size_t perHalf = (rows.size() + DayTableHalves - 1) / DayTableHalves;
    const double gapBetween = 10;
    const double halfWidth = (ContentWidth - gapBetween * (DayTableHalves - 1)) / DayTableHalves;
    // Side by side where the halves fit on one page, else one table running on.
    const double rowPoints = 9.5;
    // An estimate from a fixed row height with one row for the header: 16 rows need 167.5 points.
    const double needed = double(perHalf + 1) * rowPoints + 6;
    const int halves = needed <= PageHeight - TopMargin - FooterHeight - 40 ? DayTableHalves : 1;
    const std::size_t rowsPerTable = halves == 1 ? rows.size() : perHalf;
    pages.heading(monthly ? QStringLiteral("MKT miesięczne [°C] (dobowe w pliku CSV; w nawiasie "
                                           "część czasu z odczytem, gdy niepełna)")
                          : QStringLiteral("MKT dobowe [°C] (w nawiasie część doby z odczytem, "
                                           "gdy brak więcej niż okresu odczytu)"),
                  halves > 1 ? needed : 25);
    // Asked again after the heading, which may have wrapped. Both tables must start on the same
    // page, as the second goes back up to the height noted in top.
    if (halves > 1) pages.ensure(needed);
    const double top = pages.y();
    double lowest = top;
    for (int half = 0; half < halves; ++half) {
        Table t;
        t.x = halves == 1 ? Margin : Margin + half * (halfWidth + gapBetween);
        t.width = halves == 1 ? ContentWidth : halfWidth;
        t.points = 6.8;
        t.widths = {10};
        t.header = {monthly ? QStringLiteral("Miesiąc") : QStringLiteral("Dzień")};
        for (const ChannelFigures& ch : channels) {
            t.widths.push_back(10);
            t.header << channelName(ch.channel);
        }
        for (std::size_t i = half * rowsPerTable;
             i < std::min(rows.size(), (half + 1) * rowsPerTable); ++i) {
            QStringList cells{rows[i].label};
            for (std::size_t c = 0; c < channels.size(); ++c) {
                QString cell = orDash(rows[i].mkt[c], 2);
                // Rounded down so that a part below 1 never reads 100%: 0.996 is shown as 99%.
                if (rows[i].mkt[c] && rows[i].coveredPart[c] < 1)
                    cell += QStringLiteral(" (%1%)").arg(std::floor(100 * rows[i].coveredPart[c]));
                cells << cell;
            }
            t.rows.push_back(cells);
        }
        // A single row leaves the second half empty, and drawTable would still draw its header.
        if (t.rows.empty()) continue;
        // Moves the cursor back up to put this table beside the first one.
        if (half > 0) pages.advance(top - pages.y());
        double bottom = 0;
        drawTable(pages, t, &bottom);
        lowest = std::max(lowest, bottom);
    }
    // Continues below the taller of the two tables.
    pages.advance(lowest - pages.y());
}

void record(Pages& pages, const ReportData& d) {
    const Completeness& c = d.figures.completeness;
    const QTimeZone& zone = d.figures.period.zone;
    pages.heading(QStringLiteral("Luki w zapisie (dłuższe niż dwa okresy odczytu)"));
    if (c.gaps.empty()) pages.paragraph(QStringLiteral("Brak luk."), font(8.5));
    for (const Gap& g : c.gaps)
        pages.paragraph(QStringLiteral("%1 – %2 (%3)")
                            .arg(localTimeText(g.start, zone), localTimeText(g.end, zone),
                                 durationText(g.end - g.start)),
                        font(8), Warning, 6);
    if (!c.daysWithout.empty()) {
        QStringList days;
        for (const QDate& day : c.daysWithout)
            days << dayText(day);
        pages.paragraph(QStringLiteral("Dni bez żadnego pomiaru: ") +
                            days.join(QStringLiteral(", ")),
                        font(8, true), Warning, 6);
    }
    pages.heading(QStringLiteral("Połączenie ze sterownikiem (dziennik alarmów)"));
    // A merged copy, as the two kinds of event come in separate lists and are to be read in order
    // of time.
    std::vector<AlarmEvent> events = c.linkLosses;
    events.insert(events.end(), c.failedConnections.begin(), c.failedConnections.end());
    std::sort(events.begin(), events.end(),
              [](const AlarmEvent& a, const AlarmEvent& b) { return a.key < b.key; });
    if (events.empty())
        pages.paragraph(QStringLiteral("Brak utraconych i nieudanych połączeń."), font(8.5));
    for (std::size_t i = 0; i < events.size() && i < MaxListedEvents; ++i)
        pages.paragraph(localTimeText(events[i].key, zone) + QStringLiteral("   ") +
                            events[i].message,
                        font(8), Qt::black, 6);
    // Of 45 events, 30 are listed and the line says 15 more.
    if (events.size() > MaxListedEvents)
        pages.paragraph(QStringLiteral("… i %1 dalszych (pełna lista w dzienniku alarmów).")
                            .arg(events.size() - MaxListedEvents),
                        font(8), Qt::black, 6);
    // Collected first, so that an empty list can be answered with a sentence. The lines go channel
    // by channel, not in one order of time.
    QStringList changes;
    for (const ChannelFigures& ch : d.figures.channels)
        for (const ThresholdChange& t : ch.thresholdChanges) {
            const auto text = [](float v) {
                return std::isnan(v) ? QStringLiteral("—") : degreesText(v, 0);
            };
            changes << QStringLiteral("%1   %2 %3: %4 → %5")
                           .arg(localTimeText(t.key, zone), channelName(t.channel),
                                t.upper ? QStringLiteral("TH") : QStringLiteral("TL"),
                                text(t.before), text(t.after));
        }
    pages.heading(QStringLiteral("Zmiany progów widoczne w zapisie"));
    if (changes.isEmpty()) pages.paragraph(QStringLiteral("Progi bez zmian w okresie."), font(8.5));
    for (const QString& line : changes)
        pages.paragraph(line, font(8), Qt::black, 6);
}

void sources(Pages& pages, const ReportData& d) {
    pages.heading(QStringLiteral("Pliki źródłowe (SHA-256 odczytanych bajtów)"));
    for (const SourceFile* f : {&d.log.temperature, &d.log.alarm}) {
        // A file that could not be used is still named, with the reason in place of its size.
        const QString state = f->present ? QStringLiteral("%1 B").arg(f->bytes) : f->error;
        pages.paragraph(QStringLiteral("%1 (%2)").arg(f->path, state), font(7.5), Qt::black, 6);
        // The checksum is of the bytes read, so a file that was not read has none to show.
        if (f->present)
            pages.paragraph(QStringLiteral("SHA-256: ") + QString::fromLatin1(f->sha256), font(7.5),
                            Qt::black, 12);
    }
}

// Lays the report out; with `count` on a picture only, returning the number of pages.
int writePages(QIODevice& device, const ReportData& d, int total, const ChartColumns& chart,
               bool count) {
    // Needed in the counting pass as well, because texts are measured with its metrics; what it
    // writes to the device then is thrown away.
    QPdfWriter writer(&device);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // The layout counts from the corner of the sheet and adds its own margins, so the writer must
    // not add any.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Makes one unit one point, which the constants for the A4 page assume.
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Raport temperatur: %1").arg(d.info.name));
    writer.setCreator(QStringLiteral("kpw58-raport %1").arg(d.version));
    QPicture picture;
    // Declared last so that it is destroyed first: its footer is drawn and its painting ended
    // while the writer and the picture still exist.
    Pages pages(writer, count ? static_cast<QPaintDevice&>(picture) : writer, d, total);
    header(pages, d);
    findings(pages, d);
    summary(pages, d);
    pages.heading(QStringLiteral("Przebieg temperatur"));
    drawChart(pages, d, chart);
    excursions(pages, d);
    kineticTable(pages, d);
    record(pages, d);
    sources(pages, d);
    return pages.page();
}

} // namespace

QByteArray reportPdf(const ReportData& data) {
    // Laid out once on a picture to count the pages, then written with "strona N z M".
    QBuffer counting;
    counting.open(QIODevice::WriteOnly);
    // The walk over the records does not depend on the layout, so its result serves both passes.
    const ChartColumns chart = chartColumns(data, ChartColumnCount);
    // The total is not known yet, hence 0. The second pass must lay out the same data in the same
    // way, or the number in the footers would not match its pages.
    const int total = writePages(counting, data, 0, chart, true);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    writePages(out, data, total, chart, false);
    // Read only after writePages has returned: the document is finished when its writer is
    // destroyed there.
    return out.data();
}

} // namespace kpw::inspection
