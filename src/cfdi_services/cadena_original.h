#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "cfdi_services/cadena_nativa.h"
#include "platform/core/date.h"
#include "platform/crypto/crypto.h"
#include "platform/xslt/stylesheet.h"

namespace noravik::cfdi_services {

// The digest of a seal by the document's date: SHA-1 up to 1 July 2017, SHA-256 after it.
crypto::Digest GETDIGESTMODE(const core::Date& date);

// The SAT's published stylesheets of the program's XSLT folder, each compiled at its first use and
// kept for the rest of the run. The folder may hold the stylesheets flat or as the SAT's site tree
// (www.sat.gob.mx/sitio_internet/cfd/...); includes are resolved inside it, never on the network.
// Each stylesheet is also read into a walk that builds its cadenas without the stylesheet engine
// (CadenaNativa), used once it gives the engine's cadenas on two sample documents made from it; a
// document holding a node the walk does not know, or a stylesheet it cannot read as the engine does,
// goes through the engine.
// With NORAVIK_CADENA_COTEJO set in the environment every native cadena is also made by the engine
// and a difference is an error (the test suite runs that way).
class CadenaOriginal {
 public:
  // `native` false: every cadena through the engine (to compare the two).
  explicit CadenaOriginal(std::filesystem::path xsltDir, bool native = true);

  // "cadenaoriginal_4_0.xslt" for "4.0", "cadenaoriginal_3_3.xslt" for "3.3",
  // "cadenaoriginal_3_2.xslt" for "3.2"; empty for any other version.
  static std::string stylesheetForVersion(const std::string& version);
  // The stamp's: "cadenaoriginal_tfd_1_1.xslt" for "1.1", "cadenaoriginal_tfd_1_0.xslt" for "1.0".
  static std::string stylesheetForStampVersion(const std::string& version);

  // Throws xslt::XsltError when the stylesheet is missing or does not compile.
  const xslt::Stylesheet& stylesheet(const std::string& fileName);
  std::string transform(const std::string& fileName, const xslt::XmlDocument& doc);
  // Whether the cadenas of that stylesheet are built without the engine (compiles it; throws as
  // stylesheet() does).
  bool native(const std::string& fileName);
  // That stylesheet's walk once checked, or null when its cadenas go through the engine.
  const CadenaNativa* walk(const std::string& fileName);

  const std::filesystem::path& folder() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::map<std::string, xslt::Stylesheet> compiled_;
  bool allowNative_ = true;
  std::map<std::string, std::optional<CadenaNativa>> native_;  // by stylesheet: its checked walk
};

}  // namespace noravik::cfdi_services
