// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QCoreApplication;

namespace kpw::chart {

// Installs the chart's Polish texts (its own catalogue, with the Polish plural forms of its
// counts) and Qt's own Polish texts (file dialogs, standard buttons). Returns false when the
// chart's catalogue is missing; Qt's is optional (qt6-translations-l10n).
bool installPolishTranslations(QCoreApplication& app);

} // namespace kpw::chart
