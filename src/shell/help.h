#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace noravik::shell {

// A web link of the help menu.
struct WebLink {
  std::string caption;
  std::string address;
};

// The address when it is one the program hands to the browser: "https://" with a host and no blanks
// or control characters; empty text for anything else (http, file, javascript, a bare word).
std::string httpsAddress(std::string_view text);

// The help menu's web links, from the settings AYUDA_Enlace1 to AYUDA_Enlace5 ("caption|address"). A
// link without a caption or with an address that is not https is left out and noted in the debug
// output.
std::vector<WebLink> webLinks();

// The maker's page (setting AYUDA_Pagina) when it is an https address, else empty text.
std::string makerPage();

// The notice of the status bar and the about window: setting AYUDA_Aviso (default "Noravik") and the
// year.
std::string noticeText(int year);

// The help pages the program carries, written into `folder` where missing or different. Answers the
// table of contents, "index.html" of that folder.
std::filesystem::path installHelpPages(const std::filesystem::path& folder);

// The help page of the window in use, given the class names from the focused widget outwards (each
// widget's class and the classes it is made from, namespaces left out): the first that has a page of
// its own; "ventana_principal.html" when none has.
std::string helpPageOf(const std::vector<std::string>& classes);

// Opens a help page ("index.html": the table of contents) in the desktop's browser, from the "Ayuda"
// folder of the system folder. False, after a message, when it could not.
bool ShowHelp(const std::string& page = "index.html");

}  // namespace noravik::shell
