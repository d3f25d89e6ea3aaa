#pragma once

// A stamped CFDI file printed to a PDF through a shipped format, the way the program prints one.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cfdi_services/cadena_original.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/document_printer.h"
#include "printing/forms/print_forms.h"
#include "printing/forms/shipped_formats.h"
#include "test_support.h"

namespace noravik::printing::testing {

struct StampedPrint {
  DocumentPrintResult result;
  std::string text;  // pdftotext -raw of the PDF
  std::vector<std::string> shown;
};

// The shipped formats copied into `dir`, the file `xml` read by the stamped-XML reader with `cadenas`
// and the catalog descriptions of `catalog` (by "catalog/key"), `more` run on the print data, and the
// PDF made in `dir`: the result, its text and the boxes shown.
inline StampedPrint printStampedFile(const std::filesystem::path& dir, const std::string& format,
                                     const std::filesystem::path& xml, cfdi_services::CadenaOriginal& cadenas,
                                     const std::map<std::string, std::string>& catalog,
                                     const std::function<void(FormatoDoctos&)>& more = {},
                                     bool sinTimbre = false) {
  noravik::testing::guiApp();
  foundation::resetAppData();
  const FormatFolders folders{dir / "formatos", dir / "drivers"};
  installShippedFormats(folders, dir / "imagenes");
  foundation::ZSETAPPDATA("DIR_IMAGENES", (dir / "imagenes").string());
  StampedPrint out;
  foundation::setMessageHook([&](std::string_view, std::string_view t) { out.shown.emplace_back(t); });
  FormatDocumentPrinter printer(folders);
  DocumentPrintRequest request;
  request.format = format;
  request.complements = {{"ComplementoCartaPorte31", true}, {"ComplementoINE11", true}};
  request.output = DocumentOutput::Pdf;
  request.copies = 0;
  request.pdfFolder = dir;
  request.pdfName = "documento";
  request.sinTimbre = sinTimbre;
  request.fill = [&](FormatoDoctos& form) {
    XMLReport reader;
    reader.cadenas = &cadenas;
    reader.lookup = [&catalog](const std::string& name, const std::string& key) {
      const auto at = catalog.find(name + "/" + key);
      return at == catalog.end() ? std::string() : at->second;
    };
    reader.New(xml.string(), form);
    reader.LeeCFD(form);
    if (more) more(form);
  };
  out.result = printer.print(request);
  foundation::setMessageHook({});
  if (out.result.ok)
    out.text =
        noravik::testing::runCommand({"/usr/bin/pdftotext", "-raw", out.result.pdf.string(), "-"}).output;
  return out;
}

}  // namespace noravik::printing::testing
