#pragma once

// The pieces of the check of the SAT's rules that its parts share (the voucher's own rules, the
// payments and the Carta Porte): catalogs, attributes, numbers within the SAT's limits, and the
// check itself. Only the check's own files include it.
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cfdi_xml/reglas_sat.h"
#include "data/catsat_readers.h"
#include "data/catsat_shipped.h"
#include "platform/core/decimal.h"
#include "platform/xml/document.h"

namespace noravik::cfdi_xml::detalle {

using core::Decimal;

bool esSi(const std::string& t);

// One catalog file of the SAT as the check reads it.
struct Catalogo {
  std::vector<std::string> columnas;                                // lower case
  std::unordered_map<std::string, std::vector<std::string>> filas;  // by the first column
  std::vector<std::vector<std::string>> todas;                      // in file order

  int columna(std::string_view nombre) const {
    for (size_t i = 0; i < columnas.size(); ++i)
      if (columnas[i] == nombre) return static_cast<int>(i);
    return -1;
  }
  bool tiene(const std::string& clave) const { return filas.contains(clave); }
  // Whether the column is there and the key's row says "Sí" in it; true without the column (a
  // catalog of another layout decides nothing).
  bool admite(const std::string& clave, std::string_view nombre) const {
    return columna(nombre) < 0 || esSi(valor(clave, nombre));
  }
  std::string valor(const std::vector<std::string>& fila, std::string_view nombre) const {
    const int i = columna(nombre);
    return i >= 0 && static_cast<size_t>(i) < fila.size() ? fila[static_cast<size_t>(i)] : std::string();
  }
  std::string valor(const std::string& clave, std::string_view nombre) const {
    const auto it = filas.find(clave);
    return it == filas.end() ? std::string() : valor(it->second, nombre);
  }
};

// The catalog of `file` in `folder`, read once and kept while the file stays as it was; null when
// there is no such file or it cannot be read.
std::shared_ptr<const Catalogo> catalogoSat(const std::filesystem::path& folder, const std::string& file);

// Attributes in no namespace, read straight from the tree; children by local name.
std::optional<std::string> attrOpt(const xml::Element& e, const char* nombre);
std::string attr(const xml::Element& e, const char* nombre);
std::vector<xml::Element> hijos(const xml::Element& e, std::string_view nombre);
xml::Element hijo(const xml::Element& e, std::string_view nombre);

// Numbers as the voucher writes them.
std::optional<Decimal> numero(const std::string& t);
Decimal numeroO0(const std::string& t);
int decimalesDe(const std::string& t);
Decimal unidad(int places);  // 1 in the last of `places` decimals
Decimal mitad(int places);   // half of that
std::string fijo(const Decimal& d, int places);

// A product outside the SAT's limits for it: from (a - half a unit of its last decimal) x (b - ...)
// truncated, to (a + ...) x (b + ...) rounded up, at the decimals the product is written with; `db`
// negative for a factor taken as exact (a rate). Nothing when the product is within.
struct Limites {
  Decimal inferior, superior;
};
std::optional<Limites> fueraDeLimites(const Decimal& producto, int dp, const Decimal& a, int da,
                                      const Decimal& b, int db);

bool digitos(const std::string& t, size_t n);
// The RFC's form: 3 (company) or 4 (person) letters, "&" or "Ñ", a date and 3 characters.
bool rfcBienFormado(std::string rfc);
// A UUID's form: 8-4-4-4-12 hexadecimal digits.
bool uuidBienFormado(const std::string& uuid);

// The key of a transferred tax: tax, factor and rate as a number.
std::string claveTraslado(const std::string& impuesto, const std::string& factor, const std::string& tasa);
// The field (and its text) with the most integer digits among `campos` of `e`.
std::pair<std::string, std::string> cifraMayor(const xml::Element& e,
                                               std::initializer_list<const char*> campos);
extern const char* const kCifraDesmedida;

// The check of one voucher.
class Revision {
 public:
  Revision(const xml::Element& comprobante, std::filesystem::path folder)
      : c_(comprobante), folder_(std::move(folder)) {}

  std::vector<FaltaSat> faltas;

  void revisa();

 private:
  // Each catalog is looked up once per check.
  const std::shared_ptr<const Catalogo>& cat(std::string_view file) {
    auto it = catalogos_.find(file);
    if (it == catalogos_.end()) it = catalogos_.emplace(file, catalogoSat(folder_, std::string(file))).first;
    return it->second;
  }

  void falta(std::string regla, std::string campo, std::string valor, std::string espera) {
    std::string mensaje = campo + " \"" + valor + "\": " + espera;
    faltas.push_back({std::move(regla), std::move(campo), std::move(valor), std::move(mensaje)});
  }

