#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cfdi_xml/cfdi_document_source.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/error.h"
#include "platform/xml/document.h"

// Pieces every builder of this folder shares: reading rows, number texts, catalog keys and the
// error that stops a build.
namespace noravik::cfdi_xml {

inline constexpr const char* kNsXsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kSatSite = "http://www.sat.gob.mx/";
inline constexpr const char* kSchemaSite = "http://www.sat.gob.mx/sitio_internet/cfd/";
// A namespace of the vouchers, below the SAT's site, and the place of its schema below the schema site.
struct Schema {
  const char* name;
  const char* path;

  std::string ns() const { return std::string(kSatSite) + name; }
};
inline constexpr Schema kCfdi40{"cfd/4", "4/cfdv40.xsd"};
inline constexpr Schema kCfdi33{"cfd/3", "3/cfdv33.xsd"};
inline constexpr Schema kPago10{"Pagos", "Pagos/Pagos10.xsd"};
inline constexpr Schema kPago20{"Pagos20", "Pagos/Pagos20.xsd"};
inline constexpr Schema kIne{"ine", "ine/ine11.xsd"};
inline constexpr Schema kLeyendas{"leyendasFiscales", "leyendasFiscales/leyendasFisc.xsd"};
inline constexpr Schema kIedu{"iedu", "iedu/iedu.xsd"};
inline constexpr Schema kImpLocal{"implocal", "implocal/implocal.xsd"};
inline constexpr Schema kCartaPorte31{"CartaPorte31", "CartaPorte/CartaPorte31.xsd"};
inline constexpr Schema kCartaPorte20{"CartaPorte20", "CartaPorte/CartaPorte20.xsd"};
inline constexpr Schema kCce11{"ComercioExterior11", "ComercioExterior11/ComercioExterior11.xsd"};

// The namespace and its schema's address as a schemaLocation lists them: "ns address".
std::string schemaPair(const Schema& schema);
// Appends " " and the pair of `schema` to a voucher's schemaLocation.
void addSchema(std::string& schemaLocation, const Schema& schema);

// Error numbers of a build (nErrorXML).
inline constexpr int kErrorConceptos = 1;
inline constexpr int kErrorTotales = 2;
inline constexpr int kErrorSubtotales = 3;
inline constexpr int kErrorDatos = 100;

// Stops a build with its number and text; MAKECFD40 turns it into nErrorXML/cErrorXML.
class BuildStop : public core::Error {
 public:
  BuildStop(int number, const std::string& text) : core::Error(text), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// ---- fields (a missing data set or field reads as empty, zero or false) ----
// A file that reads rows takes the readers all at once: `using namespace cfdi_xml::fields;`.
inline namespace fields {
bool hasField(const data::TDBFDataSet* ds, std::string_view name);
std::string fieldRaw(const data::TDBFDataSet* ds, std::string_view name);
std::string fieldTrim(const data::TDBFDataSet* ds, std::string_view name);
core::Decimal fieldNumber(const data::TDBFDataSet* ds, std::string_view name);
core::Date fieldDate(const data::TDBFDataSet* ds, std::string_view name);
bool fieldLogical(const data::TDBFDataSet* ds, std::string_view name);
}  // namespace fields

// Runs `row` on each row of `tag` whose key is `key` (as the tag builds it from the padded fields).
// The data set's order, scope and position are restored afterwards. A data set without the tag has
// no rows for it.
void forEachKey(data::TDBFDataSet* ds, std::string_view tag, const std::string& key,
                const std::function<void()>& row);
size_t countKey(data::TDBFDataSet* ds, std::string_view tag, const std::string& key);
// Positions the data set on the first row of `tag` with `key` (order left on the tag; put back when
// the build that asked ends, see PlaceKeeper).
bool seekKey(data::TDBFDataSet* ds, std::string_view tag, const std::string& key);

// Puts back, when it ends, the order, scope and row of every data set the build moved and left moved
// (seekKey, keepPlace): the data sets belong to the register that asked for the voucher. Only those
// are saved and restored, since each save and restore reads the table's header again. One keeper a
// build, on the building thread; `header` (the register's own document) is never moved back.
class PlaceKeeper {
 public:
  explicit PlaceKeeper(const data::TDBFDataSet* header);
  ~PlaceKeeper();
  PlaceKeeper(const PlaceKeeper&) = delete;
  PlaceKeeper& operator=(const PlaceKeeper&) = delete;

  void keep(data::TDBFDataSet* ds);

 private:
  const data::TDBFDataSet* header_;
  std::vector<data::TDBFDataSet*> saved_;
  PlaceKeeper* outer_;
};
// Remembers where `ds` stands, the first time a build moves it, so that the build's end puts it back.
// Outside a build it does nothing.
void keepPlace(data::TDBFDataSet* ds);

// ---- settings ----
// A setting's text, trimmed; empty when missing.
std::string setting(std::string_view name);
// A switch setting: true, "Si", "S", "T", "1"...; `fallback` when missing or empty.
bool settingOn(std::string_view name, bool fallback);

// ---- number texts ----
// 6 decimals with trailing zeros (and a bare point) removed: 2.5, 100.
std::string num6s(const core::Decimal& v);
// 6 decimals kept: 100.000000.
std::string num6(const core::Decimal& v);
// 2 decimals kept: 160.00.
std::string num2(const core::Decimal& v);
// 2 decimals, stripped: 1000.
std::string num2s(const core::Decimal& v);

// ---- catalog keys ----
// The key of a stored catalog text: "01: Efectivo" -> "01", "JAL-Jalisco" -> "JAL", "G03" -> "G03".
std::string catalogKey(std::string_view stored);
// The key of `stored`, checked against the catalog when the source has a checker; an unknown key
// stops the build naming the attribute. Empty stays empty.
std::string checkedKey(const CfdiDocumentSource& doc, std::string_view catalog, std::string_view stored,
                       std::string_view attribute);

// The currency key of a stored currency text ("MXN" when empty), checked against c_Moneda.
std::string currencyKey(const CfdiDocumentSource& doc, std::string_view stored, std::string_view attribute);
// Pesos per unit of a currency: 1 for pesos and for an unset rate.
core::Decimal pesosPerUnit(const std::string& moneda, const core::Decimal& rate);

// The factor word of a stored factor letter: "T" Tasa, "C" Cuota, "E" Exento.
std::string factorWord(std::string_view letter);

// An ordered tax summary: entries keep the order in which their keys first came.
struct TaxEntry {
  std::string impuesto;
  std::string factor;  // factor word
  core::Decimal rate;
  core::Decimal base;
  core::Decimal amount;
  char kind = 'T';  // 'T' transferred, 'R' withheld
};
class TaxMap {
 public:
  TaxEntry& add(const std::string& key, const TaxEntry& entry);
  bool empty() const { return entries_.empty(); }
  const std::vector<TaxEntry>& entries() const { return entries_; }

 private:
  std::vector<TaxEntry> entries_;
  std::map<std::string, size_t> index_;
};

// Base, Impuesto, TipoFactor and, unless exempt, TasaOCuota and Importe of a transferred tax with
// two-decimal amounts, each name ending in `suffix` ("DR", "P") as the payment complement spells them.
void setTrasladoAttributes(xml::Element e, const TaxEntry& t, std::string_view suffix = {});

}  // namespace noravik::cfdi_xml
