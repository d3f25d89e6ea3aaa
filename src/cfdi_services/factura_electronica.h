#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cfdi_services/cadena_original.h"
#include "cfdi_services/certificado_sat.h"
#include "cfdi_services/credenciales_csd.h"
#include "platform/core/date.h"
#include "platform/crypto/crypto.h"
#include "platform/xslt/xml_document.h"

namespace noravik::cfdi_services {

// What a document object needs from the settings and the run.
struct ConfiguracionCFD {
  std::filesystem::path satDir;             // DIR_SAT: certificate and key files
  CadenaOriginal* cadenas = nullptr;        // the stylesheets of DIR_XSLT, compiled once per run
  CredencialesCSD* credenciales = nullptr;  // certificates and keys read in this run (none: read per seal)
  std::string versionXml = "CFDV2";         // [CFD] VersionXML (a missing value reads as "CFDV2")
  std::string tipo = "CFD";                 // [CFD] Tipo
  bool test = false;                        // [CFD] Test = "Si"
  std::string pac;                          // [CFD] PAC: the provider id named in messages
};

// The certification provider's connector as the document object sees it; the connector attaches
// itself as `oTimbre` and hears of the document's errors.
class ConectorTimbre {
 public:
  virtual ~ConectorTimbre() = default;
  virtual void setError(int number, const std::string& text, bool valid) = 0;
  virtual void setVersionCFD(const std::string& version) = 0;
  virtual std::string providerId() const = 0;
  // The provider's verdict on a cancellation error (already cancelled counts as done).
  virtual bool errorCancelOk() const = 0;
};

// One CFDI on its way through sealing: parsed safely, its cadena original made with the SAT's
// stylesheet, sealed in process with the issuer's key, or its stored seal checked. `nError` and
// `cError` tell the outcome; 0 and a non-empty `cXmlConFirma` mean sealed. A stamped document is
// recognised only by tfd:TimbreFiscalDigital inside cfdi:Complemento, and a document over 20 MB is
// refused (error 101) before it is read.
class TFacturaElectronica {
 public:
  TFacturaElectronica() = default;  // an empty object (connectors that only query the provider)

  // `xml` is the XML text or the path of an XML file. With a certificate file the document is
  // sealed (with the key file and password); without one its stored seal is checked.
  TFacturaElectronica& New(const ConfiguracionCFD& config, const std::string& xml,
                           const std::string& certificateFile = {}, const std::string& keyFile = {},
                           crypto::Secret password = crypto::Secret());

  // A voucher built in this run, sealed from its tree as it stands (never read back from its text);
  // its text (toString) is the document, as New(config, tree.toString(), ...) would take it.
  TFacturaElectronica& New(const ConfiguracionCFD& config, xml::Document&& tree,
                           const std::string& certificateFile, const std::string& keyFile,
                           crypto::Secret password);

  bool CreaCadenaOriginal();
  std::string BuildPipe(const xslt::XmlDocument& doc);
  std::string BuildPipePAC(const xslt::XmlDocument& doc);
  std::string BuildPipePAC(const std::string& stampedXml);
  std::string CreaSello(const std::string& keyFile, const std::string& certificateFile,
                        const crypto::Secret& password);
  std::string SellaXML();

  struct ResultadoSello {
    bool verificado = false;
    std::string digest;   // hexadecimal digest of the cadena original
    std::string mensaje;  // "Verificación Exitosa" or "Verificación Fallida"
  };
  ResultadoSello ValidaSello(bool skipCheck = false);
  bool ErrorCancelOk() const { return oTimbre ? oTimbre->errorCancelOk() : false; }

  std::string cDocumento;
  std::string cXMLFile;
  std::string cXmlSinFirma;
  std::string cXmlConFirma;
  std::string cCadenaOriginalImprimible;
  std::string cCadenaOriginalParaMd5;
  TCertificadoSAT oCertificado;
  std::string cCertificado;
  crypto::Secret cCertPassword;  // held only while the seal is made
  std::string cNoCertificado;
  std::string cSello;
  std::string cNumAprobacion, cAnoAprobacion;
  core::Date dFechaEmision;
  std::string cFolioFiscal;
  int nError = 0;
  std::string cError;
  std::optional<xslt::XmlDocument> oXMLDoc;
  bool lCFDI = false;
  std::string cVersionCFD;
  std::shared_ptr<ConectorTimbre> oTimbre;
  bool lTimbrado = false;

 private:
  void setError(int number, const std::string& text);
  // Everything New does once the document is read into oXMLDoc.
  void fromTree(const std::string& certificateFile, const std::string& keyFile, crypto::Secret password);
  std::string providerId() const;
  ConfiguracionCFD config_;
};

}  // namespace noravik::cfdi_services
