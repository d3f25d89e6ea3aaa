#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cfdi_fixture.h"
#include "cfdi_services/cfdi_source.h"

namespace noravik::cfdi_services::testing {

// A stored invoice of a company folder as a CfdiSource, with the company's stamped folder
// "XML/yyyy/MM/dd/" and names from the tokens [RFC], [Serie], [Folio] and [FolioFiscal].
class FacturaSource : public CfdiSource {
 public:
  FacturaSource(cfdi_xml::testing::CfdiFolder& folder, const cfdi_xml::testing::Documento& doc);

  cfdi_xml::CfdiDocumentSource& documento() override { return src_; }
  std::string cTipoDocCFD() const override { return "Fact_"; }
  bool irADocumento(uint32_t recno) override;
  std::string nombreArchivo(std::string_view pattern) override;
  std::filesystem::path carpetaPorFecha(const std::filesystem::path& root, const core::Date& date) override;
  // Every file of the document's issue-date folder whose name starts with its name, plus its `extra` ones.
  std::vector<std::filesystem::path> ArchivosPAC(bool withXml, bool withAcuse, bool withPdf) override;

  std::map<std::string, std::vector<std::filesystem::path>> extra;  // further files listed, by folio

 private:
  cfdi_xml::testing::CfdiFolder& folder_;
  cfdi_xml::CfdiDocumentSource src_;
};

// A stored document with the company's own naming and filing (nothing overridden).
class DocumentoSource : public CfdiSource {
 public:
  explicit DocumentoSource(cfdi_xml::CfdiDocumentSource s) : src_(std::move(s)) {}
  cfdi_xml::CfdiDocumentSource& documento() override { return src_; }
  std::string cTipoDocCFD() const override { return "Fact_"; }
  bool irADocumento(uint32_t) override { return true; }

 private:
  cfdi_xml::CfdiDocumentSource src_;
};

// The settings of the stamped folders, under the company folder.
void setCfdiFolders(const std::filesystem::path& company);

// A stamped CFDI 4.0 voucher as a provider returns it (header, receiver, stamp).
struct Voucher {
  std::string serie = "A";
  std::string folio = "000101";
  std::string tipo = "I";
  std::string fecha = "2021-06-05T10:30:00";
  std::string total = "116.00";
  std::string rfc = "URE180429TM6";
  std::string uuid = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";
  std::string fechaTimbrado = "2021-06-06T09:15:42";
  std::string nombre = "UNIVERSIDAD ROBOTICA ESPAÑOLA";
  bool timbrado = true;  // with its tfd:TimbreFiscalDigital
};
std::string voucherXml(const Voucher& v);

// Files the document's stamped voucher (its CFDI row already holding the UUID) where the company's
// stamped folder keeps it, dated by `fecha`, as a provider's answer is filed. Answers the file.
std::filesystem::path archivaTimbrado(CfdiSource& doc, const Voucher& v, const core::Date& fecha);

}  // namespace noravik::cfdi_services::testing