  // A key of a shipped catalog; true when the catalog is not there.
  bool enCatalogo(std::string_view file, const std::string& clave) {
    const auto& c = cat(file);
    return !c || c->tiene(clave);
  }
  // A key of a catalog too large to ship: its form when the file is not there.
  bool enCatalogoGrande(std::string_view file, const std::string& clave) {
    if (const auto& c = cat(file)) return c->tiene(clave);
    const std::string k = std::string(file) + '|' + clave;
    const auto it = formas_.find(k);
    if (it != formas_.end()) return it->second;
    return formas_[k] = data::satKeyWellFormed(file, clave);
  }
  void clave(const std::string& regla, const std::string& campo, const std::string& valor,
             std::string_view file, const std::string& nombre) {
    if (!enCatalogo(file, valor))
      falta(regla, campo, valor, "no es una clave del catálogo de " + nombre + " del SAT.");
  }
  // The decimals a currency admits (c_Moneda); 2 when the catalog does not say.
  int decimalesMoneda(const std::string& moneda);
  // A foreign currency's exchange rate: present and neither zero nor 1.
  void tipoDeCambio(const std::string& regla, const std::string& campo, const std::string& moneda,
                    const std::optional<std::string>& tipoCambio);
  // Whether a tax rate is in the SAT's catalog of rates for the tax, factor and use.
  bool tasaValida(const std::string& impuesto, const std::string& factor, const std::string& texto,
                  const Decimal& tasa, const char* uso);

  void comprobante();
  void receptor();
  void conceptos();
  void concepto(const xml::Element& k, const std::string& en,
                const std::shared_ptr<const Catalogo>& impuestos);
  // A transfer (T) or a payment receipt (P): no amounts of its own, SubTotal and Total 0.
  bool sinImportes() const { return tipo_ == "T" || tipo_ == "P"; }
  void impuestos();
  void complementos();
  void pagos();       // the payment complement 2.0
  void cartaPorte();  // the Carta Porte complement 3.1

  // The payment complement's steps (reglas_pagos.cpp).
  struct Suma;
  struct ImpuestoDR;
  struct TotalesPagos;
  struct PagoEnCurso;
  void monedaReal(const char* regla, const std::string& campo, const std::string& moneda, const char* cual);
  void pagoRecibido(const xml::Element& nodo, int n, TotalesPagos& totales);
  void cuentaDelPago(const PagoEnCurso& pago, const char* atributo, bool rfcPermitido, const char* patron,
                     const char* cual);
  void bancoDelPago(const PagoEnCurso& pago);
  void documentoPagado(PagoEnCurso& pago, const xml::Element& dr);
  void saldosDelDocumento(const xml::Element& dr, const std::string& enD, const std::string& monedaDR);
  void impuestosDelDocumento(PagoEnCurso& pago, const xml::Element& dr, const std::string& enD,
                             const Decimal& equivalencia);
  void cuadraConDocumentos(const PagoEnCurso& pago, const std::string& campo, const std::string& texto,
                           const ImpuestoDR& dr, const Decimal& esperado);
  void impuestosDelPago(const PagoEnCurso& pago, TotalesPagos& totales);
  const ImpuestoDR* deLosDocumentos(const std::map<std::string, ImpuestoDR>& sumas, const std::string& key,
                                    const std::string& enT, const std::string& impuesto, const char* espera);
  void trasladosDelPago(const PagoEnCurso& pago, const xml::Element& impuestosP, TotalesPagos& totales,
                        std::set<std::string>& vistos);
  void retencionesDelPago(const PagoEnCurso& pago, const xml::Element& impuestosP, TotalesPagos& totales,
                          std::set<std::string>& vistos);
  void totalesPagos(const xml::Element& nodo, const TotalesPagos& sumas);

  // The Carta Porte complement's steps (reglas_carta_porte.cpp).
  void ubicacionesCartaPorte(const xml::Element& cp, bool autotransporte, std::set<std::string>& idsOrigen,
                             std::set<std::string>& idsDestino);
  bool mercanciasCartaPorte(const xml::Element& mercancias, const std::set<std::string>& idsOrigen,
                            const std::set<std::string>& idsDestino);
  void cantidadesTransportadas(const xml::Element& m, const std::string& en, const xml::Element& mercancias,
                               const std::set<std::string>& idsOrigen,
                               const std::set<std::string>& idsDestino);
  void transporteCartaPorte(const xml::Element& cp, const xml::Element& mercancias, bool peligroso);

  const xml::Element c_;
  const std::filesystem::path folder_;
  std::map<std::string_view, std::shared_ptr<const Catalogo>> catalogos_;  // by the file's name
  std::map<std::string, bool, std::less<>> formas_;  // the form of keys of catalogs not there
  std::map<std::string, bool> tasasVistas_;          // the rates already looked up
  std::string tipo_, moneda_;
  std::vector<xml::Element> conceptos_;
  int decimalesMoneda_ = 2;
  // Tax amounts of the concepts, by Impuesto|TipoFactor|TasaOCuota (and by Impuesto for retentions).
  std::map<std::string, Decimal> trasladosConceptos_, retencionesConceptos_;
  std::map<std::string, Decimal> basesConceptos_;  // the transfers' bases, exempt ones too, by key
};

}  // namespace noravik::cfdi_xml::detalle
