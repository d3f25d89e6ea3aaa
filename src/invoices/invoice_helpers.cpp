/*
 * Shared invoice helpers. They build the padded series and folio keys and open an invoice by them.
 * They write locked single rows, adapt the invoice tables as a CFDI source, and fill print-address
 * objects from rows and settings. They rebuild an invoice's lines from its stamped XML, make an
 * invoice from a quotation or sales note, and plan how to split lines into invoices under an
 * amount limit. writeLocked, RECUPERAPARTIDASDEXML and FACTURADOC each begin a transaction and
 * roll it back on failure; FACTURADOC reaches writeLocked through markSource while its own
 * transaction is open.
 */
#include "invoices/invoice_helpers.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <initializer_list>
#include <utility>

#include "cfdi_services/stored_cfdi_source.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/document_rows.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/xml/document.h"
#include "receivables/trimmed.h"

namespace noravik::invoices {

using core::Decimal;
using core::Value;
using data::TDBFDataSet;
using receivables::trimmed;

namespace {

// Only pads with blanks; text already as long as the width or longer is left whole.
std::string padTo(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// An empty string is not all digits. Each char goes to isdigit as unsigned char.
bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Only the exact text "Si" counts.
bool electronicInvoicing() {
  return foundation::appdataGet<std::string>("CFD_FacturaElectronica", "") == "Si";
}

std::string setting(const char* name) {
  return trimmed(foundation::appdataGet<std::string>(name, ""));
}

// When the row has no such field, the member is left unset rather than set to blank.
void textMember(core::Object& o, const char* member, const TDBFDataSet& ds, const char* field) {
  if (ds.IsField(field)) o.set(member, trimmed(data::storedText(ds, field)));
}

// textMember of each member and its field, in the order given.
void textMembers(core::Object& o, const TDBFDataSet& ds,
                 std::initializer_list<std::pair<const char*, const char*>> memberFields) {
  for (const auto& [member, field] : memberFields) textMember(o, member, ds, field);
}

// Exposes an invoice's CfdiDocumentSource to the CFDI services under the document type "Fact_".
class InvoiceCfdiSource : public cfdi_services::CfdiSource {
 public:
  explicit InvoiceCfdiSource(cfdi_xml::CfdiDocumentSource s) : src_(std::move(s)) {}
  cfdi_xml::CfdiDocumentSource& documento() override { return src_; }
  std::string cTipoDocCFD() const override { return "Fact_"; }
  // Moves the invoice table to the record, then places CFDDocs on the invoice-kind row for the
  // stored, untrimmed SERIE plus FOLIO. It answers false when the record is past the end, or when
  // buscaFilaCfdi finds nothing.
  bool irADocumento(uint32_t recno) override {
    src_.oDataSet->Goto(recno);
    if (src_.oDataSet->Eof()) return false;
    return cfdi_services::buscaFilaCfdi(
        *src_.oDBFCFDDocumentos, cfdi_services::invoiceKind(),
        data::storedText(*src_.oDataSet, "SERIE") + data::storedText(*src_.oDataSet, "FOLIO"));
  }

 private:
  cfdi_xml::CfdiDocumentSource src_;
};

}  // namespace

// The series is padded with blanks to nSerieDigs, which defaults to 10; a longer series is kept
// whole.
std::string serieKey(const std::string& serie) {
  return padTo(serie, static_cast<size_t>(foundation::appdataGet<int>("nSerieDigs", 10)));
}

// A folio that is all digits and fits the width is zero-filled: "123" with 6 digits becomes
// "000123". Any other folio is padded with blanks, so "A12" becomes "A12" followed by three
// blanks. Surrounding blanks are trimmed first.
std::string folioKey(const std::string& folio) {
  const int width = foundation::appdataGet<int>("nFolioDigs", 6);
  const std::string t = trimmed(folio);
  if (allDigits(t) && t.size() <= static_cast<size_t>(width)) return foundation::ZFILLZERO(t, width);
  return padTo(t, static_cast<size_t>(width));
}

// Answers null when Facturas does not open or the padded key is not found. On success, the dataset
// stands on the invoice in the Folios order.
std::shared_ptr<TDBFDataSet> openInvoice(const std::shared_ptr<data::TDataSource>& source,
                                         const std::string& serie, const std::string& folio) {
  auto f = data::ZDBUSE("Facturas", true, source);
  if (!f) return nullptr;
  f->OrdSetFocus("Folios", {}, false);
  if (!f->Seek(Value(serieKey(serie) + folioKey(folio)))) return nullptr;
  return f;
}

// The record number is taken before anything else, so the lock applies to the row the dataset
// stands on. fields() is called only after the lock and the edit succeed, so its values are
// computed at write time. Any failure, including an exception thrown by fields(), cancels the
// edit, rolls back and rethrows.
void writeLocked(data::TDataSource& source, TDBFDataSet& ds, const std::function<FieldValues()>& fields) {
  const uint32_t recno = ds.RecNo();
  source.BeginTrans();
  try {
    if (!ds.RecLock(recno)) throw core::Error("No se pudo bloquear el registro de " + ds.cName + ".");
    if (!ds.Edit()) throw core::Error("No se pudo editar el registro de " + ds.cName + ".");
    for (const auto& [name, value] : fields()) ds.FieldPut(name, value);
    if (!ds.Update(true)) throw core::Error("No se pudo grabar el registro de " + ds.cName + ".");
    source.CommitTrans();
  } catch (...) {
    ds.Cancel();
    source.RollBackTrans();
    throw;
  }
}

// The source is for an income voucher ("I") of sub-kind "F". It answers null when the invoice is
// missing or any of the three other tables fails to open. The result of the first irADocumento is
// not checked, so an invoice without a CFDDocs row still yields a source.
std::unique_ptr<cfdi_services::CfdiSource> invoiceCfdiSource(const std::shared_ptr<data::TDataSource>& source,
                                                             const std::string& serie,
                                                             const std::string& folio) {
  cfdi_xml::CfdiDocumentSource s;
  s.cComprobante = "I";
  s.cDoctoCFD = "F";
  s.oDataSet = openInvoice(source, serie, folio);
  if (!s.oDataSet) return nullptr;
  s.oDBFCFDDocumentos = data::ZDBUSE("CFDDocs", true, source);
  s.oDBFPartidas = data::ZDBUSE("FactPar", true, source);
  s.oDBFClientes = data::ZDBUSE("Clientes", true, source);
  if (!s.oDBFCFDDocumentos || !s.oDBFPartidas || !s.oDBFClientes) return nullptr;
  s.oDBFCFDDocumentos->OrdSetFocus("Folios", {}, false);
  s.oDBFPartidas->OrdSetFocus("Folios", {}, false);
  s.oDBFClientes->OrdSetFocus("Clave", {}, false);
  auto doc = std::make_unique<InvoiceCfdiSource>(std::move(s));
  doc->irADocumento(doc->documento().oDataSet->RecNo());
  return doc;
}

// ---- print addresses ----

void REPDATOSCLIEXDIR(core::Object& o, const TDBFDataSet& row) {
  textMembers(
      o, row,
      {{"cClave", "CLAVE"}, {"cNombre", "NOMBRE"}, {"cTelefonos", "TELEFONOS"}, {"cDireccion", "DIRECCION"}});
  if (row.IsField("CIUDADEDO"))
    textMember(o, "cCiudadEdo", row, "CIUDADEDO");
  else if (row.IsField("CIUDAD") && row.IsField("ESTADO"))
    o.set("cCiudadEdo",
          trimmed(data::storedText(row, "CIUDAD")) + ", " + trimmed(data::storedText(row, "ESTADO")));
  textMembers(o, row,
              {{"cCalle", "DIRECCION"},
               {"cColonia", "COLONIA"},
               {"cLocalidad", "LOCALIDAD"},
               {"cCiudad", "CIUDAD"},
               {"cEstado", "ESTADO"},
               {"cPais", "PAIS"},
               {"cNumExterior", "NOEXTERIOR"},
               {"cNumInterior", "NOINTERIOR"}});
  if (row.IsField("CODPOSTAL"))
    textMember(o, "cCodPostal", row, "CODPOSTAL");
  else
    textMember(o, "cCodPostal", row, "COD_POSTAL");
}

// The place of issue is set only with electronic invoicing. Versions "CFDV4.0" and "CFDV3.3" use
// the warehouse's postal code; any other version uses "city,state", with no blank after the comma.
// The warehouse's address goes into oAlmacen only when lSucursal is set.
void DATALMACEN(core::Object& oAlmacen, const TDBFDataSet& almacen, core::Object& oXML, bool lSucursal) {
  if (electronicInvoicing()) {
    const std::string version = foundation::appdataGet<std::string>("CFD_VersionXML", "");
    if (version == "CFDV4.0" || version == "CFDV3.3")
      oXML.set("cLugarDeExpedicion", trimmed(data::storedText(almacen, "CODPOSTAL")));
    else
      oXML.set("cLugarDeExpedicion", trimmed(data::storedText(almacen, "CIUDAD")) + "," +
                                         trimmed(data::storedText(almacen, "ESTADO")));
  }
  if (lSucursal) REPDATOSCLIEXDIR(oAlmacen, almacen);
}

// Without electronic invoicing the object is left untouched. With it, cDireccion and cCalle both
// get EMPRESA_Direccion.
void DATPARAMS(core::Object& o) {
  if (!electronicInvoicing()) return;
  const std::string calle = setting("EMPRESA_Direccion");
  o.set("cDireccion", calle);
  o.set("cCalle", calle);
  o.set("cColonia", setting("EMPRESA_Colonia"));
  o.set("cLocalidad", setting("EMPRESA_Localidad"));
  o.set("cCiudad", setting("EMPRESA_Ciudad"));
  o.set("cEstado", setting("EMPRESA_Estado"));
  o.set("cPais", setting("EMPRESA_Pais"));
  o.set("cNumExterior", setting("EMPRESA_NumExterior"));
  o.set("cNumInterior", setting("EMPRESA_NumInterior"));
  o.set("cCodPostal", setting("EMPRESA_CodigoPostal"));
}

// ---- statement view ----

std::optional<KardexFactura> kardexFactura(const std::shared_ptr<data::TDataSource>& source,
                                           const std::string& serieFolio) {
  auto f = data::ZDBUSE("Facturas", true, source);
  if (!f) return std::nullopt;
  f->OrdSetFocus("Folios", {}, false);
  if (!f->Seek(Value(serieFolio))) return std::nullopt;
  KardexFactura k;
  k.serie = trimmed(data::storedText(*f, "SERIE"));
  k.folio = trimmed(data::storedText(*f, "FOLIO"));
  k.fecha = data::dateField(*f, "FECHA");
  k.hora = data::textField(*f, "HORA");
  k.cancelada = data::textField(*f, "STATUS") == "C";
  const std::string condicion = data::textField(*f, "CONDICION");
  // The condition maps to 1 for cash "C", 2 for credit "R" and 0 for anything else.
  k.condicion = condicion == "C" ? 1 : condicion == "R" ? 2 : 0;
  // DESGLOSIVA "N" marks prices that already include the IVA.
  k.ivaIncluido = data::textField(*f, "DESGLOSIVA") == "N";
  k.ivaTasa = data::numberField(*f, "IVATASA");
  k.cliente = data::storedText(*f, "CLIENTE");
  return k;
}

// ---- lines from a stamped XML ----

namespace {

// An attribute that is missing or does not parse reads as 0.
Decimal number(const xml::Element& e, const char* attribute) {
  return Decimal::parse(trimmed(e.attributeOr(attribute))).value_or(Decimal(0));
}

// The voucher is the root itself when its name starts with "cfdi:Comprobant", or else the first
// direct child whose name does. Failing both, it is the first "Comprobante" that findFirst
// reaches. A document without a root gives an empty element.
xml::Element voucherOf(const xml::Document& doc) {
  const xml::Element root = doc.root();
  if (!root) return {};
  if (root.name().starts_with("cfdi:Comprobant")) return root;
  for (xml::Element e = root.firstChild(); e; e = e.nextSibling())
    if (e.name().starts_with("cfdi:Comprobant")) return e;
  return root.findFirst("Comprobante");
}

void putIfField(TDBFDataSet& ds, const char* field, const Value& v) {
  if (ds.IsField(field)) ds.FieldPut(field, v);
}

}  // namespace

// ok stays false when the file does not parse, has no voucher, or gives both Serie and Folio
// blank. After that ok is true, and a missing invoice or lines table is reported in error instead.
// Lines are only added; the invoice's existing FactPar rows are left in place.
XmlLinesResult RECUPERAPARTIDASDEXML(const std::shared_ptr<data::TDataSource>& source,
                                     const std::filesystem::path& xmlFile, const ArticleLookup& articulos,
                                     const ProgressText& progress) {
  XmlLinesResult r;
  xml::Document doc;
  try {
    doc = xml::Document::parseFile(xmlFile);
  } catch (const std::exception&) {
    return r;
  }
  const std::string fileName = xmlFile.filename().string();
  if (progress) progress("Recuperando XML Partidas\r\n" + fileName);
  const xml::Element voucher = voucherOf(doc);
  if (!voucher) return r;
  const std::string serie = trimmed(voucher.attributeOr("Serie"));
  const std::string folio = trimmed(voucher.attributeOr("Folio"));
  if (serie.empty() && folio.empty()) return r;
  r.ok = true;
  r.serie = serie;
  r.folio = folio;

  auto factura = openInvoice(source, serie, folio);
  if (!factura) {
    r.error = "No existe la Factura " + serie + folio + " del archivo " + fileName + ".";
    return r;
  }
  auto lines = data::ZDBUSE("FactPar", true, source);
  if (!lines) {
    r.error = "No se pudo abrir la tabla de partidas.";
    return r;
  }
  // The keys are copied from the stored invoice row, untrimmed, so the new lines carry exactly the
  // invoice's key.
  const std::string almacen = data::storedText(*factura, "ALMACEN");
  const std::string serieRow = data::storedText(*factura, "SERIE");
  const std::string folioRow = data::storedText(*factura, "FOLIO");

  std::vector<xml::Element> conceptos;
  // Only elements named exactly "cfdi:Concepto" count among those findAll("Concepto") returns.
  for (const xml::Element& e : voucher.findAll("Concepto"))
    if (e.name() == "cfdi:Concepto") conceptos.push_back(e);

  source->BeginTrans();
  try {
    int partida = 0;
    for (const xml::Element& c : conceptos) {
      const std::string codigo = trimmed(c.attributeOr("NoIdentificacion"));
      if (progress) progress(fileName + "*" + codigo);
      // Articles are looked up by the code padded to 15 characters. A found article supplies unit,
      // keys, description, cost and taxes. Without one, only the XML's unit, keys and description
      // are written, and cost and tax fields are left as AddNew gives them.
      const std::optional<ArticuloPartida> art = articulos ? articulos(padTo(codigo, 15)) : std::nullopt;
      if (!lines->AddNew()) throw core::Error("No se pudo agregar la partida " + codigo + ".");
      lines->FieldPut("ALMACEN", almacen);
      lines->FieldPut("SERIE", serieRow);
      lines->FieldPut("FOLIO", folioRow);
      // Lines are numbered from "00001" in the XML's order, when the table has a PARTIDA field.
      putIfField(*lines, "PARTIDA", foundation::ZFILLZERO(++partida, 5));
      lines->FieldPut("CODIGO", codigo);
      lines->FieldPut("CANTIDAD", number(c, "Cantidad"));
      lines->FieldPut("PRECIO", number(c, "ValorUnitario"));
      if (art) {
        lines->FieldPut("UNIMEDIDA", art->unimedida);
        lines->FieldPut("UNIMEDCVE", art->unimedcve);
        lines->FieldPut("CVEPROSER", art->cveproser);
        lines->FieldPut("DESCRIP", art->descrip);
        lines->FieldPut("COSTO", art->costo);
        lines->FieldPut("EXENTO", art->exento);
        lines->FieldPut("IVA", art->iva);
        lines->FieldPut("IEPSTASA", art->iepstasa);
        lines->FieldPut("ISH", art->ish);
      } else {
        lines->FieldPut("UNIMEDIDA", trimmed(c.attributeOr("Unidad")));
        lines->FieldPut("UNIMEDCVE", trimmed(c.attributeOr("ClaveUnidad")));
        lines->FieldPut("CVEPROSER", trimmed(c.attributeOr("ClaveProdServ")));
        lines->FieldPut("DESCRIP", trimmed(c.attributeOr("Descripcion")));
      }
      if (!lines->Update(true)) throw core::Error("No se pudo grabar la partida " + codigo + ".");
      ++r.lines;
    }
    source->CommitTrans();
  } catch (const core::Error& e) {
    source->RollBackTrans();
    r.lines = 0;
    r.error = e.description();
  } catch (...) {
    source->RollBackTrans();
    throw;
  }
  return r;
}

// ---- an invoice from a quotation or a sales note ----

namespace {

// The new row takes a whole copy of `from` first; then only the given fields that the target has
// are overwritten. A failed add or write throws, naming the table.
void append(TDBFDataSet& target, const TDBFDataSet* from, const FieldValues& fields) {
  if (!target.AddNew()) throw core::Error("No se pudo agregar un registro a " + target.cName + ".");
  if (from) target.zPasteRecord(*from);
  for (const auto& [name, value] : fields)
    if (target.IsField(name)) target.FieldPut(name, value);
  if (!target.Update(true)) throw core::Error("No se pudo grabar en " + target.cName + ".");
}

// Rows of `table` whose key fields (as stored, side by side) equal `key`, by record number: the
// source tables need no index.
std::vector<uint32_t> rowsOf(TDBFDataSet& table, const std::vector<const char*>& fields,
                             const std::string& key) {
  std::vector<uint32_t> out;
  for (table.GoTop(); !table.Eof(); table.Skip()) {
    if (table.Deleted()) continue;
    std::string k;
    for (const char* f : fields) k += data::storedText(table, f);
    if (k == key) out.push_back(table.RecNo());
  }
  return out;
}

}  // namespace

// Locks Params and steps its FOLFACTURA by one, zero-filled to nFolioDigs, for as long as Facturas
// already holds that folio under the Params series. It writes the result back and does not release
// the lock. It throws when Params has no row, when the lock fails, or when the edit or write
// fails.
std::string folioFacturaSiguiente(data::TDataSource& source) {
  auto self = source.shared_from_this();
  auto params = documents::openTable(self, "Params");
  auto facturas = documents::openTable(self, "Facturas");
  facturas->OrdSetFocus("Folios", {}, false);
  params->GoTop();
  if (params->Eof() || !params->FilLock()) throw core::Error("Error al Generar Folio de Factura");
  const int width = foundation::appdataGet<int>("nFolioDigs", 6);
  const std::string serie = data::storedText(*params, "SERIE");
  std::string folio = foundation::ZFILLZERO(trimmed(data::storedText(*params, "FOLFACTURA")), width, 1);
  while (facturas->Seek(Value(serieKey(trimmed(serie)) + folio)))
    folio = foundation::ZFILLZERO(folio, width, 1);
  if (!params->Edit()) throw core::Error("Error al Generar Folio de Factura");
  params->FieldPut("FOLFACTURA", folio);
  if (!params->Update(true)) throw core::Error("Error al Generar Folio de Factura");
  return folio;
}

namespace {

// What an invoice made from a sale or a note writes: the tables, the source document's key and its
// identity, the invoice's series and folio once taken.
struct InvoiceFromDocument {
  const DocumentoOrigen& origen;
  const TDBFDataSet& doc;
  core::Date fecha;
  // The time is taken once, when the object is built, so the header and the cash rows carry the
  // same time.
  std::string hora = core::Timestamp::now().timeText();
  std::string docKey, documento, usoCfdi;
  std::shared_ptr<TDBFDataSet> facturas, cfdDocs, factPar, caja, impDoctos, impParts, params;
  std::string serie, folio;

