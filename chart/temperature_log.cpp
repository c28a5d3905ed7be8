// SPDX-License-Identifier: GPL-3.0-or-later
#include "temperature_log.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kpw::chart {
namespace {

constexpr float NoNumber = std::numeric_limits<float>::quiet_NaN();
// A record is about 200 bytes; a quoted field that runs on this far was no quoted field.
constexpr qsizetype MaxRecordBytes = 4096;
// Records further apart than this many typical intervals, and at least MinGapSeconds, have a
// gap between them: the link was down or the monitor was closed.
constexpr double GapIntervals = 3.0;
constexpr double MinGapSeconds = 180.0;
// The typical interval is the median of at most this many of the latest intervals.
constexpr std::size_t IntervalSample = 4096;

// Field positions in a record, as the monitor writes it.
constexpr int DateField = RecordDateColumn;
constexpr int TimeField = RecordTimeColumn;
constexpr int FirstLowerField = recordColumn(kpw::Quantity::Tl, 0);
constexpr int FirstUpperField = recordColumn(kpw::Quantity::Th, 0);
constexpr int FirstMeasuredField = recordColumn(kpw::Quantity::Measured, 0);
// The reader takes the set points as one run, TL then TH, and stops after the readings.
static_assert(FirstUpperField == FirstLowerField + Channels &&
              FirstMeasuredField == FirstUpperField + Channels);
// The longest temperature text whose number is remembered (the size goes in the eighth byte).
constexpr qsizetype MaxRememberedBytes = 7;

enum class Split { Complete, Malformed, Unfinished };

// A record with three-character temperatures and a regional date is about 140 bytes.
constexpr qint64 TypicalRecordBytes = 128;
// Memory for records is reserved in steps of at most this many records (68 MB).
constexpr qint64 MaxReserveRecords = 1 << 20;

// Fields a record is read from: date, time and the fifteen temperatures; the rest (modes,
// sensor kinds, relays) are only counted.
constexpr int ReadFields = FirstMeasuredField + Channels;

// Splits a line that holds no quote at its ";", 16 bytes at a time where the processor allows:
// the first ReadFields fields (the last field without the "\r" of a CR LF end), the others only
// counted. Returns the number of fields, one more than RecordFields for a longer line, or -1 when
// the line holds a quote before its field count passes RecordFields (read field by field).
int splitPlainLine(const char* p, const char* lineEnd, std::array<const char*, RecordFields>& begin,
                   std::array<qsizetype, RecordFields>& size) {
    int separators = 0;
    const char* fieldStart = p;
    const auto endField = [&](const char* at) {
        begin[separators] = fieldStart;
        size[separators] = at - fieldStart;
        ++separators;
        fieldStart = at + 1;
    };
    const char* q = p;
#if defined(__SSE2__)
    const __m128i semicolon = _mm_set1_epi8(';');
    const __m128i quote = _mm_set1_epi8('"');
    for (; lineEnd - q >= 16 && separators < ReadFields; q += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)) != 0) return -1;
        unsigned at = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, semicolon)));
        for (; at != 0 && separators < ReadFields; at &= at - 1)
            endField(q + std::countr_zero(at));
        for (; at != 0; at &= at - 1)
            ++separators;
    }
    // The fields only counted: per byte of a block 1 for a ";", added up in two 64-bit halves.
    const __m128i zero = _mm_setzero_si128();
    __m128i counted = zero;
    const auto countedSoFar = [&] {
        return separators + int(_mm_cvtsi128_si64(counted)) +
               int(_mm_cvtsi128_si64(_mm_unpackhi_epi64(counted, counted)));
    };
    for (; lineEnd - q >= 16; q += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)) != 0)
            return countedSoFar() > RecordFields ? RecordFields + 1 : -1;
        const __m128i ones = _mm_sub_epi8(zero, _mm_cmpeq_epi8(bytes, semicolon));
        counted = _mm_add_epi64(counted, _mm_sad_epu8(ones, zero));
    }
    separators = countedSoFar();
    if (separators > RecordFields) return RecordFields + 1;
#endif
    for (; q < lineEnd; ++q) {
        if (*q == '"') return -1;
        if (*q != ';') continue;
        if (separators < ReadFields)
            endField(q);
        else if (++separators > RecordFields)
            return RecordFields + 1;
    }
    if (separators < ReadFields) {
        const char* last = lineEnd;
        if (last > fieldStart && last[-1] == '\r') --last;
        endField(last);
        return separators;
    }
    return separators + 1;
}

} // namespace

