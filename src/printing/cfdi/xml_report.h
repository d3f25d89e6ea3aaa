#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/xml/document.h"
#include "printing/forms/print_forms.h"

namespace noravik::cfdi_services {
class CadenaOriginal;
}

namespace noravik::printing {

// The description of a key of a SAT catalog ("catFormaPago", "03"), empty when unknown.
using CatalogLookup = std::function<std::string(const std::string& catalog, const std::string& key)>;
// The SAT catalogs of the settings' catalog folder, each answer remembered.
CatalogLookup satCatalogLookup();

// The SAT stylesheets of the settings' XSLT folder, compiled once for the run.
cfdi_services::CadenaOriginal& settingsStylesheets();
// Held around every transform of the readers: a stylesheet is compiled at its first use.
std::mutex& stylesheetLock();

// The namespaces of the documents read (elements are matched by namespace and local name, whatever
// prefix a file gives them).
namespace cfdi_ns {
inline constexpr const char* kCfdi40 = "http://www.sat.gob.mx/cfd/4";
inline constexpr const char* kCfdi33 = "http://www.sat.gob.mx/cfd/3";
inline constexpr const char* kTfd = "http://www.sat.gob.mx/TimbreFiscalDigital";
inline constexpr const char* kPagos10 = "http://www.sat.gob.mx/Pagos";
inline constexpr const char* kPagos20 = "http://www.sat.gob.mx/Pagos20";
inline constexpr const char* kIne = "http://www.sat.gob.mx/ine";
inline constexpr const char* kImpLocal = "http://www.sat.gob.mx/implocal";
inline constexpr const char* kLeyendas = "http://www.sat.gob.mx/leyendasFiscales";
}  // namespace cfdi_ns

// Element look-ups by namespace and local name. `cfdi` matches the voucher namespaces of 4.0 and 3.x.
bool isElement(const xml::Element& e, std::string_view ns, std::string_view local);
xml::Element firstElement(const xml::Element& under, std::string_view ns, std::string_view local);
std::vector<xml::Element> allElements(const xml::Element& under, std::string_view ns, std::string_view local);
xml::Element childElement(const xml::Element& parent, std::string_view ns, std::string_view local);
std::vector<xml::Element> childElements(const xml::Element& parent, std::string_view ns,
                                        std::string_view local);
inline constexpr std::string_view kAnyCfdi = "cfdi";

// The reader of a stamped CFDI 3.3 (and the parts 4.0 shares with it): parses the file or text.
class XMLReport33 {
 public:
  XMLReport33() = default;
  virtual ~XMLReport33() = default;

  // The reader of `cXML` (a file name containing ".XML", any case, or the XML text) for `printObject`.
  void New(const std::string& xmlFileOrText, FormatoDoctos& printObject);
  // Reads the file when the text names one that exists, parses, and sets the version and type.
  void SetXML(const std::string& xmlFileOrText);
  std::string GetVersion() const;
  std::string GetType() const;
  std::string GetTypeDoc() const;
  // Drops the parsed document.
  void End();
  bool parsed() const { return oXMLDoc.has_value(); }

  FormatoDoctos* oDocFormat = nullptr;
  std::optional<xml::Document> oXMLDoc;
  std::string cXML;
  std::string cXmlText;
  std::string cVersionXML;
  std::string cTipoComprobante;
  std::string cTComprobante;

  // Catalog descriptions; the settings' SAT catalogs unless a caller sets its own.
  CatalogLookup lookup;
  // The SAT stylesheets the cadena original is made with; the settings' folder when none is set.
  cfdi_services::CadenaOriginal* cadenas = nullptr;

 protected:
  xml::Element comprobante() const;
  // The voucher's cfdi:Complemento, where the stamp and every complement stand.
  xml::Element complemento() const;
  std::string keyDescription(const std::string& catalog, const std::string& key);
  std::string description(const std::string& catalog, const std::string& key);
};

// CFDI 4.0 and 3.3 with their complements: Pagos 1.0 and 2.0, INE, local taxes, Carta Porte.
class XMLReport40 : public XMLReport33 {
 public:
  // Fills the print object from the document.
  virtual void LeeCFD(FormatoDoctos& printObject);
  void LeeCFD() { LeeCFD(*oDocFormat); }

 protected:
  void AddendasCheck();
  void Comprobante();
  void CFDiRelacionados();
  void InformacionGlobal();
  void Emisor();
  void Receptor();
  void Conceptos();
  void ComplementoCartaPorte();
  void CartaPorteInternacional(core::Object& h, const xml::Element& cp, const std::string& ns);
  void CartaPorteUbicaciones(core::Object& h, const xml::Element& cp, const std::string& ns, std::string& qr);
  void CartaPorteMercancias(core::Object& h, const xml::Element& m, const std::string& ns);
  void CartaPorteAutotransporte(core::Object& h, const xml::Element& a, const std::string& ns);
  void CartaPorteFiguras(core::Object& h, const xml::Element& figs, const std::string& ns);
  void ComplementoPagos();
  void ComplementoINE11();
  void ComplementoImpuestosLocales();
  void ComplementoLeyendas();
  void Timbrado11();
  void ComprobanteImpuestos();
  void Impuestos40(const xml::Element& node, int grid, std::string_view ns, const std::string& suffix,
                   bool lineKeys);
  std::string taxName(const std::string& code);

  FormatoDoctos& form() { return *oDocFormat; }
  core::Object& rec(std::string_view name) { return oDocFormat->record(name); }

  // The parts of the verification expression, gathered while reading.
  std::string qrUuid_, qrIssuer_, qrReceiver_, qrTotal_, qrSeal_;
};

// The reader the document prints use: the 4.0 reader behind the wait box "XML Reporteador".
class XMLReport : public XMLReport40 {
 public:
  using XMLReport40::LeeCFD;
  void LeeCFD(FormatoDoctos& printObject) override;
  // Shown while the reading runs (the program installs the wait box).
  static void setWaitHook(
      std::function<std::function<void()>(const std::string& title, const std::string& text)> hook);
};

// The line a voucher tax prints on among the totals (a row of grid 8 or 9): the tax, its rate or quota
// and its base.
std::string voucherTaxLabel(const core::Object& tax);

// A quota (a tax of factor "Cuota") as what it is, an amount per unit: "$0.35 por unidad".
std::string quotaPerUnit(const core::Decimal& quota);

// The Carta Porte of a stamped voucher (3.1, 3.0 or 2.0) into the print object: what the document
// print reads after the voucher itself when the Carta Porte module is active.
void XMLREPCOMPLEMENTOCARTAPORTE(FormatoDoctos& printObject, const xml::Document& doc);

}  // namespace noravik::printing