  InvoiceFromDocument(const std::shared_ptr<data::TDataSource>& source, const DocumentoOrigen& o,
                      const core::Date& fechaTrabajo)
      : origen(o), doc(*o.encabezado), fecha(fechaTrabajo) {
    // docKey is the stored warehouse, series and folio, for matching source rows. documento is the
    // trimmed series and folio joined, as the invoice shows the source: "B" and "17" give "B17".
    docKey = data::storedText(doc, "ALMACEN") + data::storedText(doc, "SERIE") + data::storedText(doc, "FOLIO");
    documento = trimmed(data::storedText(doc, "SERIE")) + trimmed(data::storedText(doc, "FOLIO"));
    facturas = documents::openTable(source, "Facturas");
    cfdDocs = documents::openTable(source, "CFDDocs");
    factPar = documents::openTable(source, "FactPar");
    caja = documents::openTable(source, "CajaPago");
    impDoctos = documents::openTable(source, "ImpDoctos");
    impParts = documents::openTable(source, "ImpParts");
    params = documents::openTable(source, "Params");
    auto clientes = documents::openTable(source, "Clientes");
    clientes->OrdSetFocus("Clave", {}, false);
    // USOCFDI stays blank when the document's customer is not found.
    if (clientes->Seek(Value(data::storedText(doc, "CLIENTE")))) usoCfdi = data::storedText(*clientes, "USOCFDI");
  }

