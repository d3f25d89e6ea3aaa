/*
 * Builds an installed company folder, writes rows into its DBF tables the way the invoice save
 * stores them, and hands tests a CfdiDocumentSource positioned on a stored document. The
 * constructor installs the structure, resets and seeds the settings, and adds customers. write,
 * writeCartaPorte and addCliente store rows through append, which opens tables lazily through
 * table() and keeps them in `tables` until the destructor closes them. source() reuses those
 * cached datasets and seeks a document by serie and folio, so it must run after write for that
 * document or it throws.
 */
#include "cfdi_fixture.h"

#include <gtest/gtest.h>

#include <map>

#include "cfdi_xml/catalogos_sat.h"
#include "data/dataset_open.h"
#include "data/installer.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"
#include "sat_catalog_files.h"

namespace noravik::cfdi_xml::testing {

using core::Decimal;
using core::Value;

// Only the attribute names are kept, in the order attributes() yields them; the values are
// dropped.
std::vector<std::string> names(const xml::Element& e) {
  std::vector<std::string> out;
  for (const auto& [name, value] : e.attributes()) out.push_back(name);
  return out;
}

// Local names drop any namespace prefix, so tests compare child names without caring how a
// namespace is bound.
std::vector<std::string> childNames(const xml::Element& e) {
  std::vector<std::string> out;
  for (const xml::Element& c : e.children()) out.push_back(c.localName());
  return out;
}

// The fixture structs keep amounts as C strings, and every amount passes through here before it is
// stored or used in arithmetic.
Decimal dec(const char* text) {
  return Decimal::fromText(text);
}

namespace {

// resize both pads short text with spaces and cuts long text to width. For example pad("1", 5)
// gives "1    ", which matches the fixed-width key fields such as PARTIDA and the serie+folio seek
// key.
std::string pad(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The fields every stored tax row shares.
Fields taxFields(const Impuesto& t, const Decimal& base, const Decimal& monto) {
  // FEDLOC is always federal here; the one-letter kind and factor become one-character strings,
  // and the rate text is parsed to a Decimal.
  return {
      {"MONTO", monto},      {"TRASLRETEN", std::string(1, t.traslRet)}, {"FEDLOC", "F"}, {"CLAVE", t.clave},
      {"TASA", dec(t.tasa)}, {"FACTOR", std::string(1, t.factor)},       {"BASE", base}};
}

// An exempt factor 'E' stores a zero amount whatever the rate. Otherwise a given monto wins, else
// base × tasa at six places, e.g. base 100 at 0.160000 gives 16.000000.
Decimal taxAmount(const Impuesto& t, const Decimal& base) {
  if (t.factor == 'E') return 0;
  return t.monto ? dec(t.monto) : (base * dec(t.tasa)).round(6);
}

// a is taken by value, so the caller's list is untouched. Order is kept, and append writes fields
// in sequence, so a later duplicate name overwrites an earlier one.
Fields operator+(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string headerTable(const std::string& tipo) {
  if (tipo == "E") return "NotaCred";
  if (tipo == "P") return "FacPagos";
  return "Facturas";
}

// Names the CFDDocs index tag that source() seeks on. Unlike headerTable, T gets its own tag, and
// anything unlisted uses the invoice tag.
std::string cfdTag(const std::string& tipo) {
  if (tipo == "E") return "NCredito";
  if (tipo == "P") return "Pagos";
  if (tipo == "T") return "Traslado";
  return "Facturas";
}

}  // namespace

CfdiFolder::CfdiFolder() {
  // Settings are process-wide, so they are reset before the install; otherwise values from an
  // earlier test would leak in. A failed install throws so no test runs on a half-built folder.
  foundation::resetAppData();
  const data::StructureFile s =
      data::readStructureFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv", {});
  if (!data::installData(dir.path(), s, {}).installed) throw std::runtime_error("install failed");
  // Every later table() call opens its dataset through this data source.
  data = data::CDX_DATASOURCE(dir.path());
  foundation::ZSETAPPDATA("EMPRESA_Nombre", "ESCUELA KEMPER URGATE");
  foundation::ZSETAPPDATA("EMPRESA_RFC", "EKU9003173C9");
  foundation::ZSETAPPDATA("EMPRESA_RegimenFiscal", "601 General de Ley Personas Morales");
  foundation::ZSETAPPDATA("EMPRESA_CodigoPostal", "42501");
  foundation::ZSETAPPDATA("CONFIG_ClaveMostrador", "00000");
  foundation::ZSETAPPDATA("EMPRESA_Direccion", "Calle Hidalgo");
  foundation::ZSETAPPDATA("EMPRESA_NumExterior", "10");
  foundation::ZSETAPPDATA("EMPRESA_ID_Estado", "HID");
  foundation::ZSETAPPDATA("EMPRESA_ID_Pais", "MEX");
  // Three customers: a domestic one, the general public (generic RFC, no postal code), and a
  // foreign one with its own tax ID and residence. A test chooses one through Documento::cliente,
  // which defaults to "00002".
  addCliente({{"CLAVE", "00002"},
              {"NOMBRE", "UNIVERSIDAD ROBOTICA ESPAÑOLA"},
              {"RFC", "URE180429TM6"},
              {"CODPOSTAL", "86991"},
              {"REGFISCAL", "601"},
              {"USOCFDI", "G03"}});
  addCliente({{"CLAVE", "00000"},
              {"NOMBRE", "PUBLICO EN GENERAL"},
              {"RFC", "XAXX010101000"},
              {"REGFISCAL", "616"},
              {"USOCFDI", "S01"}});
  addCliente({{"CLAVE", "00003"},
              {"NOMBRE", "ACME IMPORTS LLC"},
              {"RFC", "XEXX010101000"},
              {"CODPOSTAL", "42501"},
              {"REGFISCAL", "616"},
              {"USOCFDI", "S01"},
              {"NREGIDTRIB", "123456789"},
              {"RESFISCAL", "USA"},
              {"DIRECCION", "Main Street"},
              {"NOEXTERIOR", "100"},
              {"ID_ESTADO", "TX"},
              {"ID_PAIS", "USA"}});
}

// Every cached dataset is closed before all data sources are closed; clearing the map drops the
// fixture's own shared pointers to them.
CfdiFolder::~CfdiFolder() {
  for (auto& [name, ds] : tables) ds->Close();
  tables.clear();
  foundation::ZDATASOURCECLOSEALL();
}

// operator[] creates an empty slot on the first request, and the open happens only while the slot
// is empty. As a result appends and source() share one dataset, and its record position, per table
// name.
std::shared_ptr<data::TDBFDataSet> CfdiFolder::table(const std::string& name) {
  auto& ds = tables[name];
  if (!ds) {
    ds = data::ZDBUSE(name, true, data);
    if (!ds) throw std::runtime_error("cannot open " + name);
  }
  return ds;
}

// Fields the table does not have are skipped quietly, so one field list can serve tables of
// differing layouts.
void CfdiFolder::append(const std::string& name, const Fields& fields) {
  auto ds = table(name);
  if (!ds->AddNew()) throw std::runtime_error("cannot append to " + name);
  for (const auto& [field, value] : fields) {
    if (!ds->IsField(field)) continue;
    // Combo texts are stored cut at the field's width (in characters), as the screens saved them.
    const data::FieldInfo info = ds->FieldObject(field);
    if (value.isText() && info.type == 'C') {
      std::string text = value.asText();
      // Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10, and
      // stops at the first lead byte past the width, so the cut always lands on a character
      // boundary. For example, width 3 on "AÑOS" (bytes A, C3, 91, O, S) breaks at byte 4 and
      // stores "AÑO".
      size_t chars = 0, at = 0;
      for (; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 &&
            ++chars > static_cast<size_t>(info.length))
          break;
      ds->FieldPut(field, text.substr(0, at));
    } else
      ds->FieldPut(field, value);
  }
  // The record exists only once Update succeeds, and a failure throws.
  if (!ds->Update()) throw std::runtime_error("cannot write to " + name);
}

// STATUS "A" goes after the caller's fields, so it overrides any STATUS they pass.
void CfdiFolder::addCliente(const Fields& fields) {
  Fields all = fields;
  all.emplace_back("STATUS", "A");
  append("Clientes", all);
}

Decimal CfdiFolder::write(const Documento& d) {
  // The result of fromIso is dereferenced without a check, so fechaIso must be a valid ISO date.
  const Value fecha(*core::Date::fromIso(d.fechaIso));
  // Tax rows are tagged N for credit notes and F for every other type, including P and T.
  const std::string letter = d.tipo == "E" ? "N" : "F";
  const std::string partidas = d.tipo == "E" ? "NCredPar" : "FactPar";

  Decimal subtotal = 0, descuento = 0;
  struct Group {
    char kind;
    Decimal monto;
    Decimal base;
    std::string clave, factor, tasa;
  };
  std::vector<std::string> order;
  std::map<std::string, Group> groups;
  // Lines are numbered from 1, and the number is padded to five characters as PARTIDA, so the same
  // value keys both the line row and its tax rows.
  int n = 0;
  for (const Linea& l : d.lineas) {
    ++n;
    // importe is cantidad × precio at six places, and base takes off the line discount, e.g. 2 ×
    // 50.5 − 1 = 100. The subtotal sums importes before discount, while discounts are summed
    // apart.
    const Decimal importe = (dec(l.cantidad) * dec(l.precio)).round(6);
    const Decimal base = importe - dec(l.descuento);
    subtotal += importe;
    descuento += dec(l.descuento);
    const std::string partida = pad(std::to_string(n), 5);
    // A line counts as known only when its codigo names an article given to addArticulo. Its tax
    // rows then carry that code; otherwise they carry the SAT product key.
    const bool known = !l.codigo.empty() && articulos.count(l.codigo);
    append(partidas, {{"ALMACEN", ""},
                      {"SERIE", d.serie},
                      {"FOLIO", d.folio},
                      {"PARTIDA", partida},
                      {"CODIGO", l.codigo},
                      {"CVEPROSER", l.cveProSer},
                      {"UNIMEDCVE", l.uniMedCve},
                      {"UNIMEDIDA", l.uniMedida},
                      {"DESCRIP", l.descrip},
                      {"CANTIDAD", dec(l.cantidad)},
                      {"PRECIO", dec(l.precio)},
                      {"DESCUENTO", dec(l.descuento)},
                      {"ALUMNO", l.alumno},
                      {"PREDIAL", l.predial},
                      {"IVA", dec(l.iva)},
                      {"IEPSTASA", dec(l.iepsTasa)},
                      {"ISRRTASA", dec(l.isrRet)},
                      {"IVARTASA", dec(l.ivaRet)},
                      {"EXENTO", l.exento}});
    for (const Impuesto& t : l.impuestos) {
      const Decimal monto = taxAmount(t, base);
      append("ImpParts", Fields{{"DOCUMENTO", letter},
                                {"ALMACEN", ""},
                                {"SERIE", d.serie},
                                {"FOLIO", d.folio},
                                {"CODIGO", known ? l.codigo : l.cveProSer},
                                {"PARTIDA", partida}} +
                             taxFields(t, base, monto));
      // The group key joins kind, clave, factor and the rate text as written, so "0.16" and
      // "0.160000" form separate groups. order records first appearance so the ImpDoctos rows
      // follow line order.
      const std::string key = std::string(1, t.traslRet) + t.clave + t.factor + t.tasa;
      if (!groups.count(key)) order.push_back(key);
      // try_emplace adds a zeroed group only for a new key, and the amounts and bases then pile up
      // unrounded across lines.
      Group& g = groups.try_emplace(key, Group{t.traslRet, 0, 0, t.clave, std::string(1, t.factor), t.tasa})
                     .first->second;
      g.monto += monto;
      g.base += base;
    }
  }
  // Each group's sum is rounded to two places before it counts: transfers ('T') add and any other
  // kind subtracts. For example two lines of 16.005 make 32.01. The ImpDoctos MONTO itself keeps
  // the unrounded sum.
  Decimal impuestos = 0;
  for (const std::string& key : order) {
    const Group& g = groups[key];
    impuestos += g.kind == 'T' ? g.monto.round(2) : -g.monto.round(2);
    append("ImpDoctos", {{"DOCUMENTO", letter},
                         {"ALMACEN", ""},
                         {"SERIE", d.serie},
                         {"FOLIO", d.folio},
                         {"MONTO", g.monto},
                         {"TRASLRETEN", std::string(1, g.kind)},
                         {"FEDLOC", "F"},
                         {"CLAVE", g.clave},
                         {"TASA", Decimal::fromText(g.tasa)},
                         {"FACTOR", g.factor},
                         {"BASE", g.base}});
  }
  // When there is hotel tax but no other tax, a bare ImpDoctos row carrying only the document key
  // is still written.
  if (dec(d.ish) != 0 && order.empty())
    append("ImpDoctos", {{"DOCUMENTO", letter}, {"ALMACEN", ""}, {"SERIE", d.serie}, {"FOLIO", d.folio}});
  // A given subtotal or total overrides the computed one. The computed total is the rounded
  // subtotal minus the rounded discount plus the taxes plus ISH; the defaults give 100 − 0 + 16 +
  // 0 = 116.
  const Decimal storedSubtotal = d.subtotal ? dec(d.subtotal) : subtotal.round(2);
  Decimal total = d.total ? dec(d.total) : subtotal.round(2) - descuento.round(2) + impuestos + dec(d.ish);
  // Payment and transfer documents always store a zero total, even when d.total was given, and
  // that zero is what write returns.
  if (d.tipo == "P" || d.tipo == "T") total = 0;

  Fields header{
      {"ALMACEN", ""},  {"SERIE", d.serie},     {"FOLIO", d.folio},     {"FECHA", fecha},
      {"HORA", d.hora}, {"CLIENTE", d.cliente}, {"COMPROBANT", d.tipo}, {"SUBTOTAL", storedSubtotal},
      {"TOTAL", total}, {"STATUS", "A"},        {"CFDTIPO", "2"}};
  // The header currency is one letter, D for USD and P otherwise, while CFDDocs keeps d.moneda as
  // written. Payments store XXX and get no ISH fields.
  if (d.tipo != "P") {
    header.emplace_back("MONEDA", d.moneda == "USD" ? "D" : "P");
    header.emplace_back("ISH", dec(d.ish));
    header.emplace_back("ISHTASA", dec(d.ishTasa));
  } else {
    header.emplace_back("MONEDA", "XXX");
  }
  // Only income and transfer headers get a CONDICION field.
  if (d.tipo == "I" || d.tipo == "T") header.emplace_back("CONDICION", d.condicion);
  append(headerTable(d.tipo), header);
  append("CFDDocs", {{"ALMACEN", ""},
                     {"SERIE", d.serie},
                     {"FOLIO", d.folio},
                     {"COMPROBANT", d.tipo},
                     {"CFDTIPO", "2"},
                     {"MONEDA", d.moneda},
                     {"TIPOCAMBIO", dec(d.tipoCambio)},
                     {"METODOPAGO", d.metodoPago},
                     {"USOCFDI", d.usoCfdi},
                     {"CONDIPAGO", d.condiPago},
                     {"FOLFISREL", d.relUuid},
                     {"FOLFISTREL", d.relTipo}});
  // Cash rows are written only for income documents. A null amount stores the document total, so
  // the default single cash row equals the total.
  if (d.tipo == "I")
    for (const auto& [concepto, monto] : d.caja)
      append("CajaPago", {{"ALMACEN", ""},
                          {"TIPODOC", "f"},
                          {"SERIE", d.serie},
                          {"FOLIO", d.folio},
                          {"FECHA", fecha},
                          {"CONCEPTO", concepto},
                          {"MONTO", monto ? dec(monto) : total},
                          {"TOTAL", total},
                          {"STATUS", "A"}});
  // Payments are numbered from 1 and padded to two characters. CFDPgRel and CFDPRImp link back
  // through the same PAGO value plus serie and folio.
  int p = 0;
  for (const Pago& pago : d.pagos) {
    const std::string num = pad(std::to_string(++p), 2);
    append("CFDPagos", {{"SERIE", d.serie},
                        {"FOLIO", d.folio},
                        {"PAGO", num},
                        {"FECHA", fecha},
                        {"HORA", "09:00:00"},
                        {"FORMAPAGOP", pago.formaPago},
                        {"MONEDAP", pago.moneda},
                        {"TIPCAMBIOP", dec(pago.tipoCambio)},
                        {"MONTO", dec(pago.monto)},
                        {"NUMOPER", "SPEI 0042"}});
    // SALDOINSOL is derived as saldoAnt − pagado, 116 − 116 = 0 by default; RELSERIE and RELFOLIO
    // are fixed for every related document.
    for (const Pago::Documento& rel : pago.documentos) {
      append("CFDPgRel", {{"SERIE", d.serie},
                          {"FOLIO", d.folio},
                          {"PAGO", num},
                          {"FOLFISCAL", rel.uuid},
                          {"RELSERIE", "A"},
                          {"RELFOLIO", "1024"},
                          {"MONEDA", rel.moneda},
                          {"TIPOCAMBIO", dec(rel.tipoCambio)},
                          {"METODOPAGO", rel.metodo},
                          {"PARCIALIDD", rel.parcialidad},
                          {"SALDOANT", dec(rel.saldoAnt)},
                          {"PAGADO", dec(rel.pagado)},
                          {"SALDOINSOL", dec(rel.saldoAnt) - dec(rel.pagado)}});
      // Each tax here uses the related document's base rather than a line base, so the default
      // gives 100 × 0.16 = 16.
      for (const Impuesto& t : rel.impuestos) {
        const Decimal base = dec(rel.base);
        append("CFDPRImp", Fields{{"SERIE", d.serie},
                                  {"FOLIO", d.folio},
                                  {"PAGO", num},
                                  {"PARCIALIDD", rel.parcialidad},
                                  {"FOLFISCAL", rel.uuid}} +
                               taxFields(t, base, taxAmount(t, base)));
      }
    }
  }
  return total;
}

void CfdiFolder::writeCartaPorte(const Documento& d, bool hazardous, const char* pesoBruto,
                                 const std::string& idccp, const std::string& via) {
  // Every Carta Porte row shares this key, and its CFDTIPO letter follows the same N/P/F rule
  // source() uses for cDoctoCFD.
  const std::string kind = d.tipo == "E" ? "N" : d.tipo == "P" ? "P" : "F";
  const Fields key{{"CFDTIPO", kind}, {"ALMACEN", ""}, {"SERIE", d.serie}, {"FOLIO", d.folio}};
  const Value fecha(*core::Date::fromIso(d.fechaIso));
  append("CPCarta", key + Fields{{"IDCCP", idccp}, {"INTERNAL", "No"}, {"VIA", via}, {"DISTANCIA", 120}});
  append("CPUbica", key + Fields{{"UBICTIPO", "Origen"},
                                 {"UBICID", "OR000001"},
                                 {"ODRFC", "EKU9003173C9"},
                                 {"ODNOMBRE", "ESCUELA KEMPER URGATE"},
                                 {"ESFECHA", fecha},
                                 {"ESHORA", "08:00:00"},
                                 {"KM", 50},
                                 {"CODPOSTAL", "42501"},
                                 {"ID_ESTADO", "HID"}});
  append("CPUbica", key + Fields{{"UBICTIPO", "Destino"},
                                 {"UBICID", "DE000002"},
                                 {"ODRFC", "URE180429TM6"},
                                 {"ODNOMBRE", "UNIVERSIDAD ROBOTICA ESPAÑOLA"},
                                 {"ESFECHA", fecha},
                                 {"ESHORA", "18:00:00"},
                                 {"KM", 120},
                                 {"CODPOSTAL", "86991"},
                                 {"ID_ESTADO", "TAB"},
                                 {"ID_PAIS", "MEX"},
                                 {"CALLE", "Av. Universidad"}});
  append("CPMercs", key + Fields{{"NUMTOTMERC", 1}, {"PESOBRUTOT", dec(pesoBruto)}, {"UNIDADPESO", "KGM"}});
  Fields goods = key + Fields{{"PARTIDA", "00001"},    {"BIENTRANSP", "24101500"}, {"DESCRIP", "Montacargas"},
                              {"CANTIDAD", 2},         {"UNIDADCVE", "H87"},       {"UNIMED", "Pieza"},
                              {"PESOKG", dec("1500")}, {"MONEDA", "MXN"}};
  // The hazardous case uses packaging "4G", the only key that source()'s descripcionEmbalaje
  // describes.
  if (hazardous)
    goods = goods + Fields{{"MATPELIGRO", "Sí"}, {"CVEMATPEL", "1005"}, {"EMBALAJE", "4G"}};
  else
    goods = goods + Fields{{"MATPELIGRO", "No"}};
  append("CPMerc", goods);
  append(
      "CPCanTra",
      key +
          Fields{{"PARTIDA", "00001"}, {"CANTIDAD", 2}, {"IDORIGEN", "OR000001"}, {"IDDESTINO", "DE000002"}});
  // Each via code adds its own transport rows. A via outside "01" to "04" writes none of them, but
  // the operator figure is still written.
  if (via == "02")
    append("CPAereo", key + Fields{{"PERMSCT", "TPTA01"},
                                   {"NUMPERMSCT", "AER-0001"},
                                   {"MATRICULA", "XA-ABC"},
                                   {"NUMGUIA", "AWB-000123456"},
                                   {"CODTRANSP", "CA001"},
                                   {"NOMBREASEG", "Seguros del Aire"},
                                   {"NUMPOLIZA", "AV-1"}});
  if (via == "03") {
    append("CPMarit", key + Fields{{"PERMSCT", "TPTM01"},
                                   {"NUMPERMSCT", "MAR-0001"},
                                   {"TIPOEMBARC", "B01"},
                                   {"MATRICULA", "MAT-0012345"},
                                   {"NUMEROOMI", "IMO1234567"},
                                   {"ANIOEMBARC", "2015"},
                                   {"NACIONALID", "MEX"},
                                   {"UNIDARQBR", dec("1500.5")},
                                   {"TIPOCARGA", "CGS"},
                                   {"ESLORA", dec("120.5")},
                                   {"AGENTENAV", "Agencia Naviera del Golfo"},
                                   {"NUMAUTNAV", "ANC001/2022"}});
    append("CPConten",
           key + Fields{{"TIPOCONT", "CM001"}, {"MATRICULA", "ABCU1234567"}, {"NUMPRECINT", "P-00001"}});
  }
  if (via == "04") {
    append("CPFerro", key + Fields{{"TIPOSERV", "TS01"}, {"TIPOTRAF", "TT01"}});
    append("CPDerPas", key + Fields{{"TIPODERECH", "CDP001"}, {"KILOMETRAJ", 85}});
    append("CPCarro", key + Fields{{"CARRO", "00001"},
                                   {"TIPOCARRO", "TC01"},
                                   {"MATRICULA", "FXE123456"},
                                   {"GUIA", "G-77"},
                                   {"TONELADAS", dec("40.5")}});
    append("CPConten", key + Fields{{"CARRO", "00001"},
                                    {"TIPOCONT", "TC01"},
                                    {"PESOVACIO", dec("2.2")},
                                    {"PESONETO", dec("18.25")}});
  }
  if (via == "01")
    append("CPAutotr", key + Fields{{"PLACA", "ABC1234"},
                                    {"MODELO", "2020"},
                                    {"PESOBRUTO", 20},
                                    {"CONFVEHIC", "C2"},
                                    {"SCTPERMISO", "TPAF01"},
                                    {"SCTNUMPERM", "0123456789"},
                                    {"ASEGCIVIL", "Seguros del Centro"},
                                    {"POLIZCIVIL", "RC-1"},
                                    {"ASEGMEDAMB", "Seguros Verdes"},
                                    {"POLIZMEDAM", "MA-1"},
                                    {"REMOLQ1", "CTR001"},
                                    {"REMOLQ1PLA", "REM001"}});
  append("CPFigura", key + Fields{{"IDFIGURA", "01 - Operador"},
                                  {"RFC", "URE180429TM6"},
                                  {"NOMBRE", "Pedro Chofer"},
                                  {"LICENCIA", "LIC-0001"},
                                  {"CODPOSTAL", "42501"},
                                  {"ID_ESTADO", "HID"}});
}

void CfdiFolder::writeSatCatalogs() {
  // The ScopedEnv is kept in catalogCache, so XDG_CACHE_HOME points into the folder for the
  // fixture's whole life. Holding it also makes source() run the catalog check.
  catalogCache =
      std::make_unique<noravik::testing::ScopedEnv>("XDG_CACHE_HOME", (dir.path() / "cache").c_str());
  auto catalogs = noravik::testing::satSmallCatalogs();
  // Adds the regime, postal codes, product keys, currencies and tax-object keys that the customers
  // and default documents use to the small catalogs.
  catalogs["catRegimenFiscal.txt"].rows.push_back({"616", "Sin obligaciones fiscales", "Sí", "No"});
  catalogs["catCodigoPostal.txt"].rows.push_back({"42501", "HID", "048", "01"});
  catalogs["catCodigoPostal.txt"].rows.push_back({"86991", "TAB", "017", ""});
  catalogs["catClaveProdServicio.txt"] = {{"claveprodserv", "descrip"},
                                          {{"01010101", "No existe en el catálogo"},
                                           {"14111514", "Cuadernos"},
                                           {"84111506", "Servicios de facturación"}}};
  catalogs["catMoneda.txt"] = {{"clave", "descripcion", "decimales", "variacion"},
                               {{"MXN", "Peso Mexicano", "2", "0"},
                                {"USD", "Dolar americano", "2", "5"},
                                {"XXX", "Sin moneda", "0", "0"}}};
  catalogs["catObjetoImpuesto.txt"] = {{"clave", "descripcion"},
                                       {{"01", "No objeto de impuesto."}, {"02", "Sí objeto de impuesto."}}};
  noravik::testing::satWriteCatalogs(dir.path() / "catSAT", catalogs);
  // DIR_CATSAT is stored with a trailing slash.
  foundation::ZSETAPPDATA("DIR_CATSAT", (dir.path() / "catSAT").string() + "/");
}

CfdiDocumentSource CfdiFolder::source(const Documento& d) {
  CfdiDocumentSource s;
  s.cComprobante = d.tipo;
  s.cDoctoCFD = d.tipo == "E" ? "N" : d.tipo == "P" ? "P" : "F";
  s.cTipoDoctoImpuestos = d.tipo == "E" ? "N" : "F";
  // The seek key is the serie padded to 10 characters plus the folio padded to 6, e.g. "A
  // 000101". A missing header or CFDDocs row throws.
  const std::string key = pad(d.serie, 10) + pad(d.folio, 6);
  s.oDataSet = table(headerTable(d.tipo));
  s.oDataSet->OrdSetFocus("Folios");
  if (!s.oDataSet->Seek(Value(key))) throw std::runtime_error("no header " + key);
  s.oDBFCFDDocumentos = table("CFDDocs");
  s.oDBFCFDDocumentos->OrdSetFocus(cfdTag(d.tipo));
  if (!s.oDBFCFDDocumentos->Seek(Value(key))) throw std::runtime_error("no CFDDocs row " + key);
  // Only credit notes set cLlavePartidas; the other tables are opened but not positioned.
  s.oDBFPartidas = table(d.tipo == "E" ? "NCredPar" : "FactPar");
  if (d.tipo == "E") s.cLlavePartidas = key;
  s.oDBFImpPartDoctos = table("ImpParts");
  s.oDBFCajaReg = table("CajaPago");
  s.oDBFClientes = table("Clientes");
  s.oDBFAlmacenes = table("Almacens");
  s.oDBFMostrador = table("Mostrado");
  s.oDBFCFDPagos = table("CFDPagos");
  s.oDBFCFDPagoRelacionados = table("CFDPgRel");
  s.oDBFCFDPagoRelsImpuestos = table("CFDPRImp");
  s.oDBFCFDINE = table("CFDINE");
  s.oDBFCFDLeyendas = table("CFDLeynd");
  s.oDBFCFDRetLocales = table("CFDRtLoc");
  s.oDBFImpuestosxDoctos = table("ImpDoctos");
  s.oDBFAlumnos = table("Alumnos");
  s.oDBFCartaPorte = table("CPCarta");
  s.oDBFCartaPorteUbicaciones = table("CPUbica");
  s.oDBFCartaPorteMercancias = table("CPMercs");
  s.oDBFCartaPorteMercancia = table("CPMerc");
  s.oDBFCartaPorteMercDetalle = table("CPMerDet");
  s.oDBFCartaPorteMercCantTrans = table("CPCanTra");
  s.oDBFCartaPorteMercPedimentos = table("CPPedim");
  s.oDBFCartaPorteMercGuias = table("CPGuias");
  s.oDBFCartaPorteTransFederal = table("CPAutotr");
  s.oDBFCartaPorteTiposFiguras = table("CPFigura");
  s.oDBFCartaPorteTransAereo = table("CPAereo");
  s.oDBFCartaPorteTransMaritimo = table("CPMarit");
  s.oDBFCartaPorteTransFerroviario = table("CPFerro");
  s.oDBFCartaPorteDerechosDePaso = table("CPDerPas");
  s.oDBFCartaPorteCarros = table("CPCarro");
  s.oDBFCartaPorteContenedores = table("CPConten");
  s.oDBFCFDComercioExterior = table("CFDComEx");
  s.oDBFArtiComercioExterior = table("ArtComEx");
  // Only "4G" has a description; any other key gets empty text.
  s.descripcionEmbalaje = [](const std::string& key) {
    return key == "4G" ? std::string("Cajas de cartón") : std::string();
  };
  // The lambda captures this, so the source must not outlive the fixture. A lookup returns a copy
  // of the stored article.
  s.CodigoSeek = [this](const std::string& code) -> std::optional<ArticuloCfdi> {
    auto it = articulos.find(code);
    if (it == articulos.end()) return std::nullopt;
    return it->second;
  };
  // Catalogs are attached only after writeSatCatalogs has run, since that is the only place
  // catalogCache is created.
  if (catalogCache) s.catalogos = satCatalogCheck();
  s.NoCertificado = "30001000000400002434";
  s.dirTemp = dir.path() / "temp";
  return s;
}

}  // namespace noravik::cfdi_xml::testing
