#pragma once

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <string>
#include <vector>

#include "complements/impuestos_locales.h"
#include "complements/ine.h"
#include "complements/leyendas.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/tform.h"

// The invoice's complement dialogs. Each holds what the user typed until the invoice's save calls
// its `Grabar` inside the save's transaction; "&Aplicar" checks and closes with 1, "&Cancelar" with 2.
namespace noravik::complements {

class TCompINE : public ui::TForm {
  Q_OBJECT
 public:
  explicit TCompINE(QWidget* parent = nullptr);

  ui::TComboBox* oProceso = nullptr;
  ui::TComboBox* oComite = nullptr;
  ui::TEdit* oIdContable = nullptr;
  ui::TComboBox* oEntidad = nullptr;  // state names shown, SAT keys bound
  ui::TComboBox* oAmbito = nullptr;
  QPlainTextEdit* oIds = nullptr;
  ui::TButton* oAplicar = nullptr;
  ui::TButton* oCancelar = nullptr;

  // The states of the SAT catalog, when the CFDI version in use has the complement (CFD_VersionXML
  // "CFDV4.0", "CFDV3.3", "CFDV3" or "CFDV3.2"); otherwise the list stays empty.
  void CargaEntidades();
  // The states offered ({key, name} pairs); without them the entity list stays empty.
  void SetEntidades(const std::vector<std::pair<std::string, std::string>>& states);
  IneDatos Datos() const;
  void SetDatos(const IneDatos& datos);
  void Leer(data::TDBFDataSet& cfdIne, const DocumentoClave& clave);
  void Grabar(data::TDBFDataSet& cfdIne, const DocumentoClave& clave) const;
  void Aplicar();

 private:
  void applyRules();
};

class TCompLeyendas : public ui::TForm {
  Q_OBJECT
 public:
  explicit TCompLeyendas(QWidget* parent = nullptr);

  QTableWidget* oGrid = nullptr;  // "Texto Leyenda*", "Norma", "Disposición Fiscal"
  ui::TButton* oAplicar = nullptr;
  ui::TButton* oCancelar = nullptr;

  std::vector<Leyenda> Leyendas() const;
  void SetLeyendas(const std::vector<Leyenda>& leyendas);
  void Leer(data::TDBFDataSet& cfdLeynd, const DocumentoClave& clave);
  void Grabar(data::TDBFDataSet& cfdLeynd, const DocumentoClave& clave) const;
  void Aplicar();
};

class TCompImpLocales : public ui::TForm {
  Q_OBJECT
 public:
  explicit TCompImpLocales(QWidget* parent = nullptr);

  bool lConsulta = false;
  core::Decimal nSubTotalNeto;
  QTabWidget* oFolder = nullptr;
  QTableWidget* oTraslados = nullptr;
  QTableWidget* oRetenciones = nullptr;
  ui::TButton* oAplicar = nullptr;
  ui::TButton* oCancelar = nullptr;
  // Asked to recompute the parent's totals after every change.
  std::function<void()> OnChange;

  std::vector<ImpuestoLocal> Impuestos() const;
  void SetImpuestos(const std::vector<ImpuestoLocal>& impuestos);
  core::Decimal Calcular(const core::Decimal& nTotal);
  void Leer(data::TDBFDataSet& cfdRtLoc, const DocumentoClave& clave);
  void Grabar(data::TDBFDataSet& cfdRtLoc, const DocumentoClave& clave) const;

 private:
  void cellChanged(QTableWidget* grid, int row, int column);
  bool updating_ = false;
};

}  // namespace noravik::complements
