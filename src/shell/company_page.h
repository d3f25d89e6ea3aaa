#pragma once

#include <QGroupBox>
#include <QLabel>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "data/dataset_fwd.h"
#include "shell/company_identity.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/zform.h"

namespace noravik::shell {

// "Empresa": the company's fiscal identity (RFC, names, regime, address with its SAT keys, contact).
// Any change enables "Aplicar", which stores it (Params, then [EMPRESA] of the main INI) and puts it in
// the settings at once.
class TSysRegister : public ui::ZForm {
  Q_OBJECT
 public:
  // `catalogs` gives the regime and address lists (null: none).
  TSysRegister(std::shared_ptr<CompanyCatalogs> catalogs, QWidget* parent = nullptr);
  ~TSysRegister() override;

  std::string cRFC;  // the RFC as stored
  bool lAnyChanged = false;
  std::shared_ptr<data::TDBFDataSet> oDBFParams;
  std::filesystem::path oIni;  // the main INI
  // The Params fields an older installation left enciphered, still to be typed again.
  std::vector<std::string> aUnreadable;

  QLabel* oBanner;
  QLabel* oAviso;  // what must be typed again
  ui::TEdit* oRFC;
  ui::TEdit* oEmpresa;
  ui::TEdit* oRazonSocial;
  ui::TComboBox* oCBxRegimen;
  ui::TEditBtn* oCPostal;
  ui::TGlassBtn* oBtnCodPostal;
  ui::TEdit* oDireccion;
  ui::TEdit* oNumExterior;
  ui::TEdit* oNumInterior;
  ui::TEdit* oTelefonos;
  ui::TComboBox* oPais;
  ui::TComboBox* oEstado;
  ui::TComboBox* oCiudad;
  ui::TComboBox* oLocalidad;
  ui::TComboBox* oColonia;
  ui::TEdit* oeCorreo;
  ui::TEdit* oWeb;
  ui::TGlassBtn* oBtnAplicar;

  // Opens Params and shows the stored identity.
  void FormInitialize() override;
  // "Aplicar": true when stored (or nothing to store); a refusal is shown and nothing is written.
  bool Save();

  void Anychanged();
  // Leaving the RFC: a valid stored RFC is put back; an RFC not yet stored is kept in capitals.
  void RFCExit();
  // The regime list for the RFC's kind of person (every regime while the RFC is not complete); the
  // regime chosen stays when the list still holds it.
  void LoadRegimenes(const std::string& rfc);
  void PaisChange();
  void EstadoChange(int index);
  // Fills the address from the postal code through the SAT postal-code catalog.
  bool CPostalBtnClick();
  // Leaving the colonia: one line, single blanks, trimmed.
  void ValidSpacios();
  void WebDblClick();

  // The identity the controls show.
  CompanyIdentity identity() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QGroupBox* generalData();
  void fieldRules();
  void show(const CompanyIdentity& id);
  void updateState();

  std::shared_ptr<CompanyCatalogs> catalogs_;
  CompanyIdentity loaded_;
  bool filling_ = false;
};

}  // namespace noravik::shell
