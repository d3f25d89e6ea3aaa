#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cfdi_xml/cfdi_document_source.h"
#include "platform/core/date.h"

namespace noravik::cfdi_services {

// A stored CFDI document as the CFDI services read it: the register's data sets positioned on the
// document (header, its CFDDocs row, lines and customers, as the builders read them), the identity of
// the document's class, and the rules by which its files are named and filed. The registers implement
// it; the services neither know a register nor open a window.
class CfdiSource {
 public:
  virtual ~CfdiSource() = default;

  // The data sets on the document and the class's voucher letter (`cComprobante`) and document
  // letter (`cDoctoCFD`). The header (`oDataSet`) and the CFDDocs row stand on the document.
  virtual cfdi_xml::CfdiDocumentSource& documento() = 0;
  // The prefix of the document's sealed files: "Fact_", "NCred_", "Pago_", "Tras_".
  virtual std::string cTipoDocCFD() const = 0;
  // Moves the header to record `recno` and the CFDDocs row to that document; false when either is
  // missing.
  virtual bool irADocumento(uint32_t recno) = 0;

  // The name of one of the document's files (no folder, no extension) by a pattern of bracket
  // tokens ("[RFC]_[Serie]_[Folio]_[FolioFiscal]"), made only of characters a file name may hold.
  // By default the company's naming (ARCHIVOCFD).
  virtual std::string nombreArchivo(std::string_view pattern);
  // The folder of `root` for a date, made when missing ("2026/12/13/" under the root when the
  // company files by date; the root itself otherwise). By default ZDIRORGANIZA.
  virtual std::filesystem::path carpetaPorFecha(const std::filesystem::path& root, const core::Date& date);
  // The document's stored files (stamped XML, cancellation acknowledgement, PDF), full paths. By
  // default ARCHIVOS_PAC.
  virtual std::vector<std::filesystem::path> ArchivosPAC(bool withXml = true, bool withAcuse = true,
                                                         bool withPdf = true);
};

// Runs `work` in one transaction of the data sources of the document's header and CFDDocs row: the
// rows it writes stay together or not at all. Exceptions pass through after the rollback.
void enTransaccion(CfdiSource& doc, const std::function<void()>& work);

}  // namespace noravik::cfdi_services
