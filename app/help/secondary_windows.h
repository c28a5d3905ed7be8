// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "about_window.h"
#include "help_window.h"

#include <array>

class QWidget;

namespace kpw {

// The About window and the seven help windows: one instance each for the whole run.
struct SecondaryWindows {
    TForm2* form2 = nullptr;
    TForm3* form3 = nullptr;
    TForm4* form4 = nullptr;
    TForm5* form5 = nullptr;
    TForm6* form6 = nullptr;
    TForm7* form7 = nullptr;
    TForm8* form8 = nullptr;
    TForm9* form9 = nullptr;

    // Form2 to Form9 in order.
    std::array<QWidget*, 8> all() const {
        return {form2, form3, form4, form5, form6, form7, form8, form9};
    }
};

// Creates the eight windows hidden, in the order Form2, Form3 .. Form9. With the main window
// as owner they are destroyed with it and stay above it; without an owner the caller deletes
// them. Either way an open one never keeps the program running once the main window closes.
SecondaryWindows createSecondaryWindows(QWidget* owner = nullptr);

// Creates one of them hidden: 0 for Form2 (About) .. 7 for Form9; nullptr for another index.
QWidget* createSecondaryWindow(int index, QWidget* owner);

// Shows a secondary window modeless and brings it to the front. An open window is only
// raised; it keeps its place and its content.
void showSecondaryWindow(QWidget* window);

} // namespace kpw
