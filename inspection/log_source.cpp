// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_source.h"

#include "history.h"
#include "temperature_log.h"
#include "written_time.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kpw::inspection {
namespace {

constexpr int RecordFields = 32;
constexpr int DateField = 0;
constexpr int TimeField = 1;
constexpr int FirstLowerField = 2;
constexpr int FirstUpperField = 7;
constexpr int FirstMeasuredField = 12;
// A log larger than this is refused (ten years of one-minute records are under 1 GiB); a
// temperature log with no record among its first lines or bytes is no temperature log.
constexpr qint64 MaxLogBytes = qint64(4) << 30;
constexpr qint64 RefuseAfterLines = 16;
constexpr qint64 RefuseAfterBytes = 1 << 20;
// A log is read and its digest worked out in chunks of this many bytes.
constexpr qint64 ReadChunkBytes = 4 << 20;
// A seam between pieces is looked for in steps of this many bytes.
constexpr qint64 SeamLookBytes = 64 << 10;
// A log is read in pieces of at least this many bytes, at most this many side by side; its
// date shape is first guessed from this many bytes of its start.
constexpr qint64 MinPieceBytes = 8 << 20;
constexpr qint64 MaxPieces = 4;
constexpr qsizetype ProbeBytes = 64 << 10;
// The longest temperature text whose number is remembered from the record before.
constexpr qsizetype MaxRememberedBytes = 7;

QByteArray sha256Hex(const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &size, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex();
}

// The SHA-256 of a buffer that is being filled, worked out on a thread of its own as the bytes
// arrive: the digest of a year's log takes as long as reading it, and no longer after it.
class StreamDigest {
  public:
    explicit StreamDigest(const char* data)
        : data_(data), context_(EVP_MD_CTX_new()), thread_([this] { run(); }) {}
    ~StreamDigest() { finish(); }
    StreamDigest(const StreamDigest&) = delete;
    StreamDigest& operator=(const StreamDigest&) = delete;
    // The first `size` bytes of the buffer are there.
    void arrived(qint64 size) {
        {
            const std::lock_guard lock(mutex_);
            available_ = size;
        }
        wake_.notify_one();
    }
    // The hex digest of the bytes that arrived.
    QByteArray finish() {
        if (thread_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                done_ = true;
            }
            wake_.notify_one();
            thread_.join();
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            EVP_DigestFinal_ex(context_, digest, &size);
            EVP_MD_CTX_free(context_);
            hex_ = QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex();
        }
        return hex_;
    }

  private:
    void run() {
        EVP_DigestInit_ex(context_, EVP_sha256(), nullptr);
        qint64 hashed = 0;
        while (true) {
            qint64 until = 0;
            bool done = false;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return available_ > hashed || done_; });
                until = available_;
                done = done_;
            }
            if (until > hashed)
                EVP_DigestUpdate(context_, data_ + hashed, std::size_t(until - hashed));
            hashed = until;
            if (done) return;
        }
    }

    const char* data_;
    EVP_MD_CTX* context_;
    std::mutex mutex_;
    std::condition_variable wake_;
    qint64 available_ = 0;
    bool done_ = false;
    QByteArray hex_;
    std::thread thread_; // last: starts once the rest is set up
};

// A field of a line: a run of its bytes, or of an unquoted copy.
struct Field {
    const char* begin = nullptr;
    qsizetype size = 0;
    QByteArrayView view() const { return {begin, size}; }
};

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
        // A plain record holds more than eight bytes after each temperature field: one load.
        quint64 bytes;
        std::memcpy(&bytes, f.begin, sizeof bytes);
        const quint64 mask = (quint64(1) << (8 * f.size)) - 1;
        const quint64 key = (bytes & mask) | (quint64(f.size) << 56);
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
    qint64 lines = 0;
    int bestDate = -1;
    int usedDate = -1;
};

// Fields a record is read from: date, time and the fifteen temperatures; the rest are only
// counted.
constexpr int ReadFields = FirstMeasuredField + Channels;

