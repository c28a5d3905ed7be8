// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart_window.h"

#include "column_band.h"
#include "history.h"

#include "plot.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kpw::chart {
namespace {

// The keys of no log: a reference to it and to a log's keys is no copy of either.
const std::vector<double>& noKeys() {
    static const std::vector<double> none;
    return none;
}

constexpr int PollMs = 1000; // the files are also looked at once a second
constexpr double Hour = 3600;
constexpr double Day = 24 * Hour;
constexpr double Week = 7 * Day;
// The newest record sits this share of the view away from the right edge.
constexpr double RightPad = 0.02;
// Alarm marks stand this share of the plot's height over the time axis.
constexpr double MarkHeight = 0.06;
// The hover finds marks this many pixels either side of the pointer.
constexpr int HoverPixels = 4;
constexpr int MaxHoverLines = 8;
// The value axis shows at least this many degrees, with this share of room above and below.
constexpr double MinValueSpan = 2.0;
constexpr double ValueMargin = 0.08;
constexpr int MeasuredPenWidth = 2;
constexpr int MarkPenWidth = 2;
// A record with no neighbour to draw a line to is a dot this wide.
constexpr double LonelyPointSize = 6;
constexpr int InitialWidth = 1100;
constexpr int InitialHeight = 650;

constexpr char ReadoutDateFormat[] = "dd.MM.yyyy HH:mm:ss";
constexpr char AxisDateFormat[] = "dd.MM.yyyy";
// "Całość" shows at least this many seconds around the records.
constexpr double MinAllSpan = 60;
// A key press zooms by this factor and pans by this share of the view.
constexpr double KeyZoom = 1.5;
constexpr double KeyPan = 0.25;

const QColor ChannelColors[Channels] = {QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e),
                                        QColor(0x2c, 0xa0, 0x2c), QColor(0x94, 0x67, 0xbd),
                                        QColor(0x17, 0xbe, 0xcf)};
const QColor AlarmColor(0xd6, 0x27, 0x28);
const QColor LinkColor(0x80, 0x80, 0x80);

// Times within a day (the last day's view with its margin included), dates beyond.
QString tickFormat(double span) {
    if (span <= 10 * 60) return QStringLiteral("HH:mm:ss");
    // The last-day view spans 1.02 days because of its right margin. The limit of 1.04 days keeps
    // it on plain times.
    if (span <= Day * (1 + 2 * RightPad)) return QStringLiteral("HH:mm");
    if (span <= 4 * Day) return QStringLiteral("dd.MM\nHH:mm");
    return QStringLiteral("dd.MM.yyyy");
}

// The time axis' title, with the date whenever the ticks show times only.
QString axisTitle(double from, double to, const QString& ticks) {
    const QString title = ChartWindow::tr("Czas");
    // Every tick format that holds a date contains the letter d, so its presence means that the
    // title needs no date of its own.
    if (ticks.contains(u'd')) return title;
    const QDate first = QDateTime::fromSecsSinceEpoch(qint64(std::floor(from))).date();
    const QDate last = QDateTime::fromSecsSinceEpoch(qint64(std::floor(to))).date();
    const QString format = QLatin1String(AxisDateFormat);
    if (first == last) return title + QStringLiteral(" – ") + first.toString(format);
    return title + QStringLiteral(" – ") + first.toString(format) + QStringLiteral(" … ") +
           last.toString(format);
}

// Keys are seconds since the epoch. floor drops a fraction towards the earlier second, also for
// keys below zero.
QString localText(double key) {
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(key)))
        .toString(QLatin1String(ReadoutDateFormat));
}

// The points of a line with a break (NaN) or the line's end on both sides.
QVector<QCPGraphData> lonelyPoints(const QVector<QCPGraphData>& line) {
    QVector<QCPGraphData> lonely;
    const auto broken = [&](qsizetype i) {
        return i < 0 || i >= line.size() || std::isnan(line[i].value);
    };
    for (qsizetype i = 0; i < line.size(); ++i)
        if (!broken(i) && broken(i - 1) && broken(i + 1)) lonely.append(line[i]);
    return lonely;
}

} // namespace

