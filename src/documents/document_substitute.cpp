/*
 * Lists a customer's stamped documents of a stored kind and checks a substitute chosen among them.
 * Each public function opens the kind's header table and CFDDocs, or takes them already open, and
 * ends in timbradosDe. timbradosDe walks the customer's header rows and keeps those whose status a
 * predicate accepts and whose CFDI row carries a UUID, the newest first. timbradosDelCliente
 * admits only "A"; sustituiblesDelCliente admits "A", "S" and "C", and uuidSustituido matches a
 * typed UUID against that list. candidatosSustituto and sustitutoDe first read a stored document
 * through StoredCfdiSource.
 */
#include "documents/document_substitute.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::documents {

namespace {

// Runs `row` on each row of `h` of the customer `cliente`: through the kind's "Cliente" tag when its
// table has one (invoices, notes, transfers), else over the whole table (receipts).
void forEachOfCustomer(data::TDBFDataSet& h, const std::string& cliente, const std::function<void()>& row) {
  // The focus is read back rather than trusted, so a table without a "Cliente" tag falls through
  // to the full scan below.
  h.OrdSetFocus("Cliente", {}, false);
  const bool tagged = core::equalsIgnoringAsciiCase(h.OrdSetFocus(), "Cliente");
  if (tagged) {
    cfdi_xml::forEachKey(&h, "Cliente", cliente, row);
    return;
  }
  // Without the tag every row is read in "Folios" order and its stored CLIENTE compared exactly,
  // so the caller must pass the customer already padded to the field's width.
  h.OrdSetFocus("Folios", {}, false);
  for (h.GoTop(); !h.Eof(); h.Skip())
    if (data::storedText(h, "CLIENTE") == cliente) row();
}

// Strips only spaces, at both ends: "  AB C " gives "AB C", and an all-blank string gives an empty
// one.
std::string trimBlanksOf(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

namespace {

// The customer's stamped documents of `kind` whose status `admitido` accepts, but `excepto`'s, the
// newest first (by date, then by series and folio).
std::vector<CandidatoSustituto> timbradosDe(data::TDBFDataSet& h, data::TDBFDataSet& cfd,
                                            const cfdi_services::StoredCfdiKind& kind, const std::string& cliente,
                                            const std::string& excepto,
                                            const std::function<bool(const std::string&)>& admitido) {
  // CFDDocs is focused on the kind's tag once, before the loop, so that each buscaFilaCfdi lookup
  // inside it searches by that tag.
  cfd.OrdSetFocus(kind.cfdTag, {}, false);
  // The customer is cut or padded to the width of CLIENTE so that it matches the stored key: with
  // width 6, "C12" becomes "C12   " and "C1234567" becomes "C12345".
  const size_t width = static_cast<size_t>(h.FieldObject("CLIENTE").length);
  std::string clave = cliente.substr(0, width);
  clave.resize(width, ' ');
  std::vector<CandidatoSustituto> out;
  forEachOfCustomer(h, clave, [&] {
    // Series plus folio as stored, the same form `excepto` takes and the key the CFDI row is
    // looked up by.
    const std::string key = data::storedText(h, "SERIE") + data::storedText(h, "FOLIO");
    const std::string estatus = data::textField(h, "STATUS");
    // The excepted document, deleted rows and statuses the predicate rejects are dropped before
    // any CFDI lookup.
    if (key == excepto || h.Deleted() || !admitido(estatus)) return;
    if (!cfdi_services::buscaFilaCfdi(cfd, kind, key)) return;
    CandidatoSustituto c;
    c.uuid = data::textField(cfd, "FOLFISCAL");
    // A CFDI row with an empty FOLFISCAL is not stamped and is not offered.
    if (c.uuid.empty()) return;
    c.serie = data::textField(h, "SERIE");
    c.folio = data::textField(h, "FOLIO");
    c.fecha = data::dateField(h, "FECHA");
    c.total = data::numberField(h, "TOTAL");
    c.relacionado = data::textField(cfd, "FOLFISREL");
    c.estatus = estatus;
    out.push_back(std::move(c));
  });
  // Both comparisons run backwards, so the newest date comes first (the 5th before the 3rd) and,
  // on one date, the greater series and folio as text; fully equal entries keep the table's order.
  std::stable_sort(out.begin(), out.end(), [](const CandidatoSustituto& a, const CandidatoSustituto& b) {
    if (!(a.fecha == b.fecha)) return b.fecha < a.fecha;
    return std::pair(b.serie, b.folio) < std::pair(a.serie, a.folio);
  });
  return out;
}

}  // namespace

std::vector<CandidatoSustituto> timbradosDelCliente(const std::shared_ptr<data::TDataSource>& source,
                                                    const cfdi_services::StoredCfdiKind& kind,
                                                    const std::string& cliente, const std::string& excepto) {
  auto h = data::ZDBUSE(kind.header, true, source);
  auto cfd = data::ZDBUSE("CFDDocs", true, source);
  // Either table failing to open throws naming it; when both fail the header's name is given,
  // since `h` is tested first.
  if (!h || !cfd)
    throw core::Error("No se Pudo Abrir Archivo de Datos " + (h ? std::string("CFDDocs") : kind.header));
  // Only documents in force ("A") are offered here.
  return timbradosDe(*h, *cfd, kind, cliente, excepto, [](const std::string& s) { return s == "A"; });
}

std::vector<CandidatoSustituto> sustituiblesDelCliente(const std::shared_ptr<data::TDataSource>& source,
                                                       const cfdi_services::StoredCfdiKind& kind,
                                                       const std::string& cliente) {
  auto h = data::ZDBUSE(kind.header, true, source);
  auto cfd = data::ZDBUSE("CFDDocs", true, source);
  if (!h || !cfd)
    throw core::Error("No se Pudo Abrir Archivo de Datos " + (h ? std::string("CFDDocs") : kind.header));
  // The open tables are handed over, with no document left out.
  return sustituiblesDelCliente(*h, *cfd, kind, cliente);
}

std::vector<CandidatoSustituto> sustituiblesDelCliente(data::TDBFDataSet& h, data::TDBFDataSet& cfd,
                                                       const cfdi_services::StoredCfdiKind& kind,
                                                       const std::string& cliente, const std::string& excepto) {
  return timbradosDe(h, cfd, kind, cliente, excepto,
                     [](const std::string& s) { return s == "A" || s == "S" || s == "C"; });
}

std::vector<CandidatoSustituto> candidatosSustituto(const std::shared_ptr<data::TDataSource>& source,
                                                    const cfdi_services::StoredCfdiKind& kind,
                                                    const std::string& serie, const std::string& folio) {
  // The stored document supplies the customer, and its own series and folio leave it out of its
  // own candidates.
  cfdi_services::StoredCfdiSource cancelado(source, kind, serie, folio);
  data::TDBFDataSet& h = cancelado.header();
  return timbradosDelCliente(source, kind, data::storedText(h, "CLIENTE"),
                             data::storedText(h, "SERIE") + data::storedText(h, "FOLIO"));
}

std::string uuidSustituido(const std::shared_ptr<data::TDataSource>& source,
                           const cfdi_services::StoredCfdiKind& kind, const std::string& cliente,
                           const std::string& uuid) {
  // The typed UUID is trimmed and compared without regard to ASCII case, and the stored spelling
  // is returned; a blank UUID never matches, so it throws.
  const std::string buscado = trimBlanksOf(uuid);
  for (const CandidatoSustituto& c : sustituiblesDelCliente(source, kind, cliente))
    if (!buscado.empty() && core::equalsIgnoringAsciiCase(c.uuid, buscado)) return c.uuid;
  throw core::Error(kSustituidoInvalido, kind.titulo);
}

cfdi_services::SustitutoCFDi sustitutoDe(const std::shared_ptr<data::TDataSource>& source,
                                         const cfdi_services::StoredCfdiKind& kind, const std::string& serie,
                                         const std::string& folio) {
  // The document is located by series and folio, and the substitute's data is read from it.
  cfdi_services::StoredCfdiSource doc(source, kind, serie, folio);
  return cfdi_services::sustitutoDe(doc);
}

}  // namespace noravik::documents
