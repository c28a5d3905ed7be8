// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The maker's web pages and mail addresses. This is the one place to change them: the About
// window shows and opens them, and the main window's "Zamknij" opens the home page.
// The values are placeholders on reserved example domains until the maker's own are known.
// The About window shows each address from x = 106 in its 331-pixel width: an address wider
// than 225 pixels at the default font (about 40 characters) is cut at the window's edge.

namespace kpw {

inline constexpr char HomePageAddress[] = "https://www.example.com/";
inline constexpr char DocumentationPageAddress[] = "https://www.example.com/dokumentacja";
inline constexpr char ContactMailAddress[] = "kontakt@example.com";
inline constexpr char RemarksMailAddress[] = "uwagi@example.com";

// Put in front of a bare mail address to have the default mail program start a new message.
inline constexpr char MailtoPrefix[] = "mailto:";

} // namespace kpw
