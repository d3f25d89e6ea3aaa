/*
 * Resolves the CFDI folders from the settings and reads stored XML files with a size cap. Each
 * folder falls back in a fixed order, and an unset one gives an empty path; the temporary folder
 * is the exception and falls back to the user's private one.
 */
#include "cfdi_services/carpetas_cfdi.h"

#include <system_error>

#include "cfdi_services/comprobante_xml.h"
#include "cfdi_services/sat_files.h"
#include "cfdi_xml/build_support.h"
#include "foundation/files/names.h"
#include "platform/core/temporary_file.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;
using cfdi_xml::setting;

fs::path carpetaTimbrados() {
  const std::string pac = setting("CFD_PAC");
  // The provider's own key is built from its name: CFD_PAC "X" reads "X_DirCFDI" first.
  std::string dir = pac.empty() ? std::string() : setting(pac + "_DirCFDI");
  if (dir.empty()) dir = setting("CFD_DirCFDI");
  if (dir.empty()) dir = setting("DIR_XML");
  return dir.empty() ? fs::path() : foundation::localPath(dir);
}

fs::path carpetaTemporal() {
  const std::string dir = setting("DIR_TEMP");
  return dir.empty() ? core::privateTemporaryFolder() : foundation::localPath(dir);
}

fs::path carpetaXml() {
  const std::string dir = setting("DIR_XML");
  return dir.empty() ? fs::path() : foundation::localPath(dir);
}

std::optional<xml::Document> leerXml(const fs::path& file, std::string* bytes) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  // The size is checked before anything is read, so an oversized or unreadable file is never
  // loaded.
  if (ec || size > kMaxDocumentBytes) return std::nullopt;
  std::string text;
  if (!readFileBytes(file, text)) return std::nullopt;
  try {
    xml::Document doc = xml::Document::parse(text, file.filename().string());
    // `bytes` is filled only when the parse succeeds; on failure it is left untouched.
    if (bytes) *bytes = std::move(text);
    return doc;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace noravik::cfdi_services