  bool fromNote() const { return origen.tipo == 'N'; }
  FieldValues lineKey() const {
    return {{"ALMACEN", data::storedText(doc, "ALMACEN")}, {"SERIE", serie}, {"FOLIO", folio}};
  }

  // The invoice's header and its CFDI row, copied from the document.
  void header() {
    // The header starts as a copy of the source document, and these fields then replace the copied
    // ones. With IVA included (DESGLOSIVA "N"), SUBTOTAL becomes SUBTOTAL − IVA − IEPS: for
    // example, 116 − 16 − 0 gives 100.
    FieldValues fields = {{"SERIE", serie},
                          {"FOLIO", folio},
                          {"CFDTIPO", "2"},
                          {"PROCEDE", std::string(1, origen.tipo)},
                          {"CFDDOCTO", "F"},
                          {"DOCUMENTO", documento},
                          {"FECHADOCTO", data::dateField(doc, "FECHA")},
                          {"FECHA", fecha},
                          {"HORA", hora},
                          {"IMPRESO", false}};
    if (data::textField(doc, "DESGLOSIVA") == "N") {
      fields.emplace_back("SUBTOTAL", data::numberField(doc, "SUBTOTAL") - data::numberField(doc, "IVA") -
                                          data::numberField(doc, "IEPS"));
      fields.emplace_back("DESGLOSIVA", "N");
    }
    append(*facturas, &doc, fields);
    append(*cfdDocs, &doc,
           {{"SERIE", serie},
            {"FOLIO", folio},
            {"CFDDOCTO", "F"},
            {"CFDTIPO", "2"},
            {"COMPROBANT", "I"},
            {"CFDVERSION", "4.0"},
            {"MONEDA", "MXN"},
            {"TIPOCAMBIO", core::Decimal(1)},
            {"CONDIPAGO", "Contado"},
            {"METODOPAGO", "PUE"},
            {"USOCFDI", usoCfdi},
            {"DOCUMENTO", documento}});
  }

