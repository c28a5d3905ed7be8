#include "alarm_log.h"

#include <algorithm>
#include <cstring>

namespace kpw::chart {
namespace {

const QString OverTemperature = QStringLiteral("Przekroczona Temperatura -");
const QString Dew = QStringLiteral("Możliwe powstawanie rosy");

} // namespace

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
    time_ = WrittenTime(locale_);
}

std::size_t AlarmLog::readNew() {
    added_ = 0;
    file_.readNew([this](const char* data, qsizetype size) { return read(data, size); },
                  [this] { reset(); });
    return added_;
}

qsizetype AlarmLog::read(const char* data, qsizetype size) {
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(memchr(p, '\n', end - p));
        if (!lineEnd) break;
        qsizetype length = lineEnd - p;
        if (length > 0 && p[length - 1] == '\r') --length;
        if (take(p, length))
            ++added_;
        else
            ++skipped_;
        p = lineEnd + 1;
    }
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
    if (!second) return false;
    const QString message = QString::fromUtf8(timeEnd + 1, end - timeEnd - 1);
    auto known = messageIndex_.constFind(message);
    if (known == messageIndex_.constEnd()) {
        known = messageIndex_.insert(message, std::uint32_t(messages_.size()));
        messages_.push_back(message);
    }
    Marks& marks = marks_[int(kindOf(message))];
    double key = time_.key(*day, *second);
    if (!marks.keys.empty()) key = std::max(key, marks.keys.back()); // kept in order
    marks.keys.push_back(key);
    marks.messages.push_back(known.value());
    return true;
}

} // namespace kpw::chart
