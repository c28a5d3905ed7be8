#include "history.h"

#include "logfile.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

#include <utility>

namespace kpw {
namespace {

constexpr char LineEnd[] = "\r\n";

// Room for the date, the time and thirty short field texts without growing the string.
constexpr qsizetype RecordReserve = 256;

// A text that holds the separator, a quote or a line break is written in double quotes with
// every inner quote doubled, as spreadsheets read it; every other text goes in exactly as it
// stands, so ordinary records keep their bytes.
void appendCsvText(QString& record, const QString& text) {
    const auto special = [](QChar c) { return c == u';' || c == u'"' || c == u'\r' || c == u'\n'; };
    if (std::none_of(text.begin(), text.end(), special)) {
        record += text;
        return;
    }
    record += u'"';
    for (QChar c : text) {
        if (c == u'"') record += u'"';
        record += c;
    }
    record += u'"';
}

// The header's names of the quantities, in the order of RecordQuantities.
constexpr std::array<const char*, QuantityCount> RecordHeaders = {
    "Temp. TL", "Temp. TH", "Temp. odczytana", "Tryb pracy", "Rodzaj czujnika", "Stan przekaznika"};

QByteArray asLine(const QString& text) {
    QByteArray line = text.toUtf8();
    line += LineEnd;
    return line;
}

} // namespace

History::History(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = &QDateTime::currentDateTime;
}

void History::FormCreate() {
    createFileIfMissing(directory_, AlarmLogName, {});
    createFileIfMissing(directory_, TemperatureLogName, asLine(temperatureLogHeader()));
}

void History::setDirectory(const QString& directory) {
    directory_ = QFile::encodeName(directory);
}

QString History::directory() const {
    return QFile::decodeName(directory_);
}

void History::takeClockReading() {
    // Two separate readings of the clock, the date-and-time first, as the record and the alarm
    // line show them.
    ClockReading reading;
    reading.dateTime = clock_();
    reading.timeOfDay = clock_().time();
    reading_ = reading;
}

void History::AppendAlarmLog(const QString& message) {
    takeClockReading();
    QString line;
    line.reserve(32 + message.size());
    line += u'(';
    line += dateText(reading_.dateTime.date(), locale_);
    line += u")(";
    line += timeText(reading_.timeOfDay, locale_);
    line += u')';
    line += message;
    appendToFile(directory_, AlarmLogName, asLine(line), {});
    if (onAlarmLine) onAlarmLine();
}

void History::AppendTemperatureRecord(const ChannelFields& fields) {
    appendToFile(directory_, TemperatureLogName,
                 asLine(temperatureRecordText(reading_, fields, locale_)),
                 asLine(temperatureLogHeader()));
}

QString temperatureRecordText(const ClockReading& reading, const ChannelFields& fields,
                              const QLocale& locale) {
    QString record;
    record.reserve(RecordReserve);
    appendCsvText(record, dateText(reading.dateTime.date(), locale));
    record += u';';
    appendCsvText(record, timeText(reading.timeOfDay, locale));
    for (Quantity quantity : RecordQuantities)
        for (const FieldValue& field : fields.group(quantity)) {
            record += u';';
            appendCsvText(record, field.text);
        }
    return record;
}

QString temperatureLogHeader() {
    static const QString header = [] {
        QString text = QStringLiteral("Data;Godzina");
        for (const char* quantity : RecordHeaders)
            for (int channel = 1; channel <= ChannelCount; ++channel)
                text += QStringLiteral(";%1 (K%2)").arg(QLatin1String(quantity)).arg(channel);
        return text;
    }();
    return header;
}

std::optional<QDateTime> lastTemperatureRecordTime(const QString& folder, const QLocale& locale) {
    // A record is some 150 bytes: the last ones are in the file's tail.
    constexpr qint64 TailBytes = 8192;
    QFile file(folder + u'/' + QLatin1String(TemperatureLogName));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (file.size() > TailBytes) file.seek(file.size() - TailBytes);
    QList<QByteArray> lines = file.read(TailBytes).split('\n');
    lines.removeLast(); // after the last line end: nothing, or a line not yet whole
    const QString format = dateFormat(locale) + u' ' + timeFormat(locale);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QList<QByteArray> fields = lines[i].split(';');
        if (fields.size() < 2) continue;
        const QString text = QString::fromUtf8(fields[0] + ' ' + fields[1]).remove(u'"');
        QDateTime when = QDateTime::fromString(text, format);
        if (!when.isValid()) continue;
        // A two-digit year is read as 19xx; the records are of this century.
        if (!dateFormat(locale).contains(QLatin1String("yyyy")) && when.date().year() < 2000)
            when = when.addYears(100);
        return when;
    }
    return std::nullopt;
}

} // namespace kpw
