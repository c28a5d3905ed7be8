// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kpw::inspection {

// What the report's header says about a controller: its name, labels, address and serial
// number.
struct ControllerInfo {
    QString name;
    QString building; // the label budynek
    QString room;     // the label pomieszczenie
    QString address;
    QString serial;
    QString folder;
};

// From the folder's kpw58.ini (adres, nr-seryjny) and, where a service configuration is given,
// from the controller's section in it (the one named `name`, else the one whose katalog is the
// folder, else one without katalog named as the folder): its labels (etykiety = budynek=B2,
// pomieszczenie=chłodnia), address and serial number. The name is the section's, else the folder's.
// Files that are missing or cannot be read give nothing; they never stop a report.
ControllerInfo controllerInfo(const QString& folder, const QString& configuration = {},
                              const QString& name = {});

} // namespace kpw::inspection
