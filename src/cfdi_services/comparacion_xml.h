#pragma once

#include <filesystem>
#include <string>

#include "cfdi_services/cfdi_source.h"
#include "platform/xml/document.h"

// Whether a stamped voucher belongs to a stored document, and recording its stamp on the document.
// A voucher is accepted only when its type, date and time, total (to the cent), receiver RFC and,
// unless the provider assigns the folios ([CFD] FoliosPAC), its series and folio are the document's:
// a voucher of another invoice made in the same second is not taken for this one.
namespace noravik::cfdi_services {

// The lines a comparison writes ("Serie: Ok", "Total: Error", ...), each ending in CR LF. When a
// comparison fails the report is written to a new file "Recuperado….zRcp" of the temporary folder
// (DIR_TEMP), so that runs of several workstations never write over each other.
class ReporteComparacion {
 public:
  void linea(const std::string& text) { texto += text + "\r\n"; }
  // Writes the text to a new file and answers its path (empty when it could not be written; the
  // reason goes to the debug output).
  std::filesystem::path grabar();

  std::string texto;
  std::filesystem::path archivo;  // the last file written
};

// The stamped voucher against the document (versions 3.3 and 4.0): header, then receiver. With no
// report given, a failure writes its own report file.
bool COMPARAXMLVSDBF33(CfdiSource& doc, const xml::Document& xml, ReporteComparacion* reporte = nullptr);
// The voucher's series, folio, type, total and date against the header.
bool COMPARAXMLCOMPROBANTE(CfdiSource& doc, const xml::Document& xml, ReporteComparacion& reporte);
// The receiver's RFC against the customer's.
bool COMPARAXMLRECEPTOR(CfdiSource& doc, const xml::Document& xml, ReporteComparacion& reporte);
// The former schemes (attribute names of version 3.2): header, receiver and every line's code,
// quantity and unit price.
bool COMPARAXMLVSDBF(CfdiSource& doc, const xml::Document& xml, ReporteComparacion* reporte = nullptr);

// Records the voucher's version and stamp (UUID, stamp date and time) on the header and the CFDDocs
// row, in one transaction. Throws core::Error when a row cannot be written (nothing is kept then).
void GRABADATOSCFD33(CfdiSource& doc, const xml::Document& xml);
// The same for the former schemes (attribute "version").
void GRABADATOSCFD(CfdiSource& doc, const xml::Document& xml);

// True when [CFD] VersionXML names a version compared by the 3.3 routines ("CFDV4.0", "CFDV3.3").
bool versionComparaCfdi33();

}  // namespace noravik::cfdi_services