// The window starts without a log. The timer is only set up here; openLog starts it.
ChartWindow::ChartWindow(const QLocale& locale, QWidget* parent)
    : QMainWindow(parent), locale_(locale) {
    setWindowTitle(tr("Wykres temperatur KPW58"));
    buildControls();
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &ChartWindow::readNew);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &ChartWindow::readNew);
    // A file that was removed and written anew leaves the watcher: the poll finds it again.
    poll_.setInterval(PollMs);
    connect(&poll_, &QTimer::timeout, this, &ChartWindow::readNew);
    resize(InitialWidth, InitialHeight);
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::buildControls() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    auto* bar = new QHBoxLayout;
    column->addLayout(bar);

    auto button = [this, bar](const char* name, const QString& text, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    button("otworz", tr("Otwórz…"), &ChartWindow::openWithDialog);
    bar->addSpacing(12);
    button("ostatniaGodzina", tr("Ostatnia godzina"), [this] { showLast(Hour); });
    button("ostatniaDoba", tr("Ostatnia doba"), [this] { showLast(Day); });
    button("ostatniTydzien", tr("Ostatni tydzień"), [this] { showLast(Week); });
    button("calosc", tr("Całość"), &ChartWindow::showAll);
    followBox_ = new QCheckBox(tr("Śledź najnowsze"), this);
    followBox_->setObjectName(QStringLiteral("sledz"));
    followBox_->setToolTip(tr("Widok przesuwa się razem z nowymi pomiarami (klawisz End)"));
    followBox_->setChecked(true);
    connect(followBox_, &QCheckBox::clicked, this, [this](bool on) {
        setFollow(follow_.switched(on));
        if (on) followNewest();
    });
    bar->addWidget(followBox_);
    // The channels' switches sit under the chart beside the readout of their values, so the
    // row of buttons fits the window's width.
    auto* channelRow = new QHBoxLayout;
    for (int k = 0; k < Channels; ++k) {
        auto* box = new QCheckBox(QStringLiteral("K%1").arg(k + 1), this);
        box->setObjectName(QStringLiteral("kanalK%1").arg(k + 1));
        box->setChecked(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, ChannelColors[k].darker(120));
        box->setPalette(palette);
        connect(box, &QCheckBox::toggled, this, [this, k](bool on) {
            graphs_[seriesIndex(Quantity::Measured, k)]->setVisible(on);
            graphs_[seriesIndex(Quantity::Lower, k)]->setVisible(on);
            graphs_[seriesIndex(Quantity::Upper, k)]->setVisible(on);
            bands_[k]->setVisible(on);
            lonely_[k]->setVisible(on);
            redraw();
            plot_->replot();
        });
        channels_[k] = box;
        channelRow->addWidget(box);
    }
    bar->addStretch();
    button("zapiszPng", tr("Zapisz obraz…"), &ChartWindow::saveImageWithDialog);
    button("zapiszCsv", tr("Zapisz dane CSV…"), &ChartWindow::saveCsvWithDialog);

    for (QAbstractButton* control : findChildren<QAbstractButton*>())
        control->installEventFilter(this);

    plot_ = new QCustomPlot(central);
    plot_->setObjectName(QStringLiteral("wykres"));
    plot_->setMinimumSize(320, 200);
    plot_->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(plot_, 1);
    // The longer texts wrap where the window is narrower than they are, never widen it.
    statistics_ = new QLabel(QStringLiteral(" "), central);
    statistics_->setObjectName(QStringLiteral("statystyki"));
    statistics_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statistics_->setWordWrap(true);
    column->addWidget(statistics_);
    readout_ = new QLabel(QStringLiteral(" "), central);
    readout_->setObjectName(QStringLiteral("odczyt"));
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    channelRow->addSpacing(12);
    channelRow->addWidget(readout_, 1);
    column->addLayout(channelRow);
    setCentralWidget(central);

    // The status line shortens the file's path in its middle to the width it has (the whole
    // line in the tool tip), so a long path never widens the window.
    fileLabel_ = new QLabel(this);
    fileLabel_->setObjectName(QStringLiteral("plik"));
    fileLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileLabel_->installEventFilter(this);
    skipped_ = new QLabel(this);
    skipped_->setObjectName(QStringLiteral("pominieto"));
    statusBar()->addWidget(fileLabel_, 1);
    statusBar()->addPermanentWidget(skipped_);

    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeSpec(Qt::LocalTime);
    plot_->xAxis->setTicker(ticker);
    plot_->xAxis->setLabel(tr("Czas"));
    plot_->yAxis->setLabel(tr("Temperatura [°C]"));
    plot_->yAxis2->setRange(0, 1);
    plot_->yAxis2->setVisible(false);
    for (int k = 0; k < Channels; ++k) {
        QCPGraph* measured = plot_->addGraph(plot_->xAxis, plot_->yAxis);
        measured->setName(QStringLiteral("K%1").arg(k + 1));
        measured->setPen(QPen(ChannelColors[k], MeasuredPenWidth));
        measured->setAdaptiveSampling(false); // the points are already one or two per pixel
        graphs_[seriesIndex(Quantity::Measured, k)] = measured;
        auto* band = new ColumnBand(plot_->xAxis, plot_->yAxis);
        band->setName(QStringLiteral("K%1 min/max").arg(k + 1));
        band->setPen(QPen(ChannelColors[k], 1));
        band->setBrush(ChannelColors[k]);
        // Aliased: an antialiased polygon of a year's columns is slow (bench/RESULTS.md).
        band->setAntialiased(false);
        band->setAntialiasedFill(false);
        band->removeFromLegend();
        bands_[k] = band;
        QCPGraph* lonely = plot_->addGraph(plot_->xAxis, plot_->yAxis);
        lonely->setName(QStringLiteral("K%1 pojedyncze").arg(k + 1));
        lonely->setPen(measured->pen());
        lonely->setLineStyle(QCPGraph::lsNone);
        lonely->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, LonelyPointSize));
        lonely->removeFromLegend();
        lonely_[k] = lonely;
        for (Quantity q : {Quantity::Lower, Quantity::Upper}) {
            QCPGraph* threshold = plot_->addGraph(plot_->xAxis, plot_->yAxis);
            threshold->setName(
                QStringLiteral("%1 K%2")
                    .arg(q == Quantity::Lower ? QStringLiteral("TL") : QStringLiteral("TH"))
                    .arg(k + 1));
            threshold->setPen(QPen(ChannelColors[k], 1, Qt::DashLine));
            // A threshold holds from one record to the next: a change is a step.
            threshold->setLineStyle(QCPGraph::lsStepLeft);
            threshold->setAdaptiveSampling(false);
            threshold->removeFromLegend();
            graphs_[seriesIndex(q, k)] = threshold;
        }
    }
    for (AlarmKind kind : {AlarmKind::Link, AlarmKind::Alarm}) {
        QCPGraph* marks = plot_->addGraph(plot_->xAxis, plot_->yAxis2);
        marks->setName(kind == AlarmKind::Alarm ? tr("alarmy") : tr("połączenie"));
        marks->setPen(QPen(kind == AlarmKind::Alarm ? AlarmColor : LinkColor, MarkPenWidth));
        marks->setLineStyle(QCPGraph::lsImpulse);
        marks->setAdaptiveSampling(false);
        marks->removeFromLegend();
        marks_[int(kind)] = marks;
    }
    // The legend in a row of its own under the plot, never over the data.
    plot_->legend->setVisible(true);
    plot_->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    plot_->legend->setBorderPen(Qt::NoPen);
    plot_->axisRect()->insetLayout()->take(plot_->legend);
    plot_->plotLayout()->addElement(1, 0, plot_->legend);
    plot_->plotLayout()->setRowStretchFactor(1, 0.001);
    plot_->plotLayout()->setRowSpacing(0);
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);
    plot_->setNoAntialiasingOnDrag(true);
    // Up to two records per pixel column can zigzag: stroked as one wide path, the overlaps make
    // the raster engine fill the same pixels many times over; segment by segment they do not.
    plot_->setPlottingHint(QCP::phFastPolylines, true);

    connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &ChartWindow::onRangeChanged);
    connect(plot_, &QCustomPlot::mouseMove, this, &ChartWindow::onMouseMove);
    // A new size changes the pixel columns: the points are made again before drawing.
    connect(plot_, &QCustomPlot::afterLayout, this, [this] {
        if (plot_->axisRect()->width() != drawnColumns_) redraw();
    });
    const double now = double(QDateTime::currentSecsSinceEpoch());
    setTimeRange(now - Hour, now);
    updateStatus();
}