// Splits the bytes into lines and the first ReadFields fields of each at their ";" in one pass,
// 16 bytes at a time: onLine(begin, end, fields, count, quoted) for each line (end before its
// CR LF), count being its number of fields; a line holding a quote is left to the caller.
template <class OnLine> void splitLines(const char* data, const char* end, OnLine&& onLine) {
    std::array<Field, RecordFields> fields;
    const char* lineStart = data;
    const char* fieldStart = data;
    int count = 0; // fields ended so far
    bool quoted = false;
    const auto endField = [&](const char* at) {
        fields[std::size_t(count)] = {fieldStart, at - fieldStart};
        ++count;
        fieldStart = at + 1;
    };
    const auto endLine = [&](const char* at) {
        const char* stop = at > lineStart && at[-1] == '\r' ? at - 1 : at;
        if (count < ReadFields) fields[std::size_t(count)] = {fieldStart, stop - fieldStart};
        onLine(lineStart, stop, fields, count + 1, quoted);
        lineStart = fieldStart = at + 1;
        count = 0;
        quoted = false;
    };
    // Handles the special bytes of a block (bit i: byte i) in order.
    const auto block = [&](const char* base, unsigned semi, unsigned newline, unsigned quote,
                           unsigned remaining) {
        while (remaining) {
            if (count < ReadFields - 1) {
                const unsigned any = (semi | newline | quote) & remaining;
                if (!any) return;
                const int i = std::countr_zero(any);
                const unsigned bit = 1u << i;
                remaining &= ~((bit << 1) - 1);
                if (quote & bit)
                    quoted = true;
                else if (semi & bit)
                    endField(base + i);
                else
                    endLine(base + i);
                continue;
            }
            // The fields past those read are only counted.
            const unsigned n = newline & remaining;
            const unsigned below = n ? (n & (0u - n)) - 1 : remaining;
            if (quote & remaining & below) quoted = true;
            const int separators = std::popcount(semi & remaining & below);
            if (count == ReadFields - 1 && separators > 0) {
                // The last field read ends at the first of them.
                endField(base + std::countr_zero(semi & remaining & below));
                count += separators - 1;
            } else {
                count += separators;
            }
            if (!n) return;
            const int i = std::countr_zero(n);
            remaining &= ~((2u << i) - 1);
            endLine(base + i);
        }
    };
    const char* p = data;
#if defined(__SSE2__)
    const __m128i semicolons = _mm_set1_epi8(';');
    const __m128i newlines = _mm_set1_epi8('\n');
    const __m128i quotes = _mm_set1_epi8('"');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned semi = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, semicolons)));
        const unsigned newline = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newlines)));
        const unsigned quote = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quotes)));
        if ((semi | newline | quote) != 0) block(p, semi, newline, quote, 0xFFFFu);
    }
#endif
    for (; p < end; ++p) {
        const unsigned bit = 1;
        block(p, *p == ';' ? bit : 0, *p == '\n' ? bit : 0, *p == '"' ? bit : 0, bit);
    }
    if (lineStart < end) endLine(end);
}

// The records of a run of whole lines, in the order of the file. seedKey: the instant of the
// record before the run (a local time of the repeated hour is taken not before it).
TemperatureReading readTemperatures(const char* const begin, const char* const end,
                                    const QLocale& locale, int chosenDate, double seedKey) {
    TemperatureReading out;
    out.samples.reserve(std::size_t((end - begin) / 120 + 1));
    chart::WrittenTime time(locale, chosenDate);
    chart::WrittenTime::refreshZone();
    Temperatures numbers;
    std::array<Field, RecordFields> unquotedFields;
    std::array<QByteArray, RecordFields> copies;
    qint64 line = 0;
    double lastKey = seedKey;
    QByteArray lastSetPoints; // the set point texts of the last plain record
    splitLines(
        begin, end,
        [&](const char* p, const char* lineEnd, const std::array<Field, RecordFields>& plain,
            int count, bool quoted) {
            ++line;
            const std::array<Field, RecordFields>* fields = &plain;
            if (quoted) {
                count = splitQuoted(p, lineEnd, unquotedFields, copies);
                fields = &unquotedFields;
            }
            if (count != RecordFields) {
                ++out.notes.skippedLines;
                return;
            }
            const std::array<Field, RecordFields>& f = *fields;
            if (f[DateField].view() == "Data" && f[TimeField].view() == "Godzina") {
                if (line == 1)
                    out.notes.headerAtStart = true;
                else
                    out.notes.laterHeaders.push_back(line);
                return;
            }
            const auto day = time.day(f[DateField].begin, f[DateField].size);
            const auto second =
                day ? time.secondOfDay(f[TimeField].begin, f[TimeField].size) : std::nullopt;
            if (!second) {
                ++out.notes.skippedLines;
                return;
            }
            Sample& s = out.samples.emplace_back();
            s.key = time.key(*day, *second, lastKey);
            lastKey = s.key;
            // Set points stay for days: the run of their ten texts like the one before
            // has the numbers before.
            const char* const setPoints = f[FirstLowerField].begin;
            const qsizetype setPointBytes =
                quoted ? -1 : f[FirstMeasuredField].begin - 1 - setPoints;
            const bool sameSetPoints =
                setPointBytes >= 0 && setPointBytes == lastSetPoints.size() &&
                std::memcmp(setPoints, lastSetPoints.constData(), std::size_t(setPointBytes)) == 0;
            if (sameSetPoints && !out.samples.empty() && out.samples.size() > 1) {
                const Sample& before = out.samples[out.samples.size() - 2];
                s.lower = before.lower;
                s.upper = before.upper;
            } else {
                for (int k = 0; k < Channels; ++k) {
                    s.lower[std::size_t(k)] = numbers.value(k, f[FirstLowerField + k], !quoted);
                    s.upper[std::size_t(k)] =
                        numbers.value(Channels + k, f[FirstUpperField + k], !quoted);
                }
                // A quoted record's texts are copies: the next record compares afresh.
                lastSetPoints = quoted ? QByteArray() : QByteArray(setPoints, setPointBytes);
            }
            for (int k = 0; k < Channels; ++k)
                s.measured[std::size_t(k)] =
                    numbers.value(2 * Channels + k, f[FirstMeasuredField + k], !quoted);
        });
    out.lines = line;
    out.bestDate = time.bestDate();
    out.usedDate = time.chosenDate();
    out.notes.dateShape = time.dateShape(out.usedDate);
    return out;
}

