// SPDX-License-Identifier: GPL-3.0-or-later
#include "program.h"

#include "desktop_alerts.h"
#include "desktop_look.h"
#include "pictures.h"
#include "start_profile.h"

#include <QApplication>

namespace kpw {

// Brings the program up in a fixed order, look and icon before the window, alerts and start
// settings after it, and shows the window last so that it appears already filled in.
std::unique_ptr<TForm1> startProgram(const StartRequest& start, ErrorReport report,
                                     const QString& historyDirectory) {
    // A QApplication must exist by now: for a plain QCoreApplication the cast gives null.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    Q_ASSERT(app);
    applyDesktopConventions(*app);
    QApplication::setWindowIcon(appIconPicture());
    auto form1 = std::make_unique<TForm1>(std::move(report), historyDirectory);
    setUpDesktopAlerts(start, form1->session(), form1.get());
    applyStartRequest(*form1, start);
    form1->show();
    return form1;
}

} // namespace kpw
