#pragma once

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogs/direccion.h"
#include "catalogs/pick_list.h"
#include "complements/carta_porte.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/docs_maintenance.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/tform.h"
#include "ui/window_registry.h"
#include "ui/zformquery.h"

// The Carta Porte capture: the three pages (locations, goods and vehicle, transport figures), their
// line dialogs and look-ups, the capture window a document editor opens with the document's key,
// the edit window that hosts one page to correct a stored Carta Porte, the document address dialog
// and the register's "Carta Porte" submenu. The rows live in the pages' grids; the services of
// carta_porte.h check and store them.
namespace noravik::complements {

// What the hosts ask of a page.
class CartaPortePage : public ui::ZFolderPage {
  Q_OBJECT
 public:
  explicit CartaPortePage(QWidget* parent = nullptr) : ui::ZFolderPage(parent) {}

  bool lNuevaCarta = true;  // false: the page reads the stored rows and saves itself
  std::string cTipo, cAlmacen, cSerie, cFolio;
  CartaPorteTablas oTablas;

  QWidget* oEditBar = nullptr;  // "Descartar" and "Grabar", shown in the edit mode only

  DocumentoClave Clave() const { return {cTipo, cAlmacen, cSerie, cFolio}; }
  void SetClave(const DocumentoClave& clave);
  void SetNuevaCarta(bool nueva);
  virtual void Leer(const DocumentoClave& clave) = 0;
  virtual void Grabar(const DocumentoClave& clave) = 0;
  virtual std::string ValiDatos() const = 0;

 protected:
  // "Descartar" and "Grabar" of the edit mode; "Grabar" checks, replaces the stored rows of the key
  // and closes the host.
  QWidget* editButtons();
  void closeHost(int result);
};

// A page whose rows are its grid's, as rows of type Row (one of the three pages below). The figures a
// page draws from its rows are drawn again after every change (FilasCambiadas).
template <class Row>
class CartaPorteFilas : public CartaPortePage {
 public:
  using CartaPortePage::CartaPortePage;

  ui::TArrayBrowse* oBrw = nullptr;

  std::vector<Row> Filas() const;
  void SetFilas(const std::vector<Row>& rows);
  // "Eliminar": the current row goes.
  void Eliminar();

 protected:
  virtual void FilasCambiadas() {}
  // "Agregar": `row` goes at the end, as the current row, when `edit` accepts it.
  bool agregarFila(Row row, const std::function<bool(Row&)>& edit);
  // "Editar": `edit` changes the current row (false: left as it was).
  void editarFila(const std::function<bool(Row&)>& edit);
};

class TUbicacionPartida;

class TCtaPteUbicaciones : public CartaPorteFilas<UbicacionRow> {
  Q_OBJECT
 public:
  explicit TCtaPteUbicaciones(QWidget* parent = nullptr);

  ui::TNoEdit* oKmRecorridos = nullptr;
  ui::TButton *oAgregar = nullptr, *oEditar = nullptr, *oEliminar = nullptr;
  // Told the total distance after every change (the capture window's "Km Recorridos").
  std::function<void(const core::Decimal&)> OnKmRecorridos;

  core::Decimal UbicacionesCalcKM();
  void Leer(const DocumentoClave& clave) override;
  void Grabar(const DocumentoClave& clave) override;
  std::string ValiDatos() const override;
  // "Agregar" and "Editar": the location dialog over a new or the current row.
  void Agregar();
  void Editar();

 protected:
  void FilasCambiadas() override { UbicacionesCalcKM(); }

 private:
  bool editRow(UbicacionRow& row, const QString& banner);
};

// One location: its type, id, date and time, distance, sender or receiver and its address.
class TUbicacionPartida : public ui::TForm {
  Q_OBJECT
 public:
  explicit TUbicacionPartida(QWidget* parent = nullptr);

  std::string cOrigDestino;  // "OR" or "DE"
  QLabel* oBanner = nullptr;
  ui::TComboBox* oTipo = nullptr;
  ui::TEdit *oId = nullptr, *oFecha = nullptr, *oHora = nullptr, *oRfc = nullptr, *oNombre = nullptr;
  ui::TEdit *oResFiscal = nullptr, *oNumRegIdTrib = nullptr, *oEstacion = nullptr, *oNavegacion = nullptr;
  ui::TMaskEdit* oDistancia = nullptr;
  catalogs::TDireccion* oDireccion = nullptr;
  ui::TButton *oGuardar = nullptr, *oDescartar = nullptr;

  void SetTipo(const std::string& tipo);
  void Leer(const UbicacionRow& row);
  void Guardar(UbicacionRow& row) const;
  // "Guardar": a row that the grid would refuse is told in a stop box and the dialog stays.
  void GuardarClick();
};

class TCtaPteFigTransporte : public CartaPorteFilas<FiguraRow> {
  Q_OBJECT
 public:
  explicit TCtaPteFigTransporte(QWidget* parent = nullptr);