// The whole log, read in pieces side by side (a year's log takes a quarter of the time). Each
// piece is read with the date shape its first lines point to; where a piece's first record steps
// back from the one before it (a repeated hour at the seam), that piece is read again after the
// one before, as one reading would; where the pieces' date texts point to another shape, the
// whole is read again with it.
// Blocks until at least `position` bytes of a file being read have arrived (or its reading
// ended) and returns how many there are.
using WaitFor = std::function<qint64(qint64 position)>;

// Where the line after the one holding `at` begins (or the end), once its bytes are there.
qint64 lineStartAfter(const char* begin, qint64 size, qint64 at, const WaitFor& waitFor) {
    qint64 from = at;
    while (from < size) {
        const qint64 there = std::min(size, waitFor(std::min(size, from + SeamLookBytes)));
        if (there <= from) break;
        if (const void* newline = std::memchr(begin + from, '\n', std::size_t(there - from)))
            return static_cast<const char*>(newline) - begin + 1;
        from = there;
    }
    return size;
}

TemperatureReading readWholeLog(const char* const begin, const qint64 size, const QLocale& locale,
                                int asked, const WaitFor& waitFor) {
    const char* const end = begin + size;
    // The date shape the first lines point to.
    const qint64 headEnd = size <= ProbeBytes
                               ? (waitFor(size), size)
                               : lineStartAfter(begin, size, ProbeBytes - 1, waitFor);
    const int probed = readTemperatures(begin, begin + headEnd, locale, -1, -1e18).bestDate;
    const int pieces =
        asked > 0 ? asked : int(std::clamp<qint64>(size / MinPieceBytes, 1, MaxPieces));
    // Each piece finds its own ends and starts as soon as its bytes are there.
    std::vector<const char*> seams(std::size_t(pieces) + 1, begin);
    const auto seam = [&](int i) {
        return i == 0        ? 0
               : i == pieces ? size
                             : lineStartAfter(begin, size, size * i / pieces, waitFor);
    };
    std::vector<std::future<TemperatureReading>> pending;
    for (int i = 0; i < pieces; ++i)
        pending.push_back(std::async(std::launch::async, [&, i] {
            const qint64 to = seam(i + 1);
            seams[std::size_t(i) + 1] = begin + to;
            // Only bytes that arrived are parsed (a file cut short is parsed again after).
            const qint64 there = std::min(to, waitFor(to));
            const qint64 from = std::min(seam(i), there);
            return readTemperatures(begin + from, begin + there, locale, probed, -1e18);
        }));
    std::vector<TemperatureReading> read;
    for (auto& p : pending)
        read.push_back(p.get());
    double before = -1e18;
    for (int i = 0; i < pieces; ++i) {
        TemperatureReading& r = read[std::size_t(i)];
        if (i > 0 && !r.samples.empty() && r.samples.front().key < before)
            r = readTemperatures(seams[std::size_t(i)], seams[std::size_t(i) + 1], locale, probed,
                                 before);
        if (!r.samples.empty()) before = r.samples.back().key;
        if (r.bestDate != probed && !r.samples.empty()) {
            // Another shape reads these dates better: one reading decides, as for any log.
            TemperatureReading whole = readTemperatures(begin, end, locale, -1, -1e18);
            if (whole.bestDate != whole.usedDate)
                whole = readTemperatures(begin, end, locale, whole.bestDate, -1e18);
            read.assign(1, std::move(whole));
            break;
        }
    }
    TemperatureReading out = std::move(read.front());
    for (std::size_t i = 1; i < read.size(); ++i) {
        TemperatureReading& r = read[i];
        if (r.notes.headerAtStart) out.notes.laterHeaders.push_back(out.lines + 1);
        for (qint64 line : r.notes.laterHeaders)
            out.notes.laterHeaders.push_back(out.lines + line);
        out.notes.skippedLines += r.notes.skippedLines;
        out.lines += r.lines;
        out.samples.insert(out.samples.end(), r.samples.begin(), r.samples.end());
    }
    out.notes.unfinishedLastLine = size > 0 && end[-1] != '\n';
    double latest = -1e18;
    for (const Sample& s : out.samples) {
        if (s.key < latest)
            ++out.notes.outOfOrder;
        else
            latest = s.key;
    }
    if (out.notes.outOfOrder > 0)
        std::stable_sort(out.samples.begin(), out.samples.end(),
                         [](const Sample& a, const Sample& b) { return a.key < b.key; });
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

QString tr(const char* text) {
    return QCoreApplication::translate("kpw::inspection", text);
}

// Opens a log to be read whole, or says why not: missing, no regular file (a FIFO would never
// end), too large, unreadable.
bool openSource(const QString& path, SourceFile& source, const QFileInfo& info, QFile& file) {
    source.path = info.absoluteFilePath();
    if (!info.exists()) {
        source.error = tr("nie ma takiego pliku");
        return false;
    }
    if (!info.isFile()) {
        source.error = tr("to nie jest zwykły plik");
        return false;
    }
    if (info.size() > MaxLogBytes) {
        source.error = tr("plik większy niż %1 GiB").arg(MaxLogBytes >> 30);
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        source.error = file.error() == QFileDevice::PermissionsError
                           ? tr("brak uprawnień do odczytu")
                           : tr("nie można odczytać (%1)").arg(file.errorString());
        return false;
    }
    return true;
}

// The whole file, or nothing and why: missing, no regular file (a FIFO would never end), too
// large, unreadable, or (for a temperature log) no record among its first lines.
QByteArray readWhole(const QString& path, SourceFile& source, bool temperatureLog,
                     const QLocale& locale) {
    std::optional<StreamDigest> digest;
    const QFileInfo info(path);
    QFile file;
    if (!openSource(path, source, info, file)) return {};
    // The bytes there at the start: what is appended meanwhile is left for the next report.
    QByteArray bytes(info.size(), Qt::Uninitialized);
    digest.emplace(bytes.constData());
    qint64 got = 0;
    while (got < bytes.size()) {
        const qint64 n =
            file.read(bytes.data() + got, std::min<qint64>(ReadChunkBytes, bytes.size() - got));
        if (n <= 0) break; // cut short meanwhile, or an error (below)
        got += n;
        digest->arrived(got);
        if (temperatureLog && got - n == 0) {
            // A file picked by mistake is refused before it is read to its end.
            const TemperatureReading head = readTemperatures(
                bytes.constData(), bytes.constData() + std::min<qint64>(got, RefuseAfterBytes),
                locale, -1, -1e18);
            if (head.samples.empty() && !head.notes.headerAtStart &&
                head.lines >= RefuseAfterLines) {
                source.error =
                    tr("to nie jest dziennik temperatur KPW58 (pierwsze wiersze nie są pomiarami)");
                digest.reset();
                return {};
            }
        }
    }
    if (file.error() != QFileDevice::NoError) {
        source.error = tr("błąd odczytu (%1)").arg(file.errorString());
        digest.reset();
        return {};
    }
    source.present = true;
    source.sha256 = digest->finish();
    bytes.truncate(got);
    source.bytes = got;
    return bytes;
}

// A temperature log read whole while its records are read: the file is read in chunks on a
// thread of its own (its digest on another), and each piece of it is parsed as soon as its
// bytes are there. The same checks as readWhole(); a file cut short while read is parsed again
// from what was read.
std::pair<QByteArray, TemperatureReading> readArrivingLog(const QString& path, SourceFile& source,
                                                          const QLocale& locale) {
    const QFileInfo info(path);
    QFile file;
    if (!openSource(path, source, info, file)) return {};
    QByteArray bytes(info.size(), Qt::Uninitialized);
    StreamDigest digest(bytes.constData());
    std::mutex mutex;
    std::condition_variable wake;
    qint64 arrived = 0;
    bool ended = false;
    std::atomic<bool> stop = false;
    char* const data = bytes.data(); // taken here: the reader only writes through it
    const qint64 size = bytes.size();
    std::thread reader([&] {
        qint64 got = 0;
        while (got < size && !stop) {
            const qint64 n = file.read(data + got, std::min<qint64>(ReadChunkBytes, size - got));
            if (n <= 0) break; // cut short meanwhile, or an error (below)
            got += n;
            digest.arrived(got);
            {
                const std::lock_guard lock(mutex);
                arrived = got;
            }
            wake.notify_all();
        }
        {
            const std::lock_guard lock(mutex);
            ended = true;
        }
        wake.notify_all();
    });
    const WaitFor waitFor = [&](qint64 position) {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return arrived >= position || ended; });
        return arrived;
    };
    const auto finish = [&] {
        stop = true;
        reader.join();
    };
    // A file picked by mistake is refused before it is read to its end.
    const qint64 head = std::min<qint64>(waitFor(RefuseAfterBytes), RefuseAfterBytes);
    const TemperatureReading probe =
        readTemperatures(bytes.constData(), bytes.constData() + head, locale, -1, -1e18);
    if (probe.samples.empty() && !probe.notes.headerAtStart && probe.lines >= RefuseAfterLines) {
        finish();
        source.error =
            tr("to nie jest dziennik temperatur KPW58 (pierwsze wiersze nie są pomiarami)");
        return {};
    }
    TemperatureReading reading = readWholeLog(bytes.constData(), bytes.size(), locale, 0, waitFor);
    finish();
    if (file.error() != QFileDevice::NoError) {
        source.error = tr("błąd odczytu (%1)").arg(file.errorString());
        return {};
    }
    if (arrived < bytes.size()) {
        bytes.truncate(arrived);
        const auto all = [size = arrived](qint64) { return size; };
        reading = readWholeLog(bytes.constData(), bytes.size(), locale, 0, all);
    }
    source.present = true;
    source.sha256 = digest.finish();
    source.bytes = bytes.size();
    return {bytes, std::move(reading)};
}