  // The document's lines under the invoice's key.
  void lines() {
    TDBFDataSet& from = *origen.partidas;
    const FieldValues key = lineKey();
    // The rows are gathered first and then copied by record number, so rows appended to FactPar
    // are never revisited.
    for (uint32_t recno : rowsOf(from, {"ALMACEN", "SERIE", "FOLIO"}, docKey)) {
      from.Goto(recno);
      append(*factPar, &from, key);
    }
  }

  // A note's cash payments, again as the invoice's.
  void cashRows() {
    // The note's rows carry TIPODOC "n"; their copies get "f", the invoice's key, the invoice's
    // date and time, and CIERRE false.
    if (!fromNote()) return;
    for (uint32_t recno : rowsOf(*caja, {"TIPODOC", "SERIE", "FOLIO"},
                                 "n" + data::storedText(doc, "SERIE") + data::storedText(doc, "FOLIO"))) {
      // The source row is read through a clone, because append moves the caja dataset onto the new
      // row.
      auto row = caja->Clone();
      row->Goto(recno);
      append(*caja, row.get(),
             {{"TIPODOC", "f"}, {"SERIE", serie}, {"FOLIO", folio}, {"FECHA", fecha}, {"HORA", hora}, {"CIERRE", false}});
    }
  }

  // The document's and its lines' tax rows, again as the invoice's.
  void taxRows() {
    // Tax rows are found by the document kind placed before docKey: "V" for a note, "C" otherwise.
    // Copies are keyed to the invoice under kind "F", with MONTO and BASE rounded to 6 places.
    const std::string kind = fromNote() ? "V" : "C";
    for (TDBFDataSet* taxes : {impDoctos.get(), impParts.get()}) {
      const auto rows = rowsOf(*taxes, {"DOCUMENTO", "ALMACEN", "SERIE", "FOLIO"}, kind + docKey);
      auto from = taxes->Clone();
      for (uint32_t recno : rows) {
        from->Goto(recno);
        FieldValues f = lineKey();
        f.emplace_back("DOCUMENTO", "F");
        f.emplace_back("MONTO", data::numberField(*from, "MONTO").round(6));
        f.emplace_back("BASE", data::numberField(*from, "BASE").round(6));
        append(*taxes, from.get(), f);
      }
    }
  }

