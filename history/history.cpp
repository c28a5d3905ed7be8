#include "history.h"

#include "logfile.h"

#include <QByteArray>

#include <utility>

namespace kpw {
namespace {

constexpr char LineEnd[] = "\r\n";

// Room for the date, the time and thirty short field texts without growing the string.
constexpr qsizetype RecordReserve = 256;

void AppendField(QString& record, const Field* field) {
    record += u';';
    if (field) record += field->text();
}

void AppendChannels(QString& record, const std::array<Field*, 5>& channels) {
    for (const Field* field : channels)
        AppendField(record, field);
}

QByteArray AsLine(const QString& text) {
    QByteArray line = text.toUtf8();
    line += LineEnd;
    return line;
}

} // namespace

History::History(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = &QDateTime::currentDateTime;
}

void History::FormCreate() {
    CreateFileIfMissing(AlarmLogName, {});
    CreateFileIfMissing(TemperatureLogName, AsLine(TemperatureLogHeader()));
}

void History::TakeClockReading() {
    // Two separate readings of the clock, the date-and-time first, as the record and the alarm
    // line show them.
    ClockReading reading;
    reading.dateTime = clock_();
    reading.timeOfDay = clock_().time();
    reading_ = reading;
}

void History::AppendAlarmLog(const QString& message) {
    if (onAlarmMessage) onAlarmMessage(message);
    TakeClockReading();
    QString line;
    line.reserve(32 + message.size());
    line += u'(';
    line += DateText(reading_.dateTime.date(), locale_);
    line += u")(";
    line += TimeText(reading_.timeOfDay, locale_);
    line += u')';
    line += message;
    AppendToExistingFile(AlarmLogName, AsLine(line));
    if (onAlarmLine) onAlarmLine();
}

void History::AppendTemperatureRecord(const ChannelFields& fields) {
    if (onFrameRecord) onFrameRecord(fields);
    AppendToExistingFile(TemperatureLogName,
                         AsLine(TemperatureRecordText(reading_, fields, locale_)));
}

QString TemperatureRecordText(const ClockReading& reading, const ChannelFields& fields,
                              const QLocale& locale) {
    QString record;
    record.reserve(RecordReserve);
    record += DateText(reading.dateTime.date(), locale);
    record += u';';
    record += TimeText(reading.timeOfDay, locale);
    AppendChannels(record, fields.etd);
    AppendChannels(record, fields.etg);
    AppendChannels(record, fields.eot);
    AppendChannels(record, fields.etp);
    AppendChannels(record, fields.ercz);
    AppendChannels(record, fields.esp);
    return record;
}

QString TemperatureLogHeader() {
    static const QString header = [] {
        const char* const quantities[] = {"Temp. TL",   "Temp. TH",        "Temp. odczytana",
                                          "Tryb pracy", "Rodzaj czujnika", "Stan przekaznika"};
        QString text = QStringLiteral("Data;Godzina");
        for (const char* quantity : quantities)
            for (int channel = 1; channel <= 5; ++channel)
                text += QStringLiteral(";%1 (K%2)").arg(QLatin1String(quantity)).arg(channel);
        return text;
    }();
    return header;
}

} // namespace kpw
