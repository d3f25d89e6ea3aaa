/*
 * Describes the print records as member lists and builds them into objects. Each RecordLayout
 * pairs a record name with a space-separated text of member names, each optionally followed by
 * "=initial". makeRecord parses that text into an object whose members start from initialValue.
 * createRecords sets one such object per layout on a target object. documentRecords and cutRecords
 * expose the two tables: the full set for sales documents, and the two records of the cash cut.
 */
#include "printing/forms/print_records.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "foundation/settings/appdata.h"
#include "platform/core/date.h"

namespace noravik::printing {
namespace {

using core::Value;

// clang-format off
constexpr std::array kDocumentRecords = {
  RecordLayout{"oVars", "cVariables"},
  RecordLayout{"oCuentasBanco", "cClaBe cCuenta cSucursal cLogo"},
  RecordLayout{"oAddendas", "cTipo"},
  RecordLayout{"oAlmacen", "cClave cNombre cTelefonos cDireccion cCalle cColonia cCiudadEdo cReferencia cLocalidad "
                         "cNumExterior cNumInterior cCiudad cEstado cPais cCodPostal cTelefonos"},
  RecordLayout{"oEmisor", "cClave cNombre cCalle cColonia cNumExterior cNumInterior cDireccion cCiudadEdo cLocalidad "
                        "cCiudad cEstado cPais cReferencia ceCorreo cRFC cCodPostal cRepresentante nDiasCredito "
                        "cRegistroPatronal cRegimenFiscal cTelefonos"},
  RecordLayout{"oVendedor", "cClave cNombre cColonia cDireccion cCiudadEdo"},
  RecordLayout{"oCliente", "cClave cNombre cCalle cColonia cNumExterior cNumInterior cDireccion cCiudadEdo cLocalidad "
                         "cCiudad cEstado cPais cReferencia ceCorreo cRFC cCodPostal cRepresentante nDiasCredito "
                         "cTelefonos cUsoCFDI cDomicilioFiscal cRegimenFiscal cResidenciaFiscal cNumRegIdTrib"},
  RecordLayout{"oClientePuntos", "cClave cNombre nSaldo lPuntos nPuntosxCompra"},
  RecordLayout{"oProductos", "nTotalGravado nTotalTasaCero nTotalExento nTotalIEPS"},
  RecordLayout{"oProveedor", "cClave cNombre cColonia cDireccion cCiudadEdo cRFC cCodPostal cRepresentante ceCorreo1 "
                           "ceCorreo2 nDiasCredito"},
  RecordLayout{"oDocumento",
             "cIdImpresion cReimpresion cCFDDocto cTipoDocumento cEstatus cGlobalPeriodo cGlobalMeses cGlobalAnno "
             "mEncabezado lSucursal=SUCURSAL_Datos cAlmacen cSerie cFolio cFolioInterno cFolioMovto cReferencia "
             "cDocto cProviene cProvSerie cProvFolio cProvFecha mmProviene cCondicion dFecha=today "
             "dFechaVence=today nDiasCredito lCredito cFechaHora cHora=now cCaja cCajero cNombreCaja cUsuario "
             "cAlmOrigen cAlmDestino cConcepto cBeneficiario cVendedor cNombreVendedor cDocumento nNumeroEntrega "
             "cNumeroEntrega cTipoNota cOtroDoctoTipo cOtroDoctoFolio mComentario nArticulos cConcepDescrip "
             "cDocumento nMonto nRecibido nCambio nMontoAhorro aCortes lDesglosaImpuestos nTasaDescuento1 "
             "nTasaDescuento2 nTasaDescuento3 nTasaDescuento4 cTasasDescuentos nImporteDescuento1 "
             "nImporteDescuento2 nImporteDescuento3 nImporteDescuento4 nDescuentos cMotivoDescuentos nSubtotal "
             "nSubtNeto nIEPS_Gas nTasaIEPS_Gas nPorcientoIVA nTasaIVA nIVA nIEPS_Importe nIEPS_Tasa "
             "nIEPS_Porcentaje nPorcientoISH nTasaISH nISH nPorcientoISR nTasaISR nISR nPorcientoISR_Ret "
             "nTasaISR_Ret nISR_Ret nPorcientoIVA_Ret nTasaIVA_Ret nIVA_Ret nPropina nCNIC nCNICTasa "
             "nCNICPorcentaje nCongreso nCongresoTasa nCongresoPorcentaje nTotal nFlete nComision nSaldo "
             "mComentario lComenta cMoneda nTipoCambio cCuentaPredial nTipoPago=1 cNumCheque cBanco cCuenta "
             "cReferencia cExportacion lFacturaLinea cQRFactura"},
  RecordLayout{"oPago",
             "cVersion cFechaHora dFecha=today nTotalPago cFormaPago cMoneda nTipoCambio cNumOperacion "
             "lCuentaOrdenante cRFCCtaOrd cBancoExtOrd cCuentaOrd cTipoCadenaPago lCuentaBeneficiario "
             "cRFCEmiBenef cCtaBenef cCertPago cSelloPago cCadPago nImpuestosP cCondicion nMontoTotalPagos "
             "nTotalTrasladosBaseIVA16 nTotalTrasladosImpuestoIVA16 nTotalRetencionesIVA nTotalRetencionesISR "
             "nTotalRetencionesIEPS nTotalTrasladosBaseIVA8 nTotalTrasladosImpuestoIVA8 nTotalTrasladosBaseIVA0 "
             "nTotalTrasladosImpuestoIVA0 nTotalTrasladosBaseIVAExento"},
  RecordLayout{"oPagosRel", "cFolioFiscal cAlmacen cSerie cFolio cMoneda nTipoCambio nParcialidad nSaldoAnterior "
                          "nPago nSaldo cMetodoPago cObjetoImp cEquivalencia nImpuestosDR"},
  RecordLayout{"oXML",
             "cVersion cTipoComprobante cTComprobante cUsoCFDi cCondicionesdeVenta lGlobal cPeriodo cMes cAnno "
             "cAprobacionFecha cAprobacionHora cAprobacionAnio cAprobacionNum dAprobacionFecha cSelloDigital "
             "cCadenaOriginal cNoCertificado cRFCProvCertificado cNombreProvCertificado cFolioFiscal "
             "cFolioFiscalRelacionado cFolioFiscalTipoRelacion cRelacionados cLeyendas cCertificadoSAT cSellodigitalSAT cTimbradoFecha "
             "cEmisionFecha cCBB cCBBArchivo cCBBInfo=cfdiQR cFormadePago cMetododePago cEmisorRegimenFiscal "
             "cLugardeExpedicion cCuentadePago cMoneda cExportacion "
             "cRetLocal1_Nombre nRetLocal1_Monto nRetLocal1_Tasa nRetLocal1_Porcentaje "
             "cRetLocal2_Nombre nRetLocal2_Monto nRetLocal2_Tasa nRetLocal2_Porcentaje "
             "cRetLocal3_Nombre nRetLocal3_Monto nRetLocal3_Tasa nRetLocal3_Porcentaje "
             "cRetLocal4_Nombre nRetLocal4_Monto nRetLocal4_Tasa nRetLocal4_Porcentaje "
             "cRetLocal5_Nombre nRetLocal5_Monto nRetLocal5_Tasa nRetLocal5_Porcentaje "
             "lRetencionLocal lTrasladoLocal lRetencionFederal lTrasladoFederal nTotalRetencionesLocales "
             "nTotalTrasladosLocales"},
  RecordLayout{"oDocumentoCarta", "mCarta mComentario"},
  RecordLayout{"oAcuse", "cFolioFiscal cRFCEmisor cSelloSAT cStatusCFDI cFechaCancelacion"},
  RecordLayout{"oINE", "lComplemento cTipoProceso cIdContabNal cTipoComite cClaveEntidad cIdContabilidad cAmbito"},
  RecordLayout{"oImpuestos", "cImpuesto cTipoFactor nBase nTasaOCuota nImporte"},
  RecordLayout{"oImpuestosFederales", "cVersion nTotaldeRetenciones nTotaldeTraslados"},
  RecordLayout{"oImpuestosLocales", "cVersion nTotaldeRetenciones nTotaldeTraslados"},
  RecordLayout{"oImpuestosTotales", "nTotaldeRetenciones nTotaldeTraslados"},
  RecordLayout{"oPartida",
             "nPartida cCodigoProveedor cCodigo cCodigoSinonimo cClaveProdServicio cUniMedida cClaveUniMedida "
             "cDescrip nCantidad nEmpaque nCantidadEmpaque cUniMedEmpaque nIVA cPartImpIVA nIVATasa nPorcientoIVA "
             "nIVA cPartImpIVARet nIVARetTasa nPorcientoIVARet nIVARet cPartImpISR nISRTasa nPorcientoISR nISR "
             "cPartImpISRRet nISRRetTasa nPorcientoISRRet nISRRet cPartImpIEPS nIEPSTasa nPorcientoIEPS nIEPS "
             "lDescuento nDescuentoTasa nDescuentoImporte nPrecio nPrecioNeto nImporte mComentario lComentario "
             "cUbicacion nPrecio nCosto nExistBodega nExistencia cLinea cCategoria cClasifica cImagen "
             "cTipoImpuesto cDistribxTienda nImpuestos lOferta cOfetaDescrip"},
  RecordLayout{"oCartaPorte",
             "lComplemento lOperadores lArrendadores lPropietarios lNotificados cVersion cQRInfo=cartaPorteQR "
             "cIdCCP cFechaHoraSalida cRegistroISTMO cIdPoloOrigen cUbicacionPoloOrigen cIdPoloDestino "
             "cUbicacionPoloDestino cTranspInternacional cPaisOrigenDestino nTotalDistRecorrida "
             "cEntradaSalidaMerc cViaEntradaSalida cVia cInternacional"},
  RecordLayout{"oCtaPorteUbicaciones",
             "cTipoUbicacion cIdUbicacion cTipoEstacion cRFC cNombre cFechaHora cFechaHoraSalida "
             "cFechaHoraLlegada nDistanciaRecorrida cCalle cColonia cCodigoPostal cNoInterior cNoExterior "
             "cLocalidad cReferencia cPais cEstado cMunicipio"},
  RecordLayout{"oCtaPteOperador", "cRFC cNombre cNumLicencia cCalle cColonia cCodigoPostal cNoInterior cNoExterior "
                                "cLocalidad cReferencia cPais cEstado cMunicipio"},
  RecordLayout{"oCtaPteArrendatario", "cRFC cNombre cCalle cColonia cCodigoPostal cNoInterior cNoExterior "
                                    "cLocalidad cReferencia cPais cEstado cMunicipio"},
  RecordLayout{"oCtaPtePropietario", "cRFC cNombre cCalle cColonia cCodigoPostal cNoInterior cNoExterior "
                                   "cLocalidad cReferencia cPais cEstado cMunicipio"},
  RecordLayout{"oCtaPteNotificado", "cRFC cNombre cCalle cColonia cCodigoPostal cNoInterior cNoExterior "
                                  "cLocalidad cReferencia cPais cEstado cMunicipio"},
  RecordLayout{"oCtaPteVehiculo", "cChofer cPlacas nValor nKM nBultos cNumViaje cNumTabulador"},
  RecordLayout{"oCtaPteOrigen", "FechaHoraSalida cCalle cColonia cCodigoPostal cNoInterior cNoExterior cLocalidad "
                              "cReferencia cPais cEstado cMunicipio"},
  RecordLayout{"oCtaPteDestino", "cFechaHoraProgLlegada cRFCDestinatario cNombreDestinatario cCalle cColonia "
                               "cCodigoPostal cNoInterior cNoExterior cLocalidad cReferencia cPais cEstado "
                               "cMunicipio"},
  RecordLayout{"oCtaPteMercancias", "cUnidadPeso nPesoNetoTotal nPesoBrutoTotal nNumTotalMercancias"},
  RecordLayout{"oCtaPteOperadores", "cLicencia cRFC cCodigoPostal"},
  // Besides each field, the permit, the vehicle, the insurers and the trailers as one printed line each.
  RecordLayout{"oCtaPteTranspFederal",
               "cPermSCT cDescripcion cNumPermisoSCT cNombreAseg cNumPolizaSeguro cPermiso cRemolques"},
  RecordLayout{"oCtaPteidVehicular", "cAnioModeloVM cConfigVehicular cDescripcion cPlacaVM nPesoBruto cVehiculo"},
  RecordLayout{"oCtaPteidVehicSeguros", "cNombreAsegCivil cNumPolizaCivil cNombreAsegMAmbiente cNumPolizaMAmbiente "
                                      "cNombreAsegCarga cNumPolizaCarga cSeguros"},
  RecordLayout{"oCtaPteidVRemolque", "cSubTipoRem cDescripcion cPlaca"},
  RecordLayout{"oFigTransporte", "cCveTransporte cDescripcion"},
};

// The cut's oDocumento has its own, shorter layout. Like the document's oDocumento, it starts
// dFecha at the working date and cHora at the current time.
constexpr std::array kCutRecords = {
  RecordLayout{"oDocumento", "cFolio cFolioInicial cFolioFinal dFecha=today cHora=now cCaja cNombreCaja cVendedor "
                           "cNombreVendedor mComentario nSubtotal nIVA nTotal cConversion"},
  RecordLayout{"oTotales", "nContadoSubtotal nContadoIVA nContadoTotal nCanceladoSubtotal nCanceladoIVA "
                         "nCanceladoTotal nCreditoSubtotal nCreditoIVA nCreditoTotal nCostoVendido "
                         "nPrecioVendido nUtilidadPerdida"},
};
// clang-format on

core::Date workingDate() {
  // Uses the working date from the settings when it holds a date. A missing or non-date value
  // falls back to the calendar day, so every "today" member follows the working date.
  const Value d = foundation::APPDATA().get("dFechadeTrabajo", Value());
  return d.isDate() ? d.asDate() : core::Date::today();
}

Value initialValue(std::string_view name, std::string_view initial) {
  // The text after "=" is first matched against the keywords today, now, SUCURSAL_Datos, cfdiQR
  // and cartaPorteQR. Only other texts reach the numeric parse below.
  if (initial == "today") return Value(workingDate());
  // The member holds the current time as text, not as a time value.
  if (initial == "now") return Value(core::Clock::current().now().timeText());
  // The member takes the setting of the same name as a logical, false when unset.
  if (initial == "SUCURSAL_Datos") return Value(foundation::appdataGet<bool>("SUCURSAL_Datos", false));
  // The member holds the verification URL followed by a trailing "?".
  if (initial == "cfdiQR") return Value(std::string(kCfdiVerificationUrl) + "?");
  if (initial == "cartaPorteQR") return Value(std::string(kCartaPorteVerificationUrl) + "?");
  // Any other initial is read as a decimal, so "nTipoPago=1" gives 1. Text that does not parse
  // gives a default Decimal rather than failing.
  if (!initial.empty()) return Value(core::Decimal::parse(initial).value_or(core::Decimal()));
  // The first letter sets the type only when the second letter is uppercase. "nTotal" starts at 0,
  // but "ceCorreo" and "FechaHoraSalida" have a lowercase second letter and start as empty text.
  // One-letter names are also text.
  const bool typed = name.size() > 1 && std::isupper(static_cast<unsigned char>(name[1]));
  switch (typed ? name[0] : 'c') {
    case 'n':
      return Value(0);
    case 'l':
      return Value(false);
    case 'd':
      return Value(core::Date::empty());
    case 'a':
      // aCortes, for example, starts as an empty array.
      return Value::array();
    default:
      // Names with prefix c, m or any other letter start as empty text; mComentario is one of
      // them.
      return Value(std::string());
  }
}

}  // namespace

// The tables are static, so the spans stay valid for the whole run of the program.
std::span<const RecordLayout> documentRecords() {
  return kDocumentRecords;
}
std::span<const RecordLayout> cutRecords() {
  return kCutRecords;
}

// Reads the layout text one item at a time, dropping each consumed part from the front of the
// view.
Value makeRecord(const RecordLayout& layout) {
  // A new object is built on every call, so each createRecords call produces new records.
  Value record = Value::object();
  std::string_view rest = layout.members;
  while (!rest.empty()) {
    // Blanks before an item are skipped. A tail made only of blanks ends the loop here.
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // find returns npos when no blank follows; min clamps it to the size, so the last item is
    // taken whole.
    const size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view item = rest.substr(0, end);
    rest.remove_prefix(end);
    // The item is split at the first "=", so "dFecha=today" gives name dFecha and initial today.
    // Without "=", substr(0, npos) keeps the whole item as the name and the initial is empty.
    const size_t eq = item.find('=');
    const std::string_view name = item.substr(0, eq);
    const std::string_view initial = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    // The first occurrence of a name wins. oDocumento lists cDocumento, mComentario and
    // cReferencia twice, oPartida lists nIVA and nPrecio twice, and oAlmacen lists cTelefonos
    // twice. Each still gets a single member with the initial of its first listing.
    if (!record.asObject().has(name)) record.asObject().set(name, initialValue(name, initial));
  }
  return record;
}

void createRecords(core::Object& target, std::span<const RecordLayout> records) {
  // Each layout replaces any member of the same name already on target. FormatoDoctos adds its
  // empty declared records only after this call.
  for (const RecordLayout& layout : records) target.set(layout.record, makeRecord(layout));
}

}  // namespace noravik::printing
