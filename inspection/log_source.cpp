#include "log_source.h"

#include "history.h"
#include "temperature_log.h"
#include "written_time.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <future>

namespace kpw::inspection {
namespace {

constexpr int RecordFields = 32;
constexpr int DateField = 0;
constexpr int TimeField = 1;
constexpr int FirstLowerField = 2;
constexpr int FirstUpperField = 7;
constexpr int FirstMeasuredField = 12;
// The longest temperature text whose number is remembered from the record before.
constexpr qsizetype MaxRememberedBytes = 7;

QByteArray sha256Hex(const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &size, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex();
}

// A field of a line: a run of its bytes, or of an unquoted copy.
struct Field {
    const char* begin = nullptr;
    qsizetype size = 0;
    QByteArrayView view() const { return {begin, size}; }
};

// Splits a line without quotes at its ";". Returns the number of fields (RecordFields + 1 for
// more).
int splitPlain(const char* p, const char* end, std::array<Field, RecordFields>& fields) {
    int count = 0;
    while (true) {
        const char* semicolon = static_cast<const char*>(std::memchr(p, ';', std::size_t(end - p)));
        const char* fieldEnd = semicolon ? semicolon : end;
        if (count == RecordFields) return RecordFields + 1;
        fields[std::size_t(count++)] = {p, fieldEnd - p};
        if (!semicolon) return count;
        p = semicolon + 1;
    }
}

// Splits a line with quoted fields ("a;b", "" for a quote) into unquoted copies.
int splitQuoted(const char* p, const char* end, std::array<Field, RecordFields>& fields,
                std::array<QByteArray, RecordFields>& copies) {
    int count = 0;
    while (true) {
        if (count == RecordFields) return RecordFields + 1;
        QByteArray& text = copies[std::size_t(count)];
        text.clear();
        if (p < end && *p == '"') {
            ++p;
            while (true) {
                if (p >= end) return -1; // the quote runs past the line: no record
                if (*p == '"') {
                    if (p + 1 < end && p[1] == '"') {
                        text.append('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                text.append(*p++);
            }
            if (p < end && *p != ';') return -1;
        } else {
            const char* fieldEnd = p;
            while (fieldEnd < end && *fieldEnd != ';')
                ++fieldEnd;
            text = QByteArray(p, fieldEnd - p);
            p = fieldEnd;
        }
        fields[std::size_t(count)] = {text.constData(), text.size()};
        ++count;
        if (p >= end) return count;
        ++p; // the ";"
    }
}

// The numbers of the fifteen temperature fields, each remembered with its text: set points
// stay for days and a temperature for minutes.
class Temperatures {
  public:
    Temperatures() { lastText_.fill(~quint64(0)); }
    float value(int slot, const Field& f, bool stable) {
        if (!stable || f.size > MaxRememberedBytes) return chart::temperatureValue(f.begin, f.size);
        quint64 bytes = 0;
        std::memcpy(&bytes, f.begin, std::size_t(f.size));
        const quint64 key = bytes | (quint64(f.size) << 56);
        if (key != lastText_[std::size_t(slot)]) {
            lastText_[std::size_t(slot)] = key;
            lastValue_[std::size_t(slot)] = chart::temperatureValue(f.begin, f.size);
        }
        return lastValue_[std::size_t(slot)];
    }

  private:
    std::array<quint64, 3 * Channels> lastText_{};
    std::array<float, 3 * Channels> lastValue_{};
};

struct TemperatureReading {
    std::vector<Sample> samples;
    LogNotes notes;
};

TemperatureReading readTemperatures(const QByteArray& bytes, const QLocale& locale, int chosenDate,
                                    int& bestDate, int& usedDate) {
    TemperatureReading out;
    out.samples.reserve(std::size_t(bytes.size() / 120 + 1));
    chart::WrittenTime time(locale, chosenDate);
    chart::WrittenTime::refreshZone();
    Temperatures numbers;
    std::array<Field, RecordFields> fields;
    std::array<QByteArray, RecordFields> copies;
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    qint64 line = 0;
    double lastKey = -1e18;
    double latest = -1e18;
    while (p < end) {
        ++line;
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        if (!lineEnd) {
            out.notes.unfinishedLastLine = true;
            lineEnd = end;
        }
        const char* next = lineEnd == end ? end : lineEnd + 1;
        if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
        const bool quoted = std::memchr(p, '"', std::size_t(lineEnd - p)) != nullptr;
        const int count =
            quoted ? splitQuoted(p, lineEnd, fields, copies) : splitPlain(p, lineEnd, fields);
        p = next;
        if (count != RecordFields) {
            ++out.notes.skippedLines;
            continue;
        }
        if (fields[DateField].view() == "Data" && fields[TimeField].view() == "Godzina") {
            if (line == 1)
                out.notes.headerAtStart = true;
            else
                out.notes.laterHeaders.push_back(line);
            continue;
        }
        const auto day = time.day(fields[DateField].begin, fields[DateField].size);
        const auto second =
            day ? time.secondOfDay(fields[TimeField].begin, fields[TimeField].size) : std::nullopt;
        if (!second) {
            ++out.notes.skippedLines;
            continue;
        }
        Sample s;
        s.key = time.key(*day, *second, lastKey);
        lastKey = s.key;
        if (s.key < latest)
            ++out.notes.outOfOrder;
        else
            latest = s.key;
        for (int k = 0; k < Channels; ++k) {
            s.lower[std::size_t(k)] = numbers.value(k, fields[FirstLowerField + k], !quoted);
            s.upper[std::size_t(k)] =
                numbers.value(Channels + k, fields[FirstUpperField + k], !quoted);
            s.measured[std::size_t(k)] =
                numbers.value(2 * Channels + k, fields[FirstMeasuredField + k], !quoted);
        }
        out.samples.push_back(s);
    }
    if (out.notes.outOfOrder > 0)
        std::stable_sort(out.samples.begin(), out.samples.end(),
                         [](const Sample& a, const Sample& b) { return a.key < b.key; });
    bestDate = time.bestDate();
    usedDate = time.chosenDate();
    out.notes.dateShape = time.dateShape(usedDate);
    return out;
}

// "(date)(time)message" lines; a line of another shape is left out.
std::vector<AlarmEvent> readAlarms(const QByteArray& bytes, const QLocale& locale, int chosenDate) {
    std::vector<AlarmEvent> out;
    chart::WrittenTime time(locale, chosenDate);
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    double lastKey = -1e18;
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        if (!lineEnd) lineEnd = end;
        const char* next = lineEnd == end ? end : lineEnd + 1;
        if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
        const QByteArrayView line(p, lineEnd - p);
        p = next;
        const qsizetype dateEnd = line.indexOf(')');
        if (!line.startsWith('(') || dateEnd < 0 || dateEnd + 1 >= line.size() ||
            line[dateEnd + 1] != '(')
            continue;
        const qsizetype timeEnd = line.indexOf(')', dateEnd + 2);
        if (timeEnd < 0) continue;
        const auto day = time.day(line.data() + 1, dateEnd - 1);
        const auto second =
            day ? time.secondOfDay(line.data() + dateEnd + 2, timeEnd - dateEnd - 2) : std::nullopt;
        if (!second) continue;
        lastKey = time.key(*day, *second, lastKey);
        out.push_back({lastKey, QString::fromUtf8(line.sliced(timeEnd + 1))});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const AlarmEvent& a, const AlarmEvent& b) { return a.key < b.key; });
    return out;
}

QByteArray readWhole(const QString& path, SourceFile& source) {
    source.path = QFileInfo(path).absoluteFilePath();
    QFile file(path);
    if (!file.exists()) {
        source.error = QCoreApplication::translate("kpw::inspection", "brak pliku");
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        source.error = file.errorString();
        return {};
    }
    QByteArray bytes = file.readAll();
    source.present = true;
    source.bytes = bytes.size();
    return bytes;
}

} // namespace

LogData readLogs(const QByteArray& temperatureLog, const QByteArray& alarmLog,
                 const QLocale& locale) {
    LogData data;
    // The digest of a year's log takes as long as its reading: worked out beside it.
    auto digest = std::async(std::launch::async, [&] { return sha256Hex(temperatureLog); });
    int best = -1;
    int used = -1;
    TemperatureReading reading = readTemperatures(temperatureLog, locale, -1, best, used);
    // The date shape is decided by all the date texts: read anew when they point to another.
    if (best != used) reading = readTemperatures(temperatureLog, locale, best, best, used);
    data.samples = std::move(reading.samples);
    data.notes = std::move(reading.notes);
    data.alarms = readAlarms(alarmLog, locale, used);
    data.temperature.bytes = temperatureLog.size();
    data.temperature.sha256 = digest.get();
    data.alarm.bytes = alarmLog.size();
    data.alarm.sha256 = sha256Hex(alarmLog);
    return data;
}

LogData readFolder(const QString& folder, const QLocale& locale) {
    SourceFile temperature;
    SourceFile alarm;
    const QByteArray t = readWhole(folder + u'/' + QLatin1String(TemperatureLogName), temperature);
    const QByteArray a = readWhole(folder + u'/' + QLatin1String(AlarmLogName), alarm);
    LogData data = readLogs(t, a, locale);
    temperature.sha256 = data.temperature.sha256;
    alarm.sha256 = data.alarm.sha256;
    data.temperature = temperature;
    data.alarm = alarm;
    return data;
}

} // namespace kpw::inspection