  ui::TButton *oAgregar = nullptr, *oEliminar = nullptr;
  // The participants and their addresses, by the figure's key ("01" drivers ... "04" notified).
  std::shared_ptr<data::TDBFDataSet> oDBFOperadores, oDBFPropietarios, oDBFArrendatarios, oDBFNotificados,
      oDBFDirecciones;

  void Leer(const DocumentoClave& clave) override;
  void Grabar(const DocumentoClave& clave) override;
  std::string ValiDatos() const override;
  // The RFC look-up of the current row: the participants of its figure's kind.
  void BuscaParticipante();
};

class TCtaPteMercancias : public CartaPorteFilas<MercanciaRow> {
  Q_OBJECT
 public:
  explicit TCtaPteMercancias(QWidget* parent = nullptr);

  QTabWidget* oFolder = nullptr;
  ui::TNoEdit *oTotal = nullptr, *oPesoBruto = nullptr, *oPesoNeto = nullptr;
  ui::TEdit* oUnidadPeso = nullptr;
  ui::TMaskEdit* oCargo = nullptr;
  ui::TButton *oAgregar = nullptr, *oEditar = nullptr, *oEliminar = nullptr, *oRecargar = nullptr,
              *oRecargarProductos = nullptr, *oXML = nullptr;
  // "Autotransporte Federal"
  ui::TEdit *oPlaca = nullptr, *oModelo = nullptr, *oPlaca1 = nullptr, *oPlaca2 = nullptr,
            *oNumPermiso = nullptr, *oAsegCivil = nullptr, *oPolizaCivil = nullptr, *oAsegCarga = nullptr,
            *oPolizaCarga = nullptr, *oAsegAmbiente = nullptr, *oPolizaAmbiente = nullptr;
  // The SAT vehicle configurations, trailer subtypes and SCT permit types: descriptions shown, keys
  // bound; the empty first item is "none".
  ui::TComboBox *oConfiguracion = nullptr, *oRemolque1 = nullptr, *oRemolque2 = nullptr, *oPermiso = nullptr;
  ui::TMaskEdit *oPesoVehiculo = nullptr, *oPrima = nullptr;
  // The document's lines and currency for "Recargar de Documento"; the vehicles for the plate look-up.
  std::shared_ptr<data::TDBFDataSet> oDBFPartidas, oDBFVehiculos;
  std::string cMoneda = "MXN";

  Mercancias Datos() const;
  void SetDatos(const Mercancias& m);
  // Enables the "Autotransporte Federal" page (the road way).
  void SetAutotransporte(bool on);
  bool Autotransporte() const;
  void BrwCPMercanciasCalcDatos();
  void Leer(const DocumentoClave& clave) override;
  void Grabar(const DocumentoClave& clave) override;
  std::string ValiDatos() const override;
  // The goods of the document's lines, in place of the grid's.
  void Actualiza(const DocumentoClave& documento);
  // Adds the goods of a purchase CFDI; an unreadable file is told ("Importar Compra").
  void LeeCompraXML(const std::filesystem::path& file);
  void Agregar();
  void Editar();
  void SetVehiculo(const complements::Autotransporte& v);
  complements::Autotransporte Vehiculo() const;

 protected:
  void FilasCambiadas() override { BrwCPMercanciasCalcDatos(); }

 private:
  // The page's construction, by its parts and tabs.
  QHBoxLayout* totalsBar();
  void goodsTab();
  QFormLayout* roadTab();
  void vehicleLookUp(QFormLayout* grid);
  void connectButtons();
  bool editRow(MercanciaRow& row);
};

// One goods row.
class TMercanciaPartida : public ui::TForm {
  Q_OBJECT
 public:
  explicit TMercanciaPartida(QWidget* parent = nullptr);

  bool lFolderCtaPorteShow = false;
  std::string cClave;
  ui::TEdit *oClave = nullptr, *oDescripcion = nullptr, *oUnidad = nullptr, *oMatPeligro = nullptr,
            *oCveMatPeligro = nullptr, *oDimensiones = nullptr, *oEmbalaje = nullptr, *oFraccion = nullptr,
            *oStcc = nullptr;
  ui::TMaskEdit *oCantidad = nullptr, *oValor = nullptr, *oPeso = nullptr;
  ui::TButton *oGuardar = nullptr, *oDescartar = nullptr;

  void Leer(const MercanciaRow& row);
  void Guardar(MercanciaRow& row) const;
  // "Guardar": dimensions must read 99/99/99; otherwise the stop box and the dialog stays.
  void GuardarClick();
};

// The capture window of a new Carta Porte; the document editor opens it with its document and, when
// it closes with 1, calls Grabar with the document's key inside its own save.
class TCompCartaPorte : public ui::TForm {
  Q_OBJECT
 public:
  TCompCartaPorte(CartaPorteTablas tablas, QWidget* parent = nullptr);

