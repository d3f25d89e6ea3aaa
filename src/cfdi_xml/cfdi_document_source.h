#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/dataset_dbf.h"

namespace noravik::cfdi_xml {

// What CodigoSeek answers for an article or concept code.
struct ArticuloCfdi {
  bool lExiste = false;
  std::string cCodigo{};
  std::string cDescrip{};
  std::string cCveProSer{};
  std::string cUniMedCve{};
  std::string cUniMedida{};
  std::string cObjImpSAT{};
  bool lKit = false;
};

// Answers whether `key` is a key of the SAT catalog `catalog` ("c_FormaPago", "c_UsoCFDI", ...).
// Catalogs the checker does not hold answer true: only a key known to be absent stops a build.
using CatalogCheck = std::function<bool(std::string_view catalog, std::string_view key)>;

// One stored document as the builders read it: the register's data sets positioned on (or able to
// seek) the document, the article look-up and the values the layers above supply. Data sets left
// empty are tables the document kind does not have; the builders leave out what they would feed.
struct CfdiDocumentSource {
  std::string cComprobante{};             // "I", "E", "P", "T" or "N"
  std::string cDoctoCFD{};                // "F", "N", "P" or "T": prefix of the Carta Porte keys
  std::string cTipoDoctoImpuestos = "F";  // prefix of the per-line tax rows
  std::string cTipoDocCaja = "f";         // TIPODOC of the document's cash-register rows

  std::shared_ptr<data::TDBFDataSet> oDataSet;           // header, on the document
  std::shared_ptr<data::TDBFDataSet> oDBFCFDDocumentos;  // CFDDocs
  std::shared_ptr<data::TDBFDataSet> oDBFPartidas;       // lines (FactPar, NCredPar)
  std::string cLlavePartidas{};  // key of the lines' "Folios" tag; empty: ALMACEN + SERIE + FOLIO
  std::shared_ptr<data::TDBFDataSet> oDBFImpPartDoctos;         // ImpParts
  std::shared_ptr<data::TDBFDataSet> oDBFCajaReg;               // CajaPago
  std::shared_ptr<data::TDBFDataSet> oDBFFacturaGlobal;         // global-invoice rows
  std::shared_ptr<data::TDBFDataSet> oDBFClientes;              // Clientes
  std::shared_ptr<data::TDBFDataSet> oDBFAlmacenes;             // Almacens
  std::shared_ptr<data::TDBFDataSet> oDBFMostrador;             // Mostrado
  std::shared_ptr<data::TDBFDataSet> oDBFCFDPagos;              // CFDPagos
  std::shared_ptr<data::TDBFDataSet> oDBFCFDPagoRelacionados;   // CFDPgRel
  std::shared_ptr<data::TDBFDataSet> oDBFCFDPagoRelsImpuestos;  // CFDPRImp
  std::shared_ptr<data::TDBFDataSet> oDBFCFDINE;                // CFDINE
  std::shared_ptr<data::TDBFDataSet> oDBFCFDLeyendas;           // CFDLeynd
  std::shared_ptr<data::TDBFDataSet> oDBFCFDRetLocales;         // CFDRtLoc
  std::shared_ptr<data::TDBFDataSet> oDBFImpuestosxDoctos;      // ImpDoctos
  std::shared_ptr<data::TDBFDataSet> oDBFAlumnos;               // Alumnos
  // Carta Porte, by kind + ALMACEN + SERIE + FOLIO (goods rows add PARTIDA)
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorte;                // CPCarta
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteUbicaciones;     // CPUbica
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteMercancias;      // CPMercs
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteMercancia;       // CPMerc
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteMercDetalle;     // CPMerDet
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteMercCantTrans;   // CPCanTra
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteMercPedimentos;  // CPPedim
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteMercGuias;       // CPGuias
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteTransFederal;    // CPAutotr
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteTiposFiguras;    // CPFigura
  // Air, sea and rail transport (one row each), rail rights of way, cars and the containers of a
  // ship (blank CARRO) or of a car (its CARRO).
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteTransAereo;        // CPAereo
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteTransMaritimo;     // CPMarit
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteTransFerroviario;  // CPFerro
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteDerechosDePaso;    // CPDerPas
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteCarros;            // CPCarro
  std::shared_ptr<data::TDBFDataSet> oDBFCartaPorteContenedores;      // CPConten
  std::shared_ptr<data::TDBFDataSet> oDBFCFDComercioExterior;         // CFDComEx
  std::shared_ptr<data::TDBFDataSet> oDBFArtiComercioExterior;        // ArtComEx
  // The description of a packaging key (SAT catalog of packaging types); none: not written.
  std::function<std::string(const std::string& key)> descripcionEmbalaje;

  std::function<std::optional<ArticuloCfdi>(const std::string& code)> CodigoSeek;
  CatalogCheck catalogos;

  std::string NoCertificado{};    // serial of the configured certificate
  bool lPagos = true;             // payment receipts enabled
  bool lCartaPorte = true;        // Carta Porte enabled
  std::filesystem::path dirTemp;  // where a failed build leaves its dump (default: DIR_TEMP)
};

}  // namespace noravik::cfdi_xml
