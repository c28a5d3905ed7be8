#pragma once

#include "field.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

#include <array>

#include <functional>
#include <optional>

namespace kpw {

inline constexpr char AlarmLogName[] = "KPW58_Alarmy.txt";
inline constexpr char TemperatureLogName[] = "KPW58_Temperatury.csv";

// The temperature log's columns: the date, the time, then the five channels of each quantity
// in the order of RecordQuantities (TL before TH, unlike the frame). Readers of the log (the
// chart) take the positions from here.
inline constexpr int RecordDateColumn = 0;
inline constexpr int RecordTimeColumn = 1;
inline constexpr std::array<Quantity, QuantityCount> RecordQuantities = {
    Quantity::Tl,   Quantity::Th,     Quantity::Measured,
    Quantity::Mode, Quantity::Sensor, Quantity::Relay};
inline constexpr int RecordColumnCount = 2 + QuantityCount * ChannelCount;
// The column of a quantity's field of one channel (0 = K1).
constexpr int recordColumn(Quantity quantity, int channel) {
    int group = 0;
    while (RecordQuantities[size_t(group)] != quantity)
        ++group;
    return RecordTimeColumn + 1 + group * ChannelCount + channel;
}

// One shared pair of local clock values, the date-and-time read first.
struct ClockReading {
    QDateTime dateTime;
    QTime timeOfDay;
};

// The regional short date, e.g. "15.03.2024" under pl_PL; M/d/yy where the settings
// cannot be read (the C/POSIX locale).
QString dateText(const QDate& date, const QLocale& locale = QLocale::system());
// 24-hour time with two-digit minutes and seconds; the hour has a leading zero exactly when
// the regional time format has one; H:mm:ss where the settings cannot be read.
QString timeText(const QTime& time, const QLocale& locale = QLocale::system());
// The same two shapes as Qt format texts ("d.MM.yyyy", "HH:mm:ss"), for readers of the files.
QString dateFormat(const QLocale& locale = QLocale::system());
QString timeFormat(const QLocale& locale = QLocale::system());

// The two history files, each opened for one write and
// closed at once. An append that finds its file gone makes it again as the start does (the
// temperature log with its header), so archiving a log by moving it away loses nothing. Every
// failure throws HistoryError naming the file and the reason.
class History {
  public:
    using Clock = std::function<QDateTime()>;

    explicit History(Clock clock = &QDateTime::currentDateTime);

    // Run once at start: creates the empty alarm log and the temperature log with its header
    // where they are missing; existing files are left untouched.
    void FormCreate();

    // A fresh clock reading, one dated line, then the alarm icon callback.
    void AppendAlarmLog(const QString& message);

    // One record of the thirty field texts with the current shared clock reading.
    void AppendTemperatureRecord(const ChannelFields& fields);

    // Taken when a message arrives from the controller.
    void takeClockReading();
    const ClockReading& reading() const { return reading_; }

    // Called after each alarm line has been written (shows the Alarm icon).
    std::function<void()> onAlarmLine;

    void setLocale(const QLocale& locale) { locale_ = locale; }

    // The folder of the two files. Empty (the program's case): their relative names are
    // resolved against the current working directory at each open.
    void setDirectory(const QString& directory);
    QString directory() const;

  private:
    Clock clock_;
    ClockReading reading_;
    QLocale locale_ = QLocale::system();
    QByteArray directory_;
};

// The record text without its line end (a field holding ';', '"', CR or LF in double quotes),
// and the header of a new temperature log.
QString temperatureRecordText(const ClockReading& reading, const ChannelFields& fields,
                              const QLocale& locale);
QString temperatureLogHeader();

// The clock reading of the last whole record of the temperature log in the folder, read
// back in the given locale's date and time formats; none without a file or a record.
std::optional<QDateTime> lastTemperatureRecordTime(const QString& folder,
                                                   const QLocale& locale = QLocale::system());

} // namespace kpw