void ChartWindow::openLog(const QString& path) {
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    // A folder (a profile's) stands for the temperature log in it.
    QFileInfo info(path);
    if (info.isDir())
        info = QFileInfo(QDir(path).filePath(QString::fromLatin1(TemperatureLogName)));
    log_ = std::make_unique<TemperatureLog>(info.filePath(), locale_);
    alarms_ =
        std::make_unique<AlarmLog>(info.dir().filePath(QString::fromLatin1(AlarmLogName)), locale_);
    // The folder names the profile (kpw58-launcher keeps one folder per controller).
    const QString folder = QFileInfo(info.absolutePath()).fileName();
    setWindowTitle(
        tr("Wykres temperatur KPW58 – %1").arg(folder.isEmpty() ? info.fileName() : folder));
    setFollow(ViewFollow::all());
    watcher_.addPath(info.absolutePath());
    readNew();
    followNewest();
    poll_.start();
}

void ChartWindow::readNew() {
    if (!log_) return;
    const TemperatureLog::Update update = log_->readNew();
    alarms_->setPreferredDate(log_->chosenDate());
    const AlarmLog::Update alarms = alarms_->readNew();
    for (const QString& file : {log_->path(), alarms_->path()})
        if (!watcher_.files().contains(file) && QFileInfo::exists(file)) watcher_.addPath(file);
    if (update.added > 0 || update.restarted || alarms.added > 0 || alarms.restarted) {
        if (follow_.following())
            followNewest();
        else
            redraw();
        plot_->replot();
    }
    updateStatus();
}

