#pragma once

namespace noravik::cfdi_services {

// Opens web page `n` of the SAT (1 "Certif&SAT" to 10 "Validar R.F.C. y Código &Postal") in the
// desktop's browser. For supervisors only, checked when the item runs; the address is the setting
// "Portales_SAT<n>" and must be https. False, with the reason shown, when nothing was opened.
bool SATPORTALES(int n);
// The same for the central bank's pages (1: the payment receipt, "Portales_SPEI1").
bool SPEIPORTALES(int n);

}  // namespace noravik::cfdi_services
