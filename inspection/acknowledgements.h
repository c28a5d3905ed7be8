// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace kpw::inspection {

// Who acknowledged an alarm on the alarm desk, when and with what comment.
struct Acknowledgement {
    QString user;
    double at = 0; // seconds since the epoch
    QString comment;
};

// The alarm desk's database, opened read-only. The report asks it one question per excursion,
// through a table or view the desk keeps for it:
//
//   acknowledgements(controller TEXT,      -- the controller's name (its kpw58d.ini section)
//                    channel TEXT,         -- 'K1' ... 'K5'
//                    raised_at INTEGER,    -- when the alarm began, Unix seconds
//                    acknowledged_at INTEGER, -- Unix seconds
//                    user_name TEXT,
//                    comment TEXT)
//
// An excursion takes the first acknowledgement of an alarm of its controller and channel raised
// while it lasted (from `slack` seconds before its start: the alarm comes with the first reading
// over the limit).
class AcknowledgementSource {
  public:
    explicit AcknowledgementSource(const QString& path);
    ~AcknowledgementSource();
    AcknowledgementSource(const AcknowledgementSource&) = delete;
    AcknowledgementSource& operator=(const AcknowledgementSource&) = delete;

    // Empty once the database is open and holds the table; else why not.
    const QString& error() const { return error_; }
    std::optional<Acknowledgement> find(const QString& controller, int channel, double start,
                                        double end, double slack) const;

  private:
    QString connection_;
    QString error_;
};

} // namespace kpw::inspection