void ChartWindow::updateStatus() {
    if (!log_) {
        showFileStatus(tr("Nie otwarto dziennika temperatur"), {});
        skipped_->clear();
        return;
    }
    const QString file = QDir::toNativeSeparators(log_->path());
    if (!log_->error().isEmpty()) {
        showFileStatus(
            tr("Nie można odczytać pliku %1: %2").arg(QStringLiteral("%1"), log_->error()), file);
    } else {
        const int alarms = int(alarms_->marks(AlarmKind::Alarm).keys.size() +
                               alarms_->marks(AlarmKind::Link).keys.size());
        QString text = QStringLiteral("%1: ") +
                       tr("%n pomiarów", nullptr, int(log_->records().size())) +
                       QStringLiteral(", ") + tr("%n wpisów w dzienniku alarmów", nullptr, alarms);
        if (!log_->records().keys.empty())
            text += QStringLiteral(" (") + tr("daty jako %1").arg(log_->dateFormat()) +
                    QStringLiteral(")");
        if (!alarms_->error().isEmpty())
            text += QStringLiteral("; ") + tr("dziennik alarmów: %1").arg(alarms_->error());
        showFileStatus(text, file);
    }
    QString text = tr("Pominięto %n wierszy", nullptr, int(log_->skipped()));
    if (alarms_->skipped() > 0)
        text += QStringLiteral("; ") +
                tr("w dzienniku alarmów %n wierszy", nullptr, int(alarms_->skipped()));
    skipped_->setText(text);
}

void ChartWindow::showFileStatus(const QString& text, const QString& path) {
    statusText_ = text;
    statusPath_ = path;
    fitFileStatus();
}

void ChartWindow::fitFileStatus() {
    if (statusPath_.isEmpty()) {
        fileLabel_->setText(statusText_);
        fileLabel_->setToolTip({});
        return;
    }
    const QFontMetrics metrics = fileLabel_->fontMetrics();
    const int room =
        fileLabel_->width() -
        metrics.horizontalAdvance(QString(statusText_).replace(QStringLiteral("%1"), QString()));
    const QString path = metrics.elidedText(statusPath_, Qt::ElideMiddle,
                                            std::max(room, 8 * metrics.averageCharWidth()));
    fileLabel_->setText(QString(statusText_).replace(QStringLiteral("%1"), path));
    fileLabel_->setToolTip(QString(statusText_).replace(QStringLiteral("%1"), statusPath_));
}

void ChartWindow::setFollow(ViewFollow follow) {
    follow_ = follow;
    if (followBox_->isChecked() != follow_.following()) followBox_->setChecked(follow_.following());
}

