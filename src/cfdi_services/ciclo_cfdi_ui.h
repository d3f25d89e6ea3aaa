#pragma once

#include "cfdi_services/ciclo_cfdi.h"

namespace noravik::cfdi_services {

// The desktop's boxes for the CFDI life cycle: MSGOPTIONS, the stop, information and yes/no boxes and
// the logged-in user's rights; `autoriza` is the shell's supervisor authorisation (MSGAUTHORIZE),
// which the registers pass in from above.
DialogosCfdi dialogosCfdi(std::function<bool(int right, const std::string& title)> autoriza);

}  // namespace noravik::cfdi_services