  CartaPorteTablas oTablas;
  ui::TComboBox *oInternacional = nullptr, *oEntSal = nullptr;
  ui::TComboBox* oPais = nullptr;  // the SAT countries: descriptions shown, keys bound
  ui::TEdit *oFecha = nullptr, *oHora = nullptr;
  ui::TNoEdit* oKmRecorridos = nullptr;
  QPushButton *oCarretera = nullptr, *oAereo = nullptr, *oMaritimo = nullptr, *oFerroviario = nullptr;
  QTabWidget* oFolder = nullptr;
  TCtaPteUbicaciones* oFPUbicaciones = nullptr;
  TCtaPteMercancias* oFPMercancias = nullptr;
  TCtaPteFigTransporte* oFPFigTransporte = nullptr;
  ui::TButton *oAplicar = nullptr, *oCancelar = nullptr;

  // The two starting locations: the company's and the destination's.
  void Inicia(const Domicilio& empresa, const std::optional<Domicilio>& destino);
  CartaPorteCaptura Captura() const;
  void Aplicar();
  void Grabar(const DocumentoClave& clave);
};

// The frame in which one page of a stored Carta Porte is corrected.
class TCtaporteEdit : public ui::TForm {
  Q_OBJECT
 public:
  explicit TCtaporteEdit(QWidget* parent = nullptr);

  QLabel* oBanner = nullptr;
  QTabWidget* oFolder1 = nullptr;
  ui::TButton *oAplicar = nullptr, *oCancelar = nullptr;

  CartaPortePage* Pagina() const;
  // "&Aplicar": the page's check in a stop box titled "Carta Porte", or closes with 1.
  void Aplicar();
};

// The delivery address of a document, kept until the document's save calls Grabar.
class TDirecciones : public ui::TForm {
  Q_OBJECT
 public:
  explicit TDirecciones(std::shared_ptr<data::TDBFDataSet> addresses, QWidget* parent = nullptr);

  std::string cTipo, cClave, cSerie, cFolio, cAlmacen;
  std::shared_ptr<data::TDBFDataSet> oDataSet;
  catalogs::TDireccion* oDireccion = nullptr;
  ui::TButton *oAplicar = nullptr, *oCancelar = nullptr;

  void Leer();
  // Writes the address under the document's key in place of a stored one (in the data set's current
  // order, which the host chose), inside the caller's transaction when one is open.
  void Grabar(data::TDBFDataSet& addresses);
};

// ---- look-ups ----
// The participants of a kind of transport figure, by the first two characters of its entry: drivers
// ("01"), owners ("02"), lessees ("03") or notified parties ("04").
class TQParticipantes : public catalogs::PickList {
  Q_OBJECT
 public:
  explicit TQParticipantes(const std::string& kind, QWidget* parent = nullptr);
};
class TQUbicaciones : public catalogs::PickList {
  Q_OBJECT
 public:
  explicit TQUbicaciones(QWidget* parent = nullptr);
};
class TQVehiculos : public catalogs::PickList {
  Q_OBJECT
 public:
  explicit TQVehiculos(QWidget* parent = nullptr);
};

// ---- the register's submenu ----
struct CartaPorteMenuActions {
  std::function<void()> actualizarIdCCP{}, actualizarTransporte{}, editarUbicaciones{}, editarMercancias{};
  std::function<void(int figura)> actualizarFigura{};  // 1-based among the drivers
};
// Adds the separator and the "Carta Porte" submenu when `state()` says so; the items' state is
// asked again each time the submenu is shown.
void CARTAPORTEMENU(QMenu& menu, const std::function<CartaPorteMenu()>& state,
                    const CartaPorteMenuActions& actions);

// The "Carta Porte" submenu of a register for its current document (`documento`, of the Carta
// Porte kind `tipo`: "F" invoices, "T" transfers): shown for a document not cancelled with a Carta
// Porte header, its items enabled for a CFDI that `timbrado` (asked each time) says is not stamped
// yet, and refused when that no longer holds as they run. Each update is one transaction; the edit
// windows open by registry name ("TCtaporteEdit") with the document's key in `host`'s properties.
// The vehicles ("Vehiculo") and drivers ("Operador") are read where the company has them. `refresh`
// runs after an action.
void menuCartaPorteDelRegistro(QMenu& menu, QWidget& host, ui::WindowRegistry* registry,
                               data::TDBFDataSet& documento, CartaPorteTablas& tablas,
                               const std::string& tipo, const std::function<bool()>& timbrado,
                               const std::function<void()>& refresh = {});
// The same, the Carta Porte tables opened on `source` into `tablas` at a register's first menu; when
// they cannot be opened or read the menu goes without the submenu (the failure is logged).
void menuCartaPorteDelRegistro(QMenu& menu, QWidget& host, ui::WindowRegistry* registry,
                               data::TDBFDataSet& documento, std::unique_ptr<CartaPorteTablas>& tablas,
                               const std::shared_ptr<data::TDataSource>& source, const std::string& tipo,
                               const std::function<bool()>& timbrado, const std::function<void()>& refresh);

// "TCtaporteEdit": the edit window over the company's Carta Porte tables, for the document named by
// the launching window's properties cTipo, cAlmacen, cSerie and cFolio, showing the page its
// property cPagina names ("Ubicaciones", "Mercancias" or "Figuras").
void registerComplementWindows(ui::WindowRegistry& registry);

}  // namespace noravik::complements
