/*
 * Opens the header, CFDDocs and customer tables of one stored CFDI document and keeps them on that
 * document, found by a key of series and folio, each padded to its field width. The constructor
 * seeks the header on the key and then calls reposition, which seeks the header again and moves
 * CFDDocs through buscaFilaCfdi. irADocumento rebuilds the key from another header row and
 * repositions the same way. filaCfdiDeClase decides which CFDDocs rows belong to the kind, so rows
 * of other kinds under the same key are passed over. documentSets opens the wider table set a
 * voucher builder reads, and stampedXmlOf looks for the stamped XML on disk.
 */
#include "cfdi_services/stored_cfdi_source.h"

#include <utility>

#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/table_use.h"
#include "data/transaction_rows.h"
#include "foundation/logs/debug.h"
#include "foundation/text/chars.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::cfdi_services {

namespace {

// Cuts or pads the text to the field's declared width, so that the joined key has the same form as
// the stored index key; with a width of 5, "A" becomes "A    " and "ABCDEFG" becomes "ABCDE".
std::string padded(const data::TDBFDataSet& ds, const char* field, const std::string& text) {
  const size_t width = static_cast<size_t>(ds.FieldObject(field).length);
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

}  // namespace

StoredCfdiSource::StoredCfdiSource(const std::shared_ptr<data::TDataSource>& source, StoredCfdiKind kind,
                                   const std::string& serie, const std::string& folio)
    : kind_(std::move(kind)) {
  auto use = [&](const std::string& table) { return data::useTable(table, source, kind_.titulo); };
  src_.cComprobante = kind_.comprobante;
  src_.cDoctoCFD = kind_.doctoCfd;
  src_.oDataSet = use(kind_.header);
  src_.oDBFCFDDocumentos = use("CFDDocs");
  src_.oDBFClientes = use("Clientes");
  key_ = padded(*src_.oDataSet, "SERIE", serie) + padded(*src_.oDataSet, "FOLIO", folio);
  src_.oDataSet->OrdSetFocus("Folios", {}, false);
  // The message is the kind's text followed by the trimmed series and folio with no space between
  // them: series "A" and folio "123" give "No existe la factura A123.".
  if (!src_.oDataSet->Seek(core::Value(key_)))
    throw core::Error(kind_.ausente + std::string(foundation::trimBlanks(serie)) +
                          std::string(foundation::trimBlanks(folio)) + ".",
                      kind_.titulo);
  // Seeks the header once more and also puts CFDDocs on the matching row of the kind.
  reposition();
}

bool filaCfdiDeClase(const data::TDBFDataSet& cfd, const StoredCfdiKind& kind) {
  // An Eof position, which is where a failed search leaves the data set, never counts as a match.
  if (cfd.Eof()) return false;
  const std::string tipo = core::asciiUpper(data::textField(cfd, "COMPROBANT"));
  const std::string letra = core::asciiUpper(data::textField(cfd, "CFDDOCTO"));
  const std::string& clase = kind.comprobante;
  // For an invoice, a type of "T" with the letter "C" matches, but "T" with "T" or with no letter
  // does not; a row with no type matches unless its letter is "N" or "P".
  if (clase == "I")
    return tipo == "I" || (tipo == "T" && !letra.empty() && letra != "T") ||
           (tipo.empty() && letra != "N" && letra != "P");
  if (clase == "T") return tipo == "T" ? letra.empty() || letra == "T" : tipo.empty() && letra == "T";
  // Every other kind matches on its own type, or, when the row has no type, on its doctoCfd
  // letter; a credit note row with no type and the letter "N" is a match.
  return tipo == clase || (tipo.empty() && letra == kind.doctoCfd);
}

bool buscaFilaCfdi(data::TDBFDataSet& cfd, const StoredCfdiKind& kind, const std::string& key) {
  // The kind's own tag first: one seek for the usual row.
  if (!kind.cfdTag.empty() && core::asciiUpper(cfd.OrdSetFocus()) == core::asciiUpper(kind.cfdTag) &&
      cfd.Seek(core::Value(key)) && filaCfdiDeClase(cfd, kind))
    return true;
  // Checks every row under the key in the "Folios" tag until one of the kind is found.
  for (const uint32_t r : data::rowsUnder(cfd, "Folios", key)) {
    cfd.Goto(r);
    if (filaCfdiDeClase(cfd, kind)) return true;
  }
  // No match leaves the data set past its last row, so Eof is true and reads give the empty row.
  cfd.GoBottom();
  cfd.Skip();
  return false;
}

void StoredCfdiSource::reposition() {
  data::TDBFDataSet& h = *src_.oDataSet;
  h.OrdSetFocus("Folios", {}, false);
  h.Seek(core::Value(key_));
  data::TDBFDataSet& c = *src_.oDBFCFDDocumentos;
  // The kind's tag is set before the search so that buscaFilaCfdi can try its single-seek path.
  c.OrdSetFocus(kind_.cfdTag, {}, false);
  buscaFilaCfdi(c, kind_, key_);  // none: an empty row
}

bool StoredCfdiSource::irADocumento(uint32_t recno) {
  src_.oDataSet->Goto(recno);
  // No such record: returns false and leaves the key as it was.
  if (src_.oDataSet->Eof()) return false;
  key_ = data::storedText(*src_.oDataSet, "SERIE") + data::storedText(*src_.oDataSet, "FOLIO");
  reposition();
  return true;
}

cfdi_xml::CfdiDocumentSource documentSets(const std::shared_ptr<data::TDataSource>& source,
                                          const StoredCfdiKind& kind) {
  cfdi_xml::CfdiDocumentSource s;
  const auto use = [&](const std::string& table) {
    std::shared_ptr<data::TDBFDataSet> ds = data::ZDBUSE(table, true, source);
    if (!ds) throw core::Error("No se Pudo Abrir Archivo de Datos " + table);
    return ds;
  };
  // Tables a company may lack come back null and stay unset; the tables opened through `use` throw
  // instead.
  const auto optional = [&](const char* table) { return data::ZDBUSE(table, true, source); };
  s.cComprobante = kind.comprobante;
  s.cDoctoCFD = kind.doctoCfd;
  s.cTipoDoctoImpuestos = kind.taxLetter;
  s.cTipoDocCaja = kind.cashType;
  s.oDataSet = use(kind.header);
  s.oDataSet->OrdSetFocus("Folios");
  s.oDBFCFDDocumentos = use("CFDDocs");
  s.oDBFCFDDocumentos->OrdSetFocus(kind.cfdTag);
  s.oDBFPartidas = use(kind.lines);
  s.oDBFImpPartDoctos = use("ImpParts");
  s.oDBFCajaReg = use("CajaPago");
  s.oDBFClientes = use("Clientes");
  s.oDBFClientes->OrdSetFocus("Clave");
  s.oDBFMostrador = use("Mostrado");
  s.oDBFCFDRetLocales = use("CFDRtLoc");
  s.oDBFImpuestosxDoctos = use("ImpDoctos");
  s.oDBFAlmacenes = optional("Almacens");
  s.oDBFCFDINE = optional("CFDINE");
  s.oDBFCFDLeyendas = optional("CFDLeynd");
  s.oDBFAlumnos = optional("Alumnos");
  s.oDBFCartaPorte = optional("CPCarta");
  s.oDBFCartaPorteUbicaciones = optional("CPUbica");
  s.oDBFCartaPorteMercancias = optional("CPMercs");
  s.oDBFCartaPorteMercancia = optional("CPMerc");
  s.oDBFCartaPorteMercDetalle = optional("CPMerDet");
  s.oDBFCartaPorteMercCantTrans = optional("CPCanTra");
  s.oDBFCartaPorteMercPedimentos = optional("CPPedim");
  s.oDBFCartaPorteMercGuias = optional("CPGuias");
  s.oDBFCartaPorteTransFederal = optional("CPAutotr");
  s.oDBFCartaPorteTiposFiguras = optional("CPFigura");
  s.oDBFCartaPorteTransAereo = optional("CPAereo");
  s.oDBFCartaPorteTransMaritimo = optional("CPMarit");
  s.oDBFCartaPorteTransFerroviario = optional("CPFerro");
  s.oDBFCartaPorteDerechosDePaso = optional("CPDerPas");
  s.oDBFCartaPorteCarros = optional("CPCarro");
  s.oDBFCartaPorteContenedores = optional("CPConten");
  // Always answers that there is no article, so no catalog article is found through this source.
  s.CodigoSeek = [](const std::string&) -> std::optional<cfdi_xml::ArticuloCfdi> { return std::nullopt; };
  // A payment receipt carries its payments, their paid documents and those documents' taxes.
  s.lPagos = kind.comprobante == "P";
  // The payment tables are opened, and put on "Folios", only for the "P" kind.
  if (s.lPagos) {
    s.oDBFCFDPagos = use("CFDPagos");
    s.oDBFCFDPagoRelacionados = use("CFDPgRel");
    s.oDBFCFDPagoRelsImpuestos = use("CFDPRImp");
    for (const auto& ds : {s.oDBFCFDPagos, s.oDBFCFDPagoRelacionados, s.oDBFCFDPagoRelsImpuestos})
      ds->OrdSetFocus("Folios");
  }
  return s;
}

std::optional<std::filesystem::path> stampedXmlOf(CfdiSource& doc) {
  const std::filesystem::path root = carpetaTimbrados();
  // With no folder for stamped files, no file is looked for.
  if (root.empty()) return std::nullopt;
  try {
    const std::string name = ARCHIVOCFD(doc, patronNombreCfd());
    const auto isAcuse = [](const std::filesystem::path& f) {
      return f.filename().string().find("_Acuse") != std::string::npos;
    };
    data::TDBFDataSet* cfd = doc.documento().oDBFCFDDocumentos.get();
    // The stamp date comes from TIMBRAFECH; it stays empty when CFDDocs has no row for the
    // document.
    const core::Date stamped = cfd && !cfd->Eof() ? data::dateField(*cfd, "TIMBRAFECH") : core::Date();
    // Searches the folder for that date, skipping acknowledgment files (those with "_Acuse" in the
    // name) and files that are not this document's.
    if (!stamped.isEmpty())
      for (const std::filesystem::path& f : archivosDelNombre(ZDIRORGANIZA(root, stamped), name, ".xml"))
        if (!isAcuse(f) && esArchivoDelDocumento(doc, f)) return f;
    const ArchivoCfdi byDate = CFDXMLTIMBRADO(doc);
    if (byDate.found) return byDate.path;
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("XML timbrado: ") + e.what());
  }
  return std::nullopt;
}

}  // namespace noravik::cfdi_services
