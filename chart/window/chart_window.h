// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm_log.h"
#include "decimate.h"
#include "temperature_log.h"
#include "view_follow.h"

#include <QFileSystemWatcher>
#include <QMainWindow>
#include <QTimer>

#include <array>
#include <memory>

class QCPGraph;
class QKeyEvent;
class QCheckBox;
class QCustomPlot;
class QLabel;
class QMouseEvent;
class QPushButton;

namespace kpw::chart {

class ColumnBand;

// The window of kpw58-wykres: the temperatures of K1..K5 with their thresholds against local
// time, the alarm log's lines as marks on the time axis, and both files followed as the monitor
// appends to them.
class ChartWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit ChartWindow(const QLocale& locale = QLocale::system(), QWidget* parent = nullptr);
    ~ChartWindow() override;

    // Opens a temperature log (or the one in a folder) and the alarm log in the same folder.
    void openLog(const QString& path);
    // Reads what was appended to both files since the last read and redraws.
    void readNew();

    // Asks for a temperature log in a file dialog and opens it.
    void openChosenLog() { openWithDialog(); }

    void showLast(double seconds);
    void showAll();
    // Whether the view moves along with new records (the operator has not panned away).
    bool following() const { return follow_.following(); }

    // Both return an error text, empty on success. Neither writes over a history file.
    QString exportPng(const QString& path);
    QString exportCsv(const QString& path);
    // Asks in Polish, naming the file, whether an existing file may be replaced.
    bool confirmReplace(const QString& path);

    const TemperatureLog* log() const { return log_.get(); }
    const AlarmLog* alarmLog() const { return alarms_.get(); }
    QCustomPlot* plot() const { return plot_; }
    QCPGraph* graph(int series) const { return graphs_[series]; }
    // A channel's measured temperatures where a pixel column holds many records: the band
    // between each column's low and high (empty while the graph draws every record).
    ColumnBand* band(int channel) const { return bands_[channel]; }
    QCPGraph* marks(AlarmKind kind) const { return marks_[int(kind)]; }
    // The alarm-log lines near a key on the screen (a few pixels), as the hover shows them.
    QStringList alarmTextsNear(double key) const;
    // The readout line for a key: the record under it and the five temperatures.
    QString readoutAt(double key) const;

  protected:
    // + and - zoom the time axis, the arrows pan it, Home shows everything, End the newest.
    void keyPressEvent(QKeyEvent* event) override;
    // The same keys while a button or check box has the keyboard (a click gives it): the arrows
    // would otherwise move the keyboard on to the next control.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    // Carries out a key of the view; false for any other key.
    bool viewKey(int key);
    // The one place the follow state changes: the check box shows it.
    void setFollow(ViewFollow follow);
    void zoomTime(double factor, double center);
    void panTime(double share);
    void updateStatistics();
    void onRangeChanged();
    void redraw();
    void fitValueAxis();
    void followNewest();
    void setTimeRange(double from, double to);
    void updateStatus();
    // The file's status line: text with %1 where the path goes, shortened to fit.
    void showFileStatus(const QString& text, const QString& path);
    void fitFileStatus();
    void onMouseMove(QMouseEvent* event);
    void openWithDialog();
    void saveImageWithDialog();
    void saveCsvWithDialog();
    // The file an export goes to, chosen in a dialog: never a history file, an existing file
    // only when the operator agreed to replace it; empty when cancelled.
    QString saveTarget(const QString& caption, const QString& name, const QString& filter);
    QStringList historyFiles() const;

    QLocale locale_;
    std::unique_ptr<TemperatureLog> log_;
    std::unique_ptr<AlarmLog> alarms_;
    QFileSystemWatcher watcher_;
    QTimer poll_;

    QCustomPlot* plot_ = nullptr;
    std::array<QCPGraph*, SeriesCount> graphs_{};
    std::array<ColumnBand*, Channels> bands_{};
    // Per channel its records with no neighbour to draw a line to, as points.
    std::array<QCPGraph*, Channels> lonely_{};
    std::array<QCPGraph*, AlarmKinds> marks_{};
    std::array<QCheckBox*, Channels> channels_{};
    QLabel* readout_ = nullptr;
    QLabel* statistics_ = nullptr;
    QCheckBox* followBox_ = nullptr;
    QLabel* skipped_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QString statusText_;
    QString statusPath_;

    Points points_;
    std::vector<double> markKeys_;
    ViewFollow follow_ = ViewFollow::all();
    int drawnColumns_ = 0;
};

} // namespace kpw::chart
