#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/xml/document.h"

// Retailer addendas: their content appended to a copy of a stamped CFDI, outside the seal.
namespace noravik::cfdi_xml {

struct AddendaResult {
  bool ok = false;
  std::string message;         // the text the caller shows, success or failure
  std::filesystem::path file;  // the copy written
};

// Reads the stamped file, appends a cfdi:Addenda in the voucher's own namespace (3.3 or 4.0) whose
// content `fill` writes, and writes the result beside it as stem + `suffix` + ".XML" through a
// temporary file and a rename. The stamped file is never written, whatever the suffix: an empty one
// becomes "_Addenda". A file that does not parse, or holds no cfdi:Comprobante, is refused with a message.
AddendaResult writeAddenda(const std::filesystem::path& stampedFile, std::string_view suffix,
                           const std::function<void(xml::Element addenda)>& fill);

// The Willys purchase order: letters or digits (one to five), a dash and one to nine digits, the
// whole text.
bool validWillysOrder(std::string_view order);
// Willys' content: cfdi:sw (in the retailer's namespace `ns`, schema "sw.xsd" under `schemaBase`) >
// cfdi:Orden_Compra > cfdi:numero orden_compra="...".
void addendaWillys(xml::Element addenda, std::string_view order, std::string_view ns,
                   std::string_view schemaBase);

// Pemex's ten fields, in the order of its addenda version 2.
inline constexpr std::array<const char*, 10> kPemexElements = {
    "CONTRATO",  "O_SURTIMIENTO", "N_ESTIMACION", "N_ACREEDOR", "ENTRADA",
    "EJERCICIO", "VUREGION",      "FICHAE",       "FICHAF",     "MONEDA"};
// Pemex's content: pm:Addenda_Pemex with the ten elements (empty fields give empty elements).
void addendaPemex(xml::Element addenda, const std::array<std::string, 10>& fields, std::string_view ns,
                  std::string_view schemaLocation);

}  // namespace noravik::cfdi_xml
