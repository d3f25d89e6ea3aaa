#pragma once

#include <string>

class QDialog;
class QWidget;

namespace noravik::foundation {

// Shows a web page (help links, the exchange-rate page, the maker's pages) in the desktop's
// browser. The address goes to the desktop's opener as one argument, never through a shell.
// False when nothing could open it.
bool WWWTOLVANEMX(const std::string& url);

// A window that shows a document inside the program (an XML file, a help text) with Qt's text
// browser; links in it open in the desktop's browser. Modal unless `modal` is false, in which case
// the window is shown and returned (it deletes itself when closed).
QDialog* ZSHOWDOCUMENT(const std::string& title, const std::string& content, bool html = false,
                       QWidget* parent = nullptr, bool modal = true);

}  // namespace noravik::foundation