float temperatureValue(const char* text, qsizetype size) {
    qsizetype i = 0;
    while (i < size && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < size && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    qint64 whole = 0;
    int digits = 0;
    while (i < size && text[i] >= '0' && text[i] <= '9' && digits < 9) {
        whole = whole * 10 + (text[i++] - '0');
        ++digits;
    }
    qint64 fraction = 0;
    qint64 scale = 1;
    if (i < size && (text[i] == '.' || text[i] == ',')) {
        ++i;
        while (i < size && text[i] >= '0' && text[i] <= '9' && scale < 1000000000) {
            fraction = fraction * 10 + (text[i++] - '0');
            scale *= 10;
            ++digits;
        }
    }
    while (i < size && text[i] == ' ')
        ++i;
    if (digits == 0 || i != size) return NoNumber;
    const double value =
        scale == 1 ? double(whole) : double(whole) + double(fraction) / double(scale);
    return float(negative ? -value : value);
}

RecordReader::RecordReader(const QLocale& locale, int chosenDate) : time_(locale, chosenDate) {
    lastText_.fill(~quint64(0));
}

bool RecordReader::refuseNow(qint64 position) {
    if (taken_ == 0 && (skipped_ >= RefuseAfterLines || position >= RefuseAfterBytes))
        refused_ = true;
    return refused_;
}

qsizetype RecordReader::read(const char* data, qsizetype size, Records& out) {
    if (refused_) return -1;
    WrittenTime::refreshZone();
    const char* p = data;
    const char* const end = data + size;
    if (skipping_) {
        const char* lineEnd = static_cast<const char*>(memchr(p, '\n', size));
        p = lineEnd ? lineEnd + 1 : end;
        skipping_ = !lineEnd;
    }
    while (p < end) {
        if (refuseNow(position_ + (p - data))) return -1;
        const char* lineEnd = static_cast<const char*>(memchr(p, '\n', end - p));
        if (!lineEnd) {
            if (end - p >= MaxLineBytes) {
                // Too long for a record whatever follows: skipped up to its end.
                ++skipped_;
                skipping_ = true;
                p = end;
            }
            break;
        }
        const char* const firstLineEnd = lineEnd;
        if (lineEnd - p >= MaxLineBytes) {
            ++skipped_;
            p = lineEnd + 1;
            continue;
        }
        // Most lines hold no quote: split at once.
        const int plainFields = splitPlainLine(p, lineEnd, fieldBegin_, fieldSize_);
        if (plainFields >= 0) {
            p = lineEnd + 1;
            if (plainFields != RecordFields)
                ++skipped_;
            else if (take(out, true))
                ++taken_;
            continue;
        }
        // A record never reaches beyond this: what would need more is no record.
        const char* const recordLimit = std::min(end, p + MaxLineBytes);
        // Split the fields; a quoted field may carry the record past this line end.
        const char* q = p;
        int count = 0;
        Split split = Split::Complete;
        const char* recordEnd = lineEnd;
        while (true) {
            if (count == RecordFields) {
                split = Split::Malformed;
                break;
            }
            if (q == end) {
                split = Split::Unfinished;
                break;
            }
            if (*q == '"') {
                QByteArray& text = unquoted_[count];
                text.clear();
                const char* limit = std::min(end, p + MaxRecordBytes);
                ++q;
                bool closed = false;
                bool needMore = false;
                while (q < limit) {
                    const char* quote = static_cast<const char*>(memchr(q, '"', limit - q));
                    if (!quote) break;
                    text.append(q, quote - q);
                    if (quote + 1 == end) { // is it "" or the end? the next byte tells
                        needMore = true;
                        break;
                    }
                    if (quote[1] == '"') {
                        text.append('"');
                        q = quote + 2;
                        continue;
                    }
                    q = quote + 1;
                    closed = true;
                    break;
                }
                if (!closed) {
                    split = (needMore || end - p < MaxRecordBytes) ? Split::Unfinished
                                                                   : Split::Malformed;
                    break;
                }
                fieldBegin_[count] = text.constData();
                fieldSize_[count] = text.size();
                ++count;
                if (*q == ';') {
                    ++q;
                    continue;
                }
                if (*q == '\r' && q + 1 < end && q[1] == '\n') ++q;
                if (*q == '\n') {
                    recordEnd = q;
                    break;
                }
                split = (*q == '\r' && q + 1 == end) ? Split::Unfinished : Split::Malformed;
                break;
            }
            if (q > lineEnd) {
                // The quoted field held a line end: look for the one that ends this record.
                lineEnd = q < recordLimit
                              ? static_cast<const char*>(memchr(q, '\n', recordLimit - q))
                              : nullptr;
                if (!lineEnd) {
                    split = recordLimit == end && end - p < MaxLineBytes ? Split::Unfinished
                                                                         : Split::Malformed;
                    break;
                }
            }
            // Fields are a few bytes long: a plain loop beats a library call per field.
            const char* fieldEnd = q;
            while (fieldEnd < lineEnd && *fieldEnd != ';')
                ++fieldEnd;
            const bool last = fieldEnd == lineEnd;
            qsizetype length = fieldEnd - q;
            if (last && length > 0 && q[length - 1] == '\r') --length;
            fieldBegin_[count] = q;
            fieldSize_[count] = length;
            ++count;
            if (!last) {
                q = fieldEnd + 1;
                continue;
            }
            recordEnd = lineEnd;
            break;
        }
        if (split == Split::Unfinished) break;
        if (split == Split::Malformed) {
            // Only the first line of what looked like a record is dropped.
            ++skipped_;
            p = firstLineEnd + 1;
            continue;
        }
        p = recordEnd + 1;
        if (count != RecordFields) {
            ++skipped_;
            continue;
        }
        if (take(out, false)) ++taken_;
    }
    position_ += p - data;
    if (skipping_ && refuseNow(position_)) return -1;
    return p - data;
}

float RecordReader::value(int field, bool plain) {
    const char* const text = fieldBegin_[field];
    const qsizetype size = fieldSize_[field];
    const int slot = field - FirstLowerField;
    // Set points stay for days and a temperature for minutes: a text like the one before in
    // the same field has its number. A plain line holds more fields after these, so the eight
    // bytes at the field's start are all in it.
    if (!plain || size > MaxRememberedBytes) return temperatureValue(text, size);
    quint64 bytes;
    std::memcpy(&bytes, text, sizeof bytes);
    const quint64 mask = (quint64(1) << (8 * size)) - 1;
    const quint64 key = (bytes & mask) | (quint64(size) << 56);
    if (key != lastText_[slot]) {
        lastText_[slot] = key;
        lastValue_[slot] = temperatureValue(text, size);
    }
    return lastValue_[slot];
}

bool RecordReader::take(Records& out, bool plain) {
    const auto field = [this](int i) { return QByteArrayView(fieldBegin_[i], fieldSize_[i]); };
    const auto day = time_.day(fieldBegin_[DateField], fieldSize_[DateField]);
    const auto second =
        day ? time_.secondOfDay(fieldBegin_[TimeField], fieldSize_[TimeField]) : std::nullopt;
    if (!day || !second) {
        if (!(field(DateField) == "Data" && field(TimeField) == "Godzina")) ++skipped_;
        return false;
    }
    // Keys stay in order: a record that goes back in time (a clock set back) is placed at the
    // time of the one before it.
    const double before = out.keys.empty() ? -1e18 : lastKey_;
    const double key = std::max(time_.key(*day, *second, before), before);
    lastKey_ = key;
    out.keys.push_back(key);
    // The set points of a plain line lie side by side; they stay for days, so a run of their
    // texts like the one before has the same numbers.
    const char* const setPoints = fieldBegin_[FirstLowerField];
    const qsizetype setPointBytes = plain ? fieldBegin_[FirstMeasuredField] - 1 - setPoints : -1;
    if (setPointBytes < 0 || setPointBytes != setPointBytes_ ||
        std::memcmp(setPoints, setPointText_.data(), std::size_t(setPointBytes)) != 0) {
        for (int k = 0; k < Channels; ++k) {
            setPointValues_[k] = value(FirstLowerField + k, plain);
            setPointValues_[Channels + k] = value(FirstUpperField + k, plain);
        }
        setPointBytes_ = -1;
        if (setPointBytes >= 0 && setPointBytes <= MaxSetPointBytes) {
            std::memcpy(setPointText_.data(), setPoints, std::size_t(setPointBytes));
            setPointBytes_ = setPointBytes;
        }
    }
    for (int k = 0; k < Channels; ++k) {
        out.values[seriesIndex(Quantity::Lower, k)].push_back(setPointValues_[k]);
        out.values[seriesIndex(Quantity::Upper, k)].push_back(setPointValues_[Channels + k]);
        out.values[seriesIndex(Quantity::Measured, k)].push_back(
            value(FirstMeasuredField + k, plain));
    }
    return true;
}

TemperatureLog::TemperatureLog(const QString& path, const QLocale& locale)
    : file_(path), locale_(locale), reader_(locale) {
    // Only the measured temperatures have their mean shown.
    for (int s = 0; s < SeriesCount; ++s)
        summaries_[s].keepSums(s / Channels == int(Quantity::Measured));
}

QString TemperatureLog::error() const {
    if (!file_.error().isEmpty()) return file_.error();
    if (reader_.refused())
        return QCoreApplication::translate(
            "kpw::chart::TemperatureLog",
            "to nie jest dziennik temperatur KPW58 (pierwsze wiersze nie są pomiarami)");
    return {};
}

void TemperatureLog::reset() {
    reader_ = RecordReader(locale_, chosenDate_);
    records_ = Records();
    for (MinMax& summary : summaries_)
        summary.clear();
    summaryRoom_ = 0;
    gapStarts_.clear();
    gapThreshold_ = 0;
}

void TemperatureLog::readFile(Update& update, std::size_t& before) {
    const qint64 fileSize = QFileInfo(file_.path()).size();
    file_.readNew(
        [this, fileSize](const char* data, qsizetype size) {
            // Room for the records the rest of the file may hold, in steps of at most
            // MaxReserveRecords: a whole year at once, a huge file that is no log only a step
            // (never touched, as it is refused first), a growing log half again as much.
            const std::size_t capacity = records_.keys.capacity();
            const std::size_t wanted = records_.size() + std::size_t(size / TypicalRecordBytes);
            if (wanted > capacity) {
                const qint64 rest = std::max<qint64>(fileSize - file_.offset(), 0) + size;
                const std::size_t room =
                    std::max({wanted,
                              records_.size() + std::size_t(std::min<qint64>(
                                                    rest / TypicalRecordBytes, MaxReserveRecords)),
                              capacity + std::min(capacity / 2, std::size_t(MaxReserveRecords))});
                records_.keys.reserve(room);
                for (auto& values : records_.values)
                    values.reserve(room);
            }
            const qsizetype used = reader_.read(data, size, records_);
            // The summaries get the same room once the file shows records (a file that is no
            // log takes none).
            if (!records_.keys.empty() && summaryRoom_ != records_.keys.capacity()) {
                summaryRoom_ = records_.keys.capacity();
                for (MinMax& summary : summaries_)
                    summary.reserve(summaryRoom_);
            }
            // Summarised while the piece's values are still in the processor's cache.
            for (int s = 0; s < SeriesCount; ++s)
                summaries_[s].extend(records_.values[s]);
            return used;
        },
        [&] {
            reset();
            update.restarted = true;
            before = 0;
        });
}

TemperatureLog::Update TemperatureLog::readNew() {
    Update update;
    std::size_t before = records_.size();
    readFile(update, before);
    // The date shape is decided by all the date texts read: when they point to another shape
    // than the one the records were read with, the file is read anew with it. The texts of the
    // second reading are the same, so the decision stays.
    const int best = reader_.time().bestDate();
    if (best != reader_.time().chosenDate()) {
        chosenDate_ = best;
        file_.rewind();
        reset();
        update.restarted = true;
        before = 0;
        readFile(update, before);
    }
    chosenDate_ = reader_.time().chosenDate();
    for (int s = 0; s < SeriesCount; ++s)
        summaries_[s].extend(records_.values[s]);
    updateGaps(before);
    update.added = records_.size() - before;
    return update;
}

void TemperatureLog::updateGaps(std::size_t from) {
    const auto& keys = records_.keys;
    const std::size_t n = keys.size();
    // The typical interval is the median of the latest intervals, measured anew at each read so
    // that it depends on the records alone, not on how they arrived; when it changes, the gaps
    // are found again from the start.
    if (n >= 2) {
        const std::size_t count = std::min(n - 1, IntervalSample);
        std::vector<double> intervals(count);
        for (std::size_t i = 0; i < count; ++i)
            intervals[i] = keys[n - count + i] - keys[n - count + i - 1];
        std::nth_element(intervals.begin(), intervals.begin() + count / 2, intervals.end());
        const double threshold = std::max(GapIntervals * intervals[count / 2], MinGapSeconds);
        if (threshold != gapThreshold_) {
            gapThreshold_ = threshold;
            gapStarts_.clear();
            from = 0;
        }
    }
    if (gapThreshold_ == 0) return;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < n; ++i)
        if (keys[i] - keys[i - 1] > gapThreshold_) gapStarts_.push_back(std::uint32_t(i));
}

qsizetype TemperatureLog::indexAtOrBefore(double key) const {
    const auto& keys = records_.keys;
    return qsizetype(std::upper_bound(keys.begin(), keys.end(), key) - keys.begin()) - 1;
}

} // namespace kpw::chart
