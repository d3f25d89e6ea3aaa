#pragma once

// A provider connector that answers its stamp balance in process: `saldo` as the provider writes it,
// or the failure `error`.

#include <string>

#include "cfdi_services/cfd_connector.h"

namespace noravik::cfdi_services::testing {

class ConectorSaldo : public TCFDConnector {
 public:
  explicit ConectorSaldo(std::string saldo, int error = 0) : saldo_(std::move(saldo)), error_(error) {}
  const PAC_Options& opciones() const override {
    static const PAC_Options o = PAC_(kFacturaLOPlus);
    return o;
  }
  ResultadoSaldo GetTimbresUser(const crypto::Secret*) override {
    ResultadoSaldo r;
    r.nError = error_;
    r.cError = error_ ? "Conexión a Web Service no se pudo establecer." : "";
    r.saldo = saldo_;
    return r;
  }

 private:
  std::string saldo_;
  int error_;
};

}  // namespace noravik::cfdi_services::testing
