// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarm_log.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace kpw::chart {
namespace {

// Turns the bytes of a growing alarm log into marks in time, kept apart by kind. The file object
// passes new bytes to read(), which cuts them into lines, and take() parses each line and files
// its mark. When the date texts seen so far speak for another date shape, readNew() drops
// everything and reads the file a second time with that shape. The line and byte counters last
// from one read to the next, since they decide when a file without alarm lines is refused.
const QString OverTemperature = QStringLiteral("Przekroczona Temperatura -");
const QString Dew = QStringLiteral("Możliwe powstawanie rosy");

} // namespace

// The over-temperature text need only begin the message, so more may follow it; the dew text must
// be the whole message.
AlarmKind kindOf(const QString& message) {
    return message.startsWith(OverTemperature) || message == Dew ? AlarmKind::Alarm
                                                                 : AlarmKind::Link;
}

AlarmLog::AlarmLog(const QString& path, const QLocale& locale)
    : file_(path), locale_(locale), time_(locale) {}

void AlarmLog::reset() {
    for (Marks& m : marks_)
        m = Marks();
    messages_.clear();
    messageIndex_.clear();
    skipped_ = 0;
    taken_ = 0;
    position_ = 0;
    skipping_ = false;
    refused_ = false;
    // chosenDate_ outlives the reset, so the new pass starts from the date shape picked before it.
    time_ = WrittenTime(locale_, chosenDate_);
}

QString AlarmLog::error() const {
    if (!file_.error().isEmpty()) return file_.error();
    if (refused_)
        return QCoreApplication::translate("kpw::chart::AlarmLog",
                                           "to nie jest dziennik alarmów KPW58");
    return {};
}

void AlarmLog::readFile(Update& update) {
    file_.readNew([this](const char* data, qsizetype size) { return read(data, size); },
                  [&] {
                      reset();
                      update.restarted = true;
                  });
}

AlarmLog::Update AlarmLog::readNew() {
    Update update;
    added_ = 0;
    readFile(update);
    // The date shape is decided by all the date texts, as in the temperature log, a tie by the
    // temperature log's shape.
    const int best = time_.bestDate(preferredDate_);
    if (best != time_.chosenDate()) {
        chosenDate_ = best;
        // After rewind() the file is at offset 0, where it never calls the restart callback, so
        // the reset and the restarted flag are set here by hand.
        file_.rewind();
        reset();
        update.restarted = true;
        // Without this the lines of the first pass would be counted twice.
        added_ = 0;
        readFile(update);
    }
    chosenDate_ = time_.chosenDate();
    update.added = added_;
    return update;
}

qsizetype AlarmLog::read(const char* data, qsizetype size) {
    if (refused_) return -1;
    WrittenTime::refreshZone();
    const char* p = data;
    const char* const end = data + size;
    if (skipping_) {
        const char* lineEnd = static_cast<const char*>(memchr(p, '\n', size));
        p = lineEnd ? lineEnd + 1 : end;
        skipping_ = !lineEnd;
    }
    const auto refuseNow = [&](const char* at) {
        if (taken_ == 0 &&
            (skipped_ >= RefuseAfterLines || position_ + (at - data) >= RefuseAfterBytes))
            refused_ = true;
        return refused_;
    };
    while (p < end) {
        if (refuseNow(p)) return -1;
        const char* lineEnd = static_cast<const char*>(memchr(p, '\n', end - p));
        if (!lineEnd) {
            // A shorter unfinished line is left unused and comes back with the next bytes; one
            // this long is counted once and dropped up to its line end.
            if (end - p >= MaxLineBytes) {
                ++skipped_;
                skipping_ = true;
                p = end;
            }
            break;
        }
        qsizetype length = lineEnd - p;
        if (length >= MaxLineBytes) {
            ++skipped_;
        } else {
            if (length > 0 && p[length - 1] == '\r') --length;
            if (take(p, length)) {
                ++added_;
                ++taken_;
            } else {
                ++skipped_;
            }
        }
        p = lineEnd + 1;
    }
    position_ += p - data;
    // Bytes without a line end leave the loop before its check sees them, so the limit is tested
    // again: with full 256 KiB pieces of zeros, position_ reaches 1 MiB after the fourth and the
    // file is refused.
    if (skipping_ && refuseNow(data)) return -1;
    return p - data;
}

// "(date)(time)message"
bool AlarmLog::take(const char* line, qsizetype size) {
    if (size < 2 || line[0] != '(') return false;
    const char* end = line + size;
    const char* dateEnd = static_cast<const char*>(memchr(line + 1, ')', size - 1));
    if (!dateEnd || dateEnd + 1 >= end || dateEnd[1] != '(') return false;
    const char* timeBegin = dateEnd + 2;
    const char* timeEnd = static_cast<const char*>(memchr(timeBegin, ')', end - timeBegin));
    if (!timeEnd) return false;
    const auto day = time_.day(line + 1, dateEnd - line - 1);
    const auto second = day ? time_.secondOfDay(timeBegin, timeEnd - timeBegin) : std::nullopt;
    // A line with a bad date or time is turned down before messages_ or the marks change.
    if (!second) return false;
    const QString message = QString::fromUtf8(timeEnd + 1, end - timeEnd - 1);
    auto known = messageIndex_.constFind(message);
    if (known == messageIndex_.constEnd()) {
        // The index is the size before the push, so equal messages share one entry.
        known = messageIndex_.insert(message, std::uint32_t(messages_.size()));
        messages_.push_back(message);
    }
    Marks& marks = marks_[int(kindOf(message))];
    const double before = marks.keys.empty() ? -1e18 : marks.keys.back();
    // A key earlier than the last of its kind is raised to it: after 1000, a computed 940 is
    // stored as 1000.
    const double key = std::max(time_.key(*day, *second, before), before); // kept in order
    marks.keys.push_back(key);
    marks.messages.push_back(known.value());
    return true;
}

} // namespace kpw::chart
