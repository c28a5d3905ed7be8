#include "program.h"

#include "desktop_alerts.h"
#include "desktop_look.h"
#include "pictures.h"
#include "secondary_windows.h"
#include "start_profile.h"

#include <QApplication>

namespace kpw {

std::unique_ptr<TForm1> StartProgram(const StartRequest& start, ErrorReport report,
                                     const QString& historyDirectory) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    Q_ASSERT(app);
    ApplyDesktopConventions(*app);
    QApplication::setWindowIcon(AppIconPicture());
    auto form1 = std::make_unique<TForm1>(std::move(report), historyDirectory);
    const SecondaryWindows secondary = CreateSecondaryWindows(form1.get());
    form1->setSecondaryWindows(secondary.all());
    SetUpDesktopAlerts(QCoreApplication::arguments(), form1->history(), form1.get());
    ApplyStartRequest(*form1, start);
    form1->show();
    return form1;
}

} // namespace kpw
