#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <memory>
#include <string>

#include "catalogs/pick_list.h"
#include "catalogs/small_catalogs.h"
#include "ui/buttons.h"
#include "ui/cat_maintenance.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/tform.h"
#include "ui/window_registry.h"
#include "ui/zformquery.h"

namespace noravik::catalogs {

// True for a user of level General (or nobody logged in): read-only catalogs.
bool generalUser();

// ---- movement concepts ----

// The editor of one concept, over the catalog's data set (standing on the row or the new row).
class TConcepEdit : public ui::TForm {
  Q_OBJECT
 public:
  TConcepEdit(data::TDBFDataSet& concepts, std::string order, bool isNew, QWidget* parent = nullptr);

  ui::TEdit *oClave, *oDescrip;
  ui::TComboBox *oMovto, *oSAT;
  QRadioButton *oActivo, *oBaja, *oSuspendido;
  QLabel* oNoModificable;
  ui::TButton *oBtnGrabar, *oBtnCancelar;
  std::string cTipo;
  bool lModifica = true;

  // Shows the row the catalog stands on (or its new row).
  void Load();
  // Checks the key of a new concept and puts the controls into the row; closes with 1.
  void Grabar();

 private:
  data::TDBFDataSet& ds_;
  std::string order_;
  bool isNew_;
};

// "Conceptos": the receivable concepts, edited in `TConcepEdit`.
class TConceptos : public ui::ZCatMaintenance {
  Q_OBJECT
 public:
  explicit TConceptos(std::shared_ptr<data::TDBFDataSet> concepts, QWidget* parent = nullptr);
  std::unique_ptr<ui::TForm> CreateEditor() override;
  void Initialize(QWidget* parent) override;
  QMenu* BrowseContextMenu(ui::TDBBrowse& grid, const QPoint& pos) override;
};

// ---- students ----

class TAlumnoEdit : public ui::TForm {
  Q_OBJECT
 public:
  TAlumnoEdit(data::TDBFDataSet& students, std::shared_ptr<data::TDBFDataSet> tutors, bool isNew,
              QWidget* parent = nullptr);

  ui::TEdit *oCURP, *oNombre, *oGrado, *oGrupo, *oRVOE;
  ui::TComboBox *oNivel, *oTutor;
  ui::TButton *oBtnGrabar, *oBtnCancelar;

  void Load();
  // Checks the CURP of a new student (structure, not taken) and puts the controls into the row.
  void Grabar();

 private:
  data::TDBFDataSet& ds_;
  bool isNew_;
  bool saving_ = false;
};

class TAlumnos : public ui::ZCatMaintenance {
  Q_OBJECT
 public:
  TAlumnos(std::shared_ptr<data::TDBFDataSet> students, std::shared_ptr<data::TDBFDataSet> customers,
           QWidget* parent = nullptr);
  std::unique_ptr<ui::TForm> CreateEditor() override;
  void Initialize(QWidget* parent) override;

 private:
  std::shared_ptr<data::TDBFDataSet> tutors_;
};

// The students of a tutor for an education invoice line.
class TQAlumnos : public PickList {
  Q_OBJECT
 public:
  explicit TQAlumnos(QWidget* parent = nullptr);
};

// ---- place of issue ----

// "Lugar de Expedición": the first branch row with its SAT address keys.
class TSucursal : public ui::TForm {
  Q_OBJECT
 public:
  explicit TSucursal(std::shared_ptr<data::TDBFDataSet> branches, QWidget* parent = nullptr);

  ui::TNoEdit* oNombre;
  ui::TEdit *oCalle, *oNoExt, *oNoInt, *oCodPostal, *oTelefonos;
  ui::TButton *oBtnBuscar, *oBtnGrabar, *oBtnCerrar;
  ui::TComboBox *oColonia, *oLocalidad, *oCiudad, *oEstado, *oPais;

  // Fills state, municipality and locality of the typed postal code, country Mexico, and its colonias.
  void CodPostalBuscar();
  void Grabar();

 private:
  void loadCountries(const std::string& selectName, const std::string& selectKey);
  void loadStates(const std::string& selectName, const std::string& selectKey);
  void loadStateLists(const std::string& municipio, const std::string& municipioKey,
                      const std::string& localidad, const std::string& localidadKey);
  void loadColonias(const std::string& selectName, const std::string& selectKey);

  std::shared_ptr<data::TDBFDataSet> branches_;
  LugarExpedicion lugar_;
  bool satCombos_ = false;
};

// ---- pick-lists ----

// A line invoiced before, to copy its unit, description, price and taxes.
class TQConceptos : public PickList {
  Q_OBJECT
 public:
  explicit TQConceptos(QWidget* parent = nullptr);
};

// A branch, for the origin or destination of a Carta Porte location.
class TQAlmacenes : public PickList {
  Q_OBJECT
 public:
  explicit TQAlmacenes(QWidget* parent = nullptr);
};

void registerSmallCatalogWindows(ui::WindowRegistry& registry);

}  // namespace noravik::catalogs
