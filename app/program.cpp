#include "program.h"

#include "pictures.h"
#include "secondary_windows.h"

#include <QApplication>

namespace kpw {

std::unique_ptr<TForm1> StartProgram(ErrorReport report) {
    QApplication::setWindowIcon(AppIconPicture());
    auto form1 = std::make_unique<TForm1>(std::move(report));
    const SecondaryWindows secondary = CreateSecondaryWindows(form1.get());
    form1->setSecondaryWindows(secondary.all());
    form1->show();
    return form1;
}

} // namespace kpw
