#pragma once

namespace noravik::foundation {

// Where a company's electronic invoicing ([CFD] FacturaElectronica of "SAT.VQ") is switched on: said
// wherever its being off greys something out or leaves an invoice unstamped.
inline constexpr const char* kElectronicInvoicingOff =
    "La facturación electrónica (CFDi) está desactivada: las facturas no se timbran. Para activarla "
    "marque «Folios Electrónicos Digitales CFDi» en Herramientas del Sistema > Mantenimiento > "
    "Parámetros > General Ventas y pulse Aplicar.";

}  // namespace noravik::foundation
