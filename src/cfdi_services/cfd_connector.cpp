#include "cfdi_services/cfd_connector.h"

namespace noravik::cfdi_services {

zWSConnector::zWSConnector(DatosPAC datos) : datos_(std::move(datos)) {}
zWSConnector::~zWSConnector() = default;

TCFDConnector::TCFDConnector(DatosPAC datos) : zWSConnector(std::move(datos)) {}
TCFDConnector::~TCFDConnector() = default;

namespace {

template <class R>
R sinSoporte(const std::string& id) {
  R r;
  r.nError = 1;
  r.cError = "El PAC " + id + " no tiene soporte para esta operación.";
  return r;
}

}  // namespace

const PAC_Options& TCFDConnector::opciones() const {
  static const PAC_Options ninguna;
  return ninguna;
}

ResultadoTimbrado TCFDConnector::SendPost(const SolicitudTimbrado&) {
  return sinSoporte<ResultadoTimbrado>(cNamePAC());
}
ResultadoCancelacion TCFDConnector::Cancel2(const SolicitudCancelacion&) {
  return sinSoporte<ResultadoCancelacion>(cNamePAC());
}
ResultadoTimbrado TCFDConnector::RecoverCFDI(const SolicitudConsulta&) {
  return sinSoporte<ResultadoTimbrado>(cNamePAC());
}
ResultadoCancelacion TCFDConnector::AcuseCancelado(const SolicitudConsulta&) {
  return sinSoporte<ResultadoCancelacion>(cNamePAC());
}
ResultadoSaldo TCFDConnector::GetTimbresUser(const crypto::Secret*) {
  return sinSoporte<ResultadoSaldo>(cNamePAC());
}
ResultadoConsultaRFC TCFDConnector::QueryRFC(const std::string&) {
  return sinSoporte<ResultadoConsultaRFC>(cNamePAC());
}

}  // namespace noravik::cfdi_services
