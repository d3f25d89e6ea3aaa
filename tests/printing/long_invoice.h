/*
 * Builds the text of a stamped CFDI 4.0 invoice with a chosen number of concepts, for print checks
 * and benchmarks that need a document of any length. Every concept is the same priced line with
 * one transfer and one retention, and differs only in its number. The header and tax totals are
 * not computed: the concept count is pasted as text in front of fixed digits. With 3 concepts,
 * SubTotal becomes "300.00", Total "306.00", the retained total "30.00" and the transferred total
 * "316.00". With 0 concepts the list is empty and SubTotal reads "000.00". The issuer, receiver,
 * local tax, INE complement and stamp are fixed text.
 */
#pragma once

// A stamped CFDI 4.0 invoice of any number of concepts, each with a transfer and a retention, with
// local taxes, INE and a stamp: the long document of the print checks and benchmarks.

#include <string>

namespace noravik::printing::testing {

// The number i appears only in NoIdentificacion and in the description, so concepts stay distinct
// while every amount repeats.
inline std::string stampedInvoiceXml(int concepts) {
  std::string lines;
  for (int i = 1; i <= concepts; ++i) {
    // Each concept ends with a newline, so the document has one line per concept between the
    // Conceptos tags.
    lines +=
        "<cfdi:Concepto ClaveProdServ=\"01010101\" NoIdentificacion=\"ART-" + std::to_string(i) +
        "\" Cantidad=\"1\" ClaveUnidad=\"H87\" Unidad=\"Pieza\" Descripcion=\"Artículo de prueba número " +
        std::to_string(i) +
        "\" ValorUnitario=\"100.00\" Importe=\"100.00\" ObjetoImp=\"02\"><cfdi:Impuestos><cfdi:Traslados>"
        "<cfdi:Traslado Base=\"100.00\" Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" "
        "Importe=\"16.00\"/></cfdi:Traslados><cfdi:Retenciones><cfdi:Retencion Base=\"100.00\" "
        "Impuesto=\"001\" TipoFactor=\"Tasa\" TasaOCuota=\"0.100000\" Importe=\"10.00\"/></cfdi:Retenciones>"
        "</cfdi:Impuestos></cfdi:Concepto>\n";
  }
  // The count as text, pasted as the leading digits of each total below.
  const std::string n = std::to_string(concepts);
  // The raw-string delimiter X( )X lets the XML keep its double quotes unescaped.
  return R"X(<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" xmlns:implocal="http://www.sat.gob.mx/implocal" xmlns:ine="http://www.sat.gob.mx/ine" Version="4.0" Serie="A" Folio="1024" Fecha="2024-03-01T10:00:00" Sello="U0VMTE9ERVBSVUVCQTEyMzQ1Njc4OTA=" FormaPago="03" NoCertificado="30001000000500003416" Certificado="QUJD" SubTotal=")X" +
         n + R"X(00.00" Moneda="MXN" Total=")X" + n +
         R"X(06.00" TipoDeComprobante="I" Exportacion="01" MetodoPago="PUE" LugarExpedicion="44100">
<cfdi:Emisor Rfc="EKU9003173C9" Nombre="ESCUELA KEMPER URGATE" RegimenFiscal="601"/>
<cfdi:Receptor Rfc="URE180429TM6" Nombre="UNIVERSIDAD ROBOTICA ESPAÑOLA" DomicilioFiscalReceptor="65000" RegimenFiscalReceptor="601" UsoCFDI="G03"/>
<cfdi:Conceptos>
)X" + lines +
         R"X(</cfdi:Conceptos>
<cfdi:Impuestos TotalImpuestosRetenidos=")X" +
         n + R"X(0.00" TotalImpuestosTrasladados=")X" + n + R"X(16.00">
<cfdi:Retenciones><cfdi:Retencion Impuesto="001" Importe=")X" +
         n + R"X(0.00"/></cfdi:Retenciones>
<cfdi:Traslados><cfdi:Traslado Base=")X" +
         n + R"X(00.00" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe=")X" + n +
         R"X(16.00"/></cfdi:Traslados>
</cfdi:Impuestos>
<cfdi:Complemento>
<implocal:ImpuestosLocales version="1.0" TotaldeRetenciones="0.00" TotaldeTraslados="10.00"><implocal:TrasladosLocales ImpLocTrasladado="ISH" TasadeTraslado="1.00" Importe="10.00"/></implocal:ImpuestosLocales>
<ine:INE Version="1.1" TipoProceso="Ordinario" TipoComite="Ejecutivo Estatal"><ine:Entidad ClaveEntidad="JAL" Ambito="Local"><ine:Contabilidad IdContabilidad="123456"/></ine:Entidad></ine:INE>
<tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" Version="1.1" UUID="5FB2822E-396D-4725-8521-CDC4BDD20CCF" FechaTimbrado="2024-03-01T10:01:02" RfcProvCertif="SPR190613I52" SelloCFD="U0VMTE9ERVBSVUVCQTEyMzQ1Njc4OTA=" NoCertificadoSAT="30001000000500003456" SelloSAT="U0VMTE9TQVQ="/>
</cfdi:Complemento>
</cfdi:Comprobante>
)X";
}

}  // namespace noravik::printing::testing
