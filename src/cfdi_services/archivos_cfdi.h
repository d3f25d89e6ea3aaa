#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cfdi_services/cfdi_source.h"
#include "platform/core/date.h"

// Where a document's files live and how they are named: names from a pattern of bracket tokens
// expanded against the document ("[RFC]_[Serie]_[Folio]_[FolioFiscal]"), folders organised by date,
// and finding a document's files again by the same rules.
//
// Token values come from stored data, so a value that could leave its folder or that no file name
// may hold (a separator, "..", a control character, one of < > : " | ? *) is refused with a message
// naming the field; it is never stripped into some other document's name. Look-ups ignore letter
// case and read names written in Windows-1252 ("Cancelaci\xF3n") as well as in UTF-8, and a file
// belongs to a name only when its stem is the name or the name followed by "_": the files of folio
// 120 are never taken for those of folio 12.
namespace noravik::cfdi_services {

inline constexpr std::string_view kPatronCfdDefault = "[RFC]_[Serie]_[Folio]_[FolioFiscal]";
inline constexpr std::string_view kPatronSinTimbre = "[Tipo][Almacen][Serie][Folio]";
inline constexpr std::string_view kSufijoAcuse = "_AcuseCancelación";

// [CFD] NombreCFD and [CFD] NombrePDF, the default pattern when missing or empty.
std::string patronNombreCfd();
std::string patronNombrePdf();

// The file name (no folder, no extension) of the document by `pattern`. Tokens: [Tipo] the class's
// prefix, [*] a wildcard, [RFC] the company RFC, [Almacen] the branch key (multi-warehouse only),
// [Serie], [Folio] (with `cutDigits` n, its last nFolioDigs - n characters), [Cliente] and
// [FolioFiscal] (the CFDDocs UUID); blanks are removed. `dataSet` stands in for the header.
// Throws core::Error naming the field whose value cannot be part of a file name.
std::string ARCHIVOCFD(CfdiSource& doc, std::string_view pattern, int cutDigits = 0,
                       const data::TDBFDataSet* dataSet = nullptr);

// The values a provider's connector names its files by.
struct DatosNombreCfd {
  std::string cTipoDocCFD;
  std::string cSerie;
  std::string cFolio;
  std::string cFolioFiscal;
  std::string cReceptorRFC;
  std::string cEmpleadoClave;
};
// The connector's file name by `pattern`: [Tipo], [RFC], [Serie], [Folio], [FolioFiscal], [Patron]
// (EMPRESA_RegistroPatronal), [Nomina] (serie + folio), [RFCEmpleado], [Empleado]; values without
// blanks. Throws core::Error as ARCHIVOCFD does.
std::string NameCFDFile(std::string_view pattern, const DatosNombreCfd& datos);

// Throws core::Error naming `field` when `value` cannot be part of a file name: nothing that leaves
// the folder ("..", separators) or that a file name on the platforms sharing the data cannot hold. Every
// name built from row data (serie, folio, UUID, the company's RFC) goes through it.
void checkNamePart(std::string_view value, std::string_view field);

// The folder of `root` for a date (default: the working date), created when missing and ending in a
// separator: root + the date by `dateFormat` ("yyyy\MM\dd") + `subFolder`, unless [CFD] OrganizaCFD
// is other than "Si" or the date is empty (then the root as it is). A root that already holds the
// date's text is not dated twice. Throws core::Error when the sub-folder is no plain name or the
// folder cannot be made.
std::filesystem::path ZDIRORGANIZA(const std::filesystem::path& root,
                                   std::optional<core::Date> date = std::nullopt,
                                   std::string_view subFolder = {},
                                   std::string_view dateFormat = "yyyy\\MM\\dd");

// The document's stored files, full paths: its stamped XML files (folder by issue date, else by
// stamp date), with `withAcuse` its cancellation acknowledgement (folder by cancellation date, else
// by issue date) and with `withPdf` its PDF; when the whole folio finds nothing, names with one
// folio digit less (older files), then the former "FACTURAS\yyyy-MMM-dd" layout. In those fallbacks
// a stamped document's XML is taken only when its name or its text carries the document's UUID. Every
// XML listed is the document's own by its content (esArchivoDelDocumento), so a file mailed, printed,
// cancelled or exported is never another document's that shares the start of its name.
std::vector<std::filesystem::path> ARCHIVOS_PAC(CfdiSource& doc, bool withXml = true, bool withAcuse = true,
                                                bool withPdf = true);

// The document's voucher type letter ("I", "E", "P", "T"): its header's, else its CFDI row's, else
// its class's.
std::string tipoComprobanteDe(CfdiSource& doc);
// Whether a stamped XML found by its name is the document's own by its content: a voucher of the
// document's type, series and folio (unless the provider gives the folios) and, for an income or
// egress voucher, its total to the cent; and, when the document has a UUID, stamped with it. A name
// alone never decides: a credit note, a receipt or a transfer may share an invoice's series and folio.
bool esArchivoDelDocumento(CfdiSource& doc, const std::filesystem::path& file);

// {found, path} of a single look-up.
struct ArchivoCfdi {
  bool found = false;
  std::filesystem::path path;
};
// The stamped XML in the stamped folder by the header's date, only the document's own by its content.
ArchivoCfdi CFDXMLTIMBRADO(CfdiSource& doc);
// The sealed, unstamped XML of DIR_XML: exactly "[Tipo][Almacen][Serie][Folio].XML", any letter case.
ArchivoCfdi CFDXMLSINTIMBRE(CfdiSource& doc);

// The files of `folder` whose stem is `stem` or `stem` + "_" + anything and whose name ends in
// `suffix` (ignoring case, Windows-1252 names read as such), in name order. One reading of the
// folder.
std::vector<std::filesystem::path> archivosDelNombre(const std::filesystem::path& folder,
                                                     std::string_view stem, std::string_view suffix);

}  // namespace noravik::cfdi_services
