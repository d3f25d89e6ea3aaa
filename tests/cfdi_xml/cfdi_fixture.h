#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfdi_xml/cfdi_document_source.h"
#include "data/datasource_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "platform/xml/document.h"
#include "test_support.h"

namespace noravik::cfdi_xml::testing {

using Fields = std::vector<std::pair<std::string, core::Value>>;

core::Decimal dec(const char* text);

// An element's attribute names, and its children's local names, in document order.
std::vector<std::string> names(const xml::Element& e);
std::vector<std::string> childNames(const xml::Element& e);

// A tax of a line, as the tax engine stores it: base = quantity x price - discount, amount = base x
// rate at six places (or given).
struct Impuesto {
  char traslRet = 'T';
  std::string clave = "002";
  char factor = 'T';
  const char* tasa = "0.160000";
  const char* monto = nullptr;  // computed when not given
};

struct Linea {
  std::string codigo{};  // empty: the line's own SAT keys are used
  const char* cantidad = "1";
  const char* precio = "100";
  const char* descuento = "0";
  std::string cveProSer = "01010101";
  std::string uniMedCve = "H87";
  std::string uniMedida = "Pieza";
  std::string descrip = "Artículo de prueba";
  std::vector<Impuesto> impuestos = {Impuesto{}};
  // The rates the line keeps in its own fields (IVA in percent, the rest as fractions).
  const char* iva = "16";
  const char* iepsTasa = "0";
  const char* isrRet = "0";
  const char* ivaRet = "0";
  bool exento = false;
  std::string alumno{};
  std::string predial{};
};

struct Pago {
  std::string formaPago = "03";
  std::string moneda = "MXN";
  const char* tipoCambio = "1";
  const char* monto = "116";
  struct Documento {
    std::string uuid = "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C";
    std::string moneda = "MXN";
    const char* tipoCambio = "1";
    std::string metodo = "PPD";
    int parcialidad = 1;
    const char* saldoAnt = "116";
    const char* pagado = "116";
    std::vector<Impuesto> impuestos = {Impuesto{}};
    // The rates the line keeps in its own fields (IVA in percent, the rest as fractions).
    const char* iva = "16";
    const char* iepsTasa = "0";
    const char* isrRet = "0";
    const char* ivaRet = "0";
    bool exento = false;
    const char* base = "100";
  };
  std::vector<Documento> documentos = {Documento{}};
};

// One stored document as the invoice save writes it: header, CFDI row, cash rows, lines and their
// tax rows, and for receipts the payments.
struct Documento {
  std::string tipo = "I";  // I, E, P, T
  std::string serie = "A";
  std::string folio = "000101";
  std::string cliente = "00002";
  std::string condicion = "C";
  std::string fechaIso = "2021-06-05";
  std::string hora = "10:30:00";
  std::string moneda = "MXN";  // CFDDocs MONEDA (a combo text is fine)
  const char* tipoCambio = "1";
  std::string metodoPago{};  // CFDDocs METODOPAGO
  std::string usoCfdi = "G03: Gastos en general";
  std::string condiPago{};
  std::string relUuid{}, relTipo{};
  std::vector<std::pair<std::string, const char*>> caja = {{"01: Efectivo", nullptr}};
  std::vector<Linea> lineas = {Linea{}};
  std::vector<Pago> pagos{};
  const char* ish = "0";
  const char* ishTasa = "0";
  // Header amounts as stored; computed from the lines when not given.
  const char* subtotal = nullptr;
  const char* total = nullptr;
};

// A company folder made by the installer, with the company identity in the settings and a few
// customers. Tests write documents into it and build them.
class CfdiFolder {
 public:
  CfdiFolder();
  ~CfdiFolder();

  std::shared_ptr<data::TDBFDataSet> table(const std::string& name);
  void append(const std::string& table, const Fields& fields);
  void addCliente(const Fields& fields);
  void addArticulo(const ArticuloCfdi& art) { articulos[art.cCodigo] = art; }

  // Writes every row of the document and answers the stored total.
  core::Decimal write(const Documento& doc);
  // A road Carta Porte for a stored document: origin and destination, one goods row (hazardous or
  // not), a truck with its insurances and a driver, all with real SAT keys.
  // `via` "02", "03" or "04" writes the air, sea or rail transport in place of the truck.
  void writeCartaPorte(const Documento& doc, bool hazardous, const char* pesoBruto = "1500",
                       const std::string& idccp = "8E5c4a2b-1f3d-4c6e-9a7b-2d1e0f3a4b5c",
                       const std::string& via = "01");
  // Writes the SAT catalogs of the fixtures (every key they use, and no other) into the folder's
  // DIR_CATSAT; from then on the sources check their keys against them.
  void writeSatCatalogs();
  // The document source of a stored document, positioned on it.
  CfdiDocumentSource source(const Documento& doc);

  noravik::testing::TempDir dir;
  std::shared_ptr<data::TDataSource> data;
  std::map<std::string, ArticuloCfdi> articulos;
  std::map<std::string, std::shared_ptr<data::TDBFDataSet>> tables;
  std::unique_ptr<noravik::testing::ScopedEnv> catalogCache;
};

}  // namespace noravik::cfdi_xml::testing
