// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acknowledgements.h"
#include "controller_info.h"
#include "figures.h"
#include "log_source.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kpw::inspection {

// What a report is asked for: one controller's folder and a period of whole local days.
struct ReportRequest {
    QString folder;
    QString name;          // the controller's name; empty: from the configuration or folder
    QString configuration; // kpw58d.ini for labels, address and serial number; may be empty
    QDate first;
    QDate last;
    QString zone;              // IANA name the log was written in; empty: the system's
    std::vector<int> channels; // 0-based; empty: all five
    double activationEnergy = DefaultActivationEnergy; // kJ/mol
    double intervalMinutes = 0;                        // the polling period; 0: measured
    QString deskDatabase;                              // the alarm desk's SQLite; may be empty
    QLocale locale = QLocale::system();                // the regional settings dates are read in
    QDateTime now;                                     // the creation time; invalid: now
    bool pdf = true;
    bool csv = true;
};

struct ReportOutput {
    QByteArray pdf;
    QByteArray csv;
    QString error; // why there is no report (bad request, unreadable log); empty otherwise
};

// The whole report of a request, for kpw58-raport and for kpw58d's "Raport" of the console.
// The PDF needs a QGuiApplication (offscreen is enough); the CSV needs only Qt Core.
ReportOutput renderReport(const ReportRequest& request);

// --- The pieces, for the writers and the tests. ---

// The report's contents: figures, acknowledgements per excursion, and what it must say about
// the log's completeness and shape, in Polish.
struct ReportData {
    ReportRequest request;
    ControllerInfo info;
    LogData log;
    Figures figures;
    QString zoneName;
    bool ongoing = false; // the period reaches past the creation time
    // Per channel (as in figures.channels), per excursion.
    std::vector<std::vector<std::optional<Acknowledgement>>> acknowledgements;
    QString deskError;
    QStringList findings; // completeness and the log's shape, first page
    QDateTime created;
    QString version;
};

std::optional<ReportData> prepareReport(const ReportRequest& request, QString* error);
QByteArray reportCsv(const ReportData& data);
QByteArray reportPdf(const ReportData& data);

// Local time of an instant in the report's zone, "01.12.2026 00:00:00"; near a change of the
// offset the offset follows ("25.10.2026 02:30:00 UTC+01:00").
QString localTimeText(double key, const QTimeZone& zone);
// "2 h 05 min", "3 d 4 h 00 min", "45 s".
QString durationText(double seconds);
// A temperature with a decimal comma, "-18,5".
QString degreesText(double value, int decimals = 1);
QString channelName(int channel);

} // namespace kpw::inspection