void ChartWindow::keyPressEvent(QKeyEvent* event) {
    if (!viewKey(event->key())) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool ChartWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fileLabel_ && event->type() == QEvent::Resize) fitFileStatus();
    if (event->type() == QEvent::KeyPress && qobject_cast<QAbstractButton*>(watched) &&
        !(static_cast<QKeyEvent*>(event)->modifiers() &
          (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        viewKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool ChartWindow::viewKey(int key) {
    const QCPRange range = plot_->xAxis->range();
    const double middle = range.center();
    switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomTime(1 / KeyZoom, middle);
        break;
    case Qt::Key_Minus:
        zoomTime(KeyZoom, middle);
        break;
    case Qt::Key_Left:
        panTime(-KeyPan);
        break;
    case Qt::Key_Right:
        panTime(KeyPan);
        break;
    case Qt::Key_Home:
        showAll();
        break;
    case Qt::Key_End:
        setFollow(follow_.switched(true));
        followNewest();
        break;
    default:
        return false;
    }
    return true;
}

// Scales both sides around the centre, which keeps its place on screen. With a view of 0 to 300,
// centre 150 and factor 1/1.5, each half shrinks from 150 to 100 and the view becomes 50 to 250.
// The range change reaches onRangeChanged, which redraws and decides about following.
void ChartWindow::zoomTime(double factor, double center) {
    const QCPRange range = plot_->xAxis->range();
    plot_->xAxis->setRange(center - (center - range.lower) * factor,
                           center + (range.upper - center) * factor);
    plot_->replot();
}

// A negative share goes back in time. With KeyPan, an hour's view moves by 900 seconds, and its
// width stays the same.
void ChartWindow::panTime(double share) {
    const QCPRange range = plot_->xAxis->range();
    const double by = range.size() * share;
    plot_->xAxis->setRange(range.lower + by, range.upper + by);
    plot_->replot();
}

void ChartWindow::updateStatistics() {
    QStringList parts;
    const QCPRange range = plot_->xAxis->range();
    if (log_) {
        const auto& keys = log_->records().keys;
        const auto a =
            std::size_t(std::lower_bound(keys.begin(), keys.end(), range.lower) - keys.begin());
        const auto b =
            std::size_t(std::upper_bound(keys.begin(), keys.end(), range.upper) - keys.begin());
        for (int k = 0; k < Channels; ++k) {
            if (!channels_[k]->isChecked()) continue;
            const int s = seriesIndex(Quantity::Measured, k);
            const auto& values = log_->records().values[s];
            const auto [sum, count] = log_->summary(s).sum(values, a, b);
            if (count == 0) continue;
            const auto [lo, hi] = log_->summary(s).range(values, a, b);
            parts << tr("K%1: min %2, maks %3, średnio %4 °C")
                         .arg(k + 1)
                         .arg(locale_.toString(double(lo), 'g', 6),
                              locale_.toString(double(hi), 'g', 6),
                              locale_.toString(sum / double(count), 'f', 1));
        }
    }
    // A narrow window wraps the line between channels, never inside one.
    for (QString& part : parts)
        part.replace(u' ', QChar::Nbsp);
    statistics_->setText(parts.isEmpty() ? tr("W widoku nie ma pomiarów")
                                         : tr("W widoku: ") + parts.join(QStringLiteral("   ")));
}

void ChartWindow::setTimeRange(double from, double to) {
    {
        // The window's own move: not the operator's (onRangeChanged), the view is drawn below.
        const QSignalBlocker own(plot_->xAxis);
        plot_->xAxis->setRange(from, to);
    }
    redraw();
    plot_->replot();
}

void ChartWindow::showLast(double seconds) {
    setFollow(ViewFollow::newest());
    const auto& keys = log_ ? log_->records().keys : noKeys();
    const double end = keys.empty() ? double(QDateTime::currentSecsSinceEpoch()) : keys.back();
    setTimeRange(end - seconds, end + seconds * RightPad);
}

void ChartWindow::showAll() {
    setFollow(ViewFollow::all());
    const auto& keys = log_ ? log_->records().keys : noKeys();
    if (keys.empty()) {
        showLast(Hour);
        setFollow(ViewFollow::all());
        return;
    }
    // The records and no more: five minutes of them fill the width.
    const double span = std::max(keys.back() - keys.front(), MinAllSpan);
    setTimeRange(keys.back() - span, keys.back() + span * RightPad);
}

void ChartWindow::followNewest() {
    if (follow_.showsAll()) {
        showAll();
        return;
    }
    const QCPRange range = plot_->xAxis->range();
    showLast(range.size() / (1 + RightPad));
}

void ChartWindow::onRangeChanged() {
    // The operator moved the view: it follows new records only while the newest is in sight.
    const auto& keys = log_ ? log_->records().keys : noKeys();
    setFollow(ViewFollow::moved(keys.empty() || plot_->xAxis->range().upper >= keys.back()));
    redraw();
}

void ChartWindow::redraw() {
    const QCPRange range = plot_->xAxis->range();
    drawnColumns_ = plot_->axisRect()->width();
    const int columns = std::max(1, drawnColumns_);
    const QString ticks = tickFormat(range.size());
    static_cast<QCPAxisTickerDateTime*>(plot_->xAxis->ticker().data())->setDateTimeFormat(ticks);
    plot_->xAxis->setLabel(axisTitle(range.lower, range.upper, ticks));
    // Where a pixel column holds many records, each channel is drawn as a band from its low to
    // its high per column, the thresholds as thin aliased lines: wide antialiased strokes over a
    // whole year cost far more than the day the same window shows.
    const Columns layout = log_ ? makeColumns(*log_, range.lower, range.upper, columns) : Columns();
    const bool dense = !layout.each;
    QVector<QCPGraphData> data;
    for (int s = 0; s < SeriesCount; ++s) {
        graphs_[s]->setAntialiased(!dense);
        points_.clear();
        const bool shown = log_ && graphs_[s]->visible();
        if (s < Channels) {
            Band& band = bands_[s]->data();
            band.clear();
            if (shown && dense) decimateBand(*log_, s, layout, band);
            if (dense) {
                graphs_[s]->data()->clear();
                lonely_[s]->data()->clear();
                continue;
            }
        }
        if (shown) decimate(*log_, s, layout, points_);
        // A threshold's step holds up to the next point: a break sits at the point before it,
        // so no step reaches into a gap.
        const bool step = s >= Channels;
        data.resize(qsizetype(points_.keys.size()));
        for (std::size_t i = 0; i < points_.keys.size(); ++i) {
            const bool brk = step && i > 0 && std::isnan(points_.values[i]);
            data[qsizetype(i)] =
                QCPGraphData(brk ? points_.keys[i - 1] : points_.keys[i], points_.values[i]);
        }
        graphs_[s]->data()->set(data, true);
        if (s < Channels) lonely_[s]->data()->set(lonelyPoints(data), true);
    }
    for (int kind = 0; kind < AlarmKinds; ++kind) {
        // Up to a mark per column: antialiased, their wide strokes slow a year's redraw
        // (bench/RESULTS.md); aliased, two pixels wide and upright, they look the same.
        marks_[kind]->setAntialiased(!dense);
        markKeys_.clear();
        if (alarms_)
            decimateMarks(alarms_->marks(AlarmKind(kind)).keys, range.lower, range.upper, columns,
                          markKeys_);
        data.resize(qsizetype(markKeys_.size()));
        for (std::size_t i = 0; i < markKeys_.size(); ++i)
            data[qsizetype(i)] = QCPGraphData(markKeys_[i], MarkHeight);
        marks_[kind]->data()->set(data, true);
    }
    fitValueAxis();
    updateStatistics();
}

// Fits the axis to what is drawn: visible measured values, their thresholds and, in a dense view,
// the bands. The alarm marks have an axis of their own and do not count.
void ChartWindow::fitValueAxis() {
    double lo = INFINITY;
    double hi = -INFINITY;
    for (QCPGraph* graph : graphs_) {
        if (!graph->visible()) continue;
        for (const QCPGraphData& point : *graph->data()) {
            // Breaks are stored as NaN points and must not enter the limits.
            if (!std::isfinite(point.value)) continue;
            lo = std::min(lo, point.value);
            hi = std::max(hi, point.value);
        }
    }
    for (const ColumnBand* band : bands_) {
        bool found = false;
        const QCPRange range = band->getValueRange(found);
        if (!band->visible() || !found) continue;
        lo = std::min(lo, range.lower);
        hi = std::max(hi, range.upper);
    }
    // Still at their starting values of plus and minus infinity, the limits fail this test.
    if (!(lo <= hi)) return; // nothing to see: the axis stays as it is
    const double middle = (lo + hi) / 2;
    // Values from 20 to 30 give a half of 5.4 and an axis from 19.6 to 30.4. A flat line at 21 is
    // treated as two degrees wide and gets 19.92 to 22.08, so tiny changes do not fill the plot.
    const double half = std::max(hi - lo, MinValueSpan) / 2 * (1 + ValueMargin);
    plot_->yAxis->setRange(middle - half, middle + half);
}

QStringList ChartWindow::alarmTextsNear(double key) const {
    QStringList lines;
    if (!alarms_) return lines;
    // The pixel distance as seconds at the current zoom: at 4 seconds per pixel, marks up to 16
    // seconds either side are found.
    const double tolerance =
        std::abs(plot_->xAxis->pixelToCoord(HoverPixels) - plot_->xAxis->pixelToCoord(0));
    struct Hit {
        double key;
        QString text;
    };
    std::vector<Hit> hits;
    for (int kind = 0; kind < AlarmKinds; ++kind) {
        const AlarmLog::Marks& marks = alarms_->marks(AlarmKind(kind));
        auto it = std::lower_bound(marks.keys.begin(), marks.keys.end(), key - tolerance);
        for (; it != marks.keys.end() && *it <= key + tolerance; ++it) {
            // The position in keys is also the position in messages, which holds an index into the
            // alarm log's list of texts.
            const std::size_t i = std::size_t(it - marks.keys.begin());
            hits.push_back({*it, localText(*it) + QStringLiteral("  ") +
                                     alarms_->messages()[marks.messages[i]]});
        }
    }
    // The hits were gathered one kind after the other, so they are sorted into a common order of
    // time. Being stable, the sort leaves marks of the same second in the order they were found.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.key < b.key; });
    for (std::size_t i = 0; i < hits.size() && i < std::size_t(MaxHoverLines); ++i)
        lines << hits[i].text;
    // Eleven hits give eight lines and a note that three more exist.
    if (hits.size() > std::size_t(MaxHoverLines))
        lines << tr("… i %n więcej", nullptr, int(hits.size()) - MaxHoverLines);
    return lines;
}

QString ChartWindow::readoutAt(double key) const {
    if (!log_) return {};
    const auto& keys = log_->records().keys;
    qsizetype i = log_->indexAtOrBefore(key);
    // Picks the nearer neighbour: with keys 100 and 110, a pointer at 107 moves on to 110, and a
    // tie stays with the earlier record. An index of -1, before the first record, is tested before
    // keys[i] is read.
    if (i + 1 < qsizetype(keys.size()) && (i < 0 || keys[i + 1] - key < key - keys[i])) ++i;
    // A record answers for half the gap threshold either side of it, and for half a second at
    // least. Further away the pointer counts as being in a gap, and no old value is shown for it.
    const double reach = std::max(log_->gapThreshold(), 1.0) / 2;
    if (i < 0 || std::abs(keys[i] - key) > reach)
        return localText(key) + QStringLiteral("   ") + tr("brak pomiaru");
    QString text = localText(keys[i]);
    for (int k = 0; k < Channels; ++k) {
        const float v = log_->records().values[seriesIndex(Quantity::Measured, k)][i];
        text +=
            QStringLiteral("   K%1: %2")
                .arg(k + 1)
                .arg(std::isnan(v) ? QStringLiteral("—")
                                   : locale_.toString(double(v), 'g', 6) + QStringLiteral(" °C"));
    }
    return text;
}

void ChartWindow::onMouseMove(QMouseEvent* event) {
    const QPointF pos = event->position();
    const double key = plot_->xAxis->pixelToCoord(pos.x());
    readout_->setText(readoutAt(key));
    // Pixel rows grow downwards, so the strip of marks runs from the row of MarkHeight down to the
    // bottom of the plot, widened by a few pixels. Above it, the alarm logs are not searched.
    const bool onMarks = pos.y() >= plot_->yAxis2->coordToPixel(MarkHeight) - HoverPixels &&
                         pos.y() <= plot_->axisRect()->bottom() + HoverPixels;
    const QStringList texts = onMarks ? alarmTextsNear(key) : QStringList();
    if (texts.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), texts.join(u'\n'), plot_);
}

void ChartWindow::openWithDialog() {
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Otwórz dziennik temperatur"), QDir::currentPath(),
                                     tr("Dziennik temperatur (*.csv);;Wszystkie pliki (*)"));
    // Cancelling gives an empty path and leaves the current log open.
    if (!path.isEmpty()) openLog(path);
}

} // namespace kpw::chart