  // The source document marked as invoiced by this invoice.
  void markSource(data::TDataSource& source) {
    // Only the marking fields that the source table has are written, through a locked single-row
    // write.
    TDBFDataSet& marked = *origen.encabezado;
    writeLocked(source, marked, [&] {
      FieldValues mark;
      for (const auto& [name, value] : FieldValues{{"DOCTOTIPO", "F"},
                                                   {"DOCTOFECHA", fecha},
                                                   {"FACTFECHA", fecha},
                                                   {"DOCTOSERIE", serie},
                                                   {"FACTSERIE", serie},
                                                   {"DOCTOFOLIO", folio},
                                                   {"FACTFOLIO", folio}})
        if (marked.IsField(name)) mark.emplace_back(name, value);
      return mark;
    });
  }
};

}  // namespace

// The precondition is a source header standing on a row, with a lines table to copy from. The
// folio is drawn first, by folioDraw when given and otherwise from Params; any core::Error while
// drawing becomes the generic folio message. The series always comes from Params' first row,
// trimmed, whichever draw was used. Header, lines, cash rows, taxes and the mark on the source are
// written in that order, and any failure rolls all of them back.
FacturaGenerada FACTURADOC(const std::shared_ptr<data::TDataSource>& source, const DocumentoOrigen& origen,
                           const core::Date& fechaTrabajo, const FolioDraw& folioDraw) {
  if (!origen.encabezado || !origen.partidas || origen.encabezado->Eof())
    throw core::Error("No hay un documento que facturar.");
  InvoiceFromDocument made(source, origen, fechaTrabajo);
  FacturaGenerada out;
  source->BeginTrans();
  try {
    try {
      made.folio = folioDraw ? folioDraw(*source) : folioFacturaSiguiente(*source);
    } catch (const core::Error&) {
      throw core::Error("Error al Generar Folio de Factura");
    }
    made.params->GoTop();
    made.serie = trimmed(data::storedText(*made.params, "SERIE"));
    made.header();
    made.lines();
    made.cashRows();
    made.taxRows();
    made.markSource(*source);
    source->CommitTrans();
    out.serie = made.serie;
    out.folio = made.folio;
    out.mensaje = "Se Generó la Factura con Folio:\r\n[" + made.folio + "]";
  } catch (...) {
    source->RollBackTrans();
    throw;
  }
  return out;
}

// ---- split into invoices ----

Decimal montoLinea(const LineaMonto& l) {
  return ((l.precio - l.descuento) * l.cantidad).round(2) + (l.traslados - l.retenciones).round(2);
}

// Each pass builds one invoice, first-fit over the lines not yet used, in their order. A line
// above the limit goes into an invoice alone, and only as its first line. Example with limit 2000
// and amounts 1500, 800, 400, 2500: the passes give {1500, 400}, {800}, {2500}. Every pass takes
// at least one line, so the loop ends; an empty input gives an empty plan.
std::vector<FacturaPlaneada> FACTURADOC2MIL(const std::vector<LineaMonto>& lineas, const Decimal& limite) {
  std::vector<Decimal> montos;
  for (const auto& l : lineas) montos.push_back(montoLinea(l));
  std::vector<bool> usada(lineas.size(), false);
  size_t restantes = lineas.size();
  std::vector<FacturaPlaneada> plan;
  while (restantes > 0) {
    FacturaPlaneada f;
    for (size_t i = 0; i < montos.size(); ++i) {
      if (usada[i]) continue;
      if (montos[i] > limite) {
        if (!f.lineas.empty()) continue;
        f.monto = montos[i];
        f.lineas.push_back(i);
        usada[i] = true;
        --restantes;
        break;
      }
      if (f.monto + montos[i] <= limite) {
        f.monto += montos[i];
        f.lineas.push_back(i);
        usada[i] = true;
        --restantes;
      }
    }
    plan.push_back(std::move(f));
  }
  return plan;
}

// Rows "Factura 1", "Factura 2", … each carry their amount, followed by a "Total " row with the
// total given by the caller, not one summed from the plan.
Value planRows(const std::vector<FacturaPlaneada>& plan, const Decimal& total) {
  auto rows = std::make_shared<core::Array>();
  int n = 0;
  for (const auto& f : plan)
    rows->push_back(Value(
        std::make_shared<core::Array>(core::Array{Value("Factura " + std::to_string(++n)), Value(f.monto)})));
  rows->push_back(Value(std::make_shared<core::Array>(core::Array{Value("Total "), Value(total)})));
  return Value(rows);
}

}  // namespace noravik::invoices
