#pragma once

#include "cfdi_services/ciclo_cfdi.h"

namespace noravik::cfdi_services {

// The desktop's boxes for the CFDI life cycle: MSGOPTIONS, the stop, information and yes/no boxes and
// the logged-in user's rights; `autoriza` is the shell's supervisor authorisation (MSGAUTHORIZE),
// which the registers pass in from above.
DialogosCfdi dialogosCfdi(std::function<bool(int right, const std::string& title)> autoriza);

class CadenaOriginal;

// The life cycle's context of a register: the SAT folder, stylesheets, provider and settings, the
// company's certificate and key (the password read again at each seal, never kept), the provider's
// connector, its calls behind the busy box, and the desktop's boxes.
void prepararContextoCfdi(ContextoCfdi& c, CadenaOriginal* cadenas,
                          std::function<bool(int right, const std::string& title)> autoriza);

// What the certificate of `c` allows a register: electronic invoicing off, or a certificate that can
// seal; the file is missing; it is not valid yet (its validity starts later: `aviso` gets the message
// saying from when); or it is not valid (an e.firma, expired, unreadable: `aviso` gets the message naming
// which).
enum class EstadoCertificado { Valido, SinArchivo, NoVigente, Invalido, SinFacturacion };
EstadoCertificado estadoCertificado(const ContextoCfdi& c, std::string* aviso = nullptr);

}  // namespace noravik::cfdi_services
