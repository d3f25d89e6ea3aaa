#pragma once

#include <QPointer>
#include <QRadioButton>
#include <memory>
#include <string>

#include "analyses/analysis_window.h"
#include "analyses/receivable_analyses.h"
#include "analyses/sales_analyses.h"
#include "analyses/sales_relation.h"
#include "ui/edits.h"
#include "ui/form_charts.h"
#include "ui/tree_view.h"

namespace noravik::analyses {

// The analyses' windows over the window base of the cuts: each reads its controls, asks its
// analysis for the rows and shows them; printing and Excel are the base's.

// "Consulta de Movimientos de Cuentas por Cobrar" (panel "Movs CxC").
class TQCuenxCobxMovs : public TVentanaCorte {
  Q_OBJECT
 public:
  TQCuenxCobxMovs(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  QPointer<ui::TEdit> oNumero;         // "Núm. Movimiento:"
  QPointer<ui::TCheckBox> oVencidos;   // "Documentos. Vencidos"
  QPointer<ui::TCheckBox> oVentas;     // "Incluír Ventas (01, 52, 11)", hidden
  QPointer<ui::TTreeView> oConceptos;  // "Conceptos:"
  // "&Buscar".
  void Calcular() override;

 private:
  void numeroChanged();
  static std::vector<Column> movementColumns(bool porNumero);
  std::vector<std::string> keys_;  // the concept of each item of the tree
  bool porNumero_ = false;         // the rows shown came from a movement number
};

// "Compras por Cliente" (panel "Compras/Cliente").
class TClieCalcCompras : public TVentanaCorte {
  Q_OBJECT
 public:
  TClieCalcCompras(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  QPointer<ui::TCheckBox> oFacturas;  // ticked and fixed
  QPointer<ui::TComboBox> oAlmacenes;
  QPointer<QRadioButton> oMonto, oDocumentos;
  void Calcular() override;
};

// "Documentos Vencidos" by customer (panel "Docs Vencidos"), with its chart.
class TClieVencidos : public TVentanaCorte {
  Q_OBJECT
 public:
  TClieVencidos(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  QPointer<ui::TCheckBox> oNotas, oFacturas;
  QPointer<ui::TComboBox> oClientes;  // "Todos los Clientes" first
  QPointer<QRadioButton> oGlobal, oDocumentos;
  void Calcular() override;
  // "Graficar": the buckets of the totals row as bars; nothing without rows or by documents.
  ui::TFormCharts* Graficar();

 private:
  OverdueAnalysis last_;
  bool global_ = true;
};

// "Relación de Ventas".
class TFactsRelVentas : public TVentanaCorte {
  Q_OBJECT
 public:
  TFactsRelVentas(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  void Calcular() override;
  const SalesRelation& Relacion() const { return relation_; }

 private:
  SalesRelation relation_;
};

// "Documentos Vencidos" by month: the balances of the documents applied in a month.
class TFactVencidas : public TVentanaCorte {
  Q_OBJECT
 public:
  TFactVencidas(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  QPointer<ui::TComboBox> oMes;
  QPointer<ui::TCheckBox> oNotas, oFacturas;
  QPointer<QRadioButton> oGlobal, oDocumentos;
  void Calcular() override;
  // The chart of the last row's cells ("Cuentas por Cobrar").
  ui::TFormCharts* Graficar();
};

// The busy window while an analysis reads, closed however the reading ends.
struct BusyWindow {
  explicit BusyWindow(const std::string& title, const std::string& text = {});
  ~BusyWindow();
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;
};

// The working date of the analyses.
core::Date fechaDeTrabajo();

}  // namespace noravik::analyses