// The records and alarm lines of the two files' bytes, without their digests.
LogData parseLogs(const QByteArray& temperatureLog, const QByteArray& alarmLog,
                  const QLocale& locale, int pieces) {
    LogData data;
    const auto all = [size = qint64(temperatureLog.size())](qint64) { return size; };
    TemperatureReading reading =
        readWholeLog(temperatureLog.constData(), temperatureLog.size(), locale, pieces, all);
    data.samples = std::move(reading.samples);
    data.notes = std::move(reading.notes);
    data.alarms = readAlarms(alarmLog, locale, reading.usedDate);
    data.temperature.bytes = temperatureLog.size();
    data.alarm.bytes = alarmLog.size();
    return data;
}

} // namespace

LogData readLogs(const QByteArray& temperatureLog, const QByteArray& alarmLog,
                 const QLocale& locale, int pieces) {
    // The digest of a year's log takes as long as its reading: worked out beside it.
    auto digest = std::async(std::launch::async, [&] { return sha256Hex(temperatureLog); });
    LogData data = parseLogs(temperatureLog, alarmLog, locale, pieces);
    data.temperature.sha256 = digest.get();
    data.alarm.sha256 = sha256Hex(alarmLog);
    return data;
}

LogData readFolder(const QString& folder, const QLocale& locale) {
    SourceFile temperature;
    SourceFile alarm;
    // Each file's digest is worked out while it is read, the records while it arrives.
    auto [t, reading] =
        readArrivingLog(folder + u'/' + QLatin1String(TemperatureLogName), temperature, locale);
    const QByteArray a =
        readWhole(folder + u'/' + QLatin1String(AlarmLogName), alarm, false, locale);
    LogData data;
    data.samples = std::move(reading.samples);
    data.notes = std::move(reading.notes);
    data.alarms = readAlarms(a, locale, reading.usedDate);
    data.temperature = temperature;
    data.alarm = alarm;
    return data;
}

} // namespace kpw::inspection
