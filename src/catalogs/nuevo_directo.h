#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "catalogs/customer_keys.h"
#include "catalogs/email_list.h"
#include "data/dataset_dbf.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/tform.h"

namespace noravik::catalogs {

// The quick "Nuevo Cliente" of the sales documents (F5): a fresh clone of the customer table given
// by the caller gets a buffered new row with the proposed key; "&Grabar" takes the key again under
// the table's lock and writes the row before the lock is released; "&Cancelar" writes nothing.
// The address combos store names only. The form asks what an electronic invoice asks of its
// customer (the captions in red), the regime and the CFDI use among them, and with electronic
// invoicing on it saves no customer that an invoice would refuse.
class TNuevoDirecto : public ui::TForm {
  Q_OBJECT
 public:
  explicit TNuevoDirecto(std::shared_ptr<data::TDBFDataSet> dataSet, QWidget* parent = nullptr);

  std::shared_ptr<data::TDBFDataSet> oDataSet;

  ui::TEdit* oClave = nullptr;
  ui::TEdit* oNombre = nullptr;
  ui::TEdit* oDireccion = nullptr;
  ui::TEdit* oColonia = nullptr;
  ui::TEdit* oCodPostal = nullptr;
  ui::TEdit* oNoExterior = nullptr;
  ui::TEdit* oNoInterior = nullptr;
  QPlainTextEdit* oReferencia = nullptr;
  ui::TComboBox* oCbxPais = nullptr;
  ui::TComboBox* oCbxEstado = nullptr;
  ui::TComboBox* oCbxCiudad = nullptr;
  ui::TComboBox* oCbxLocalidad = nullptr;
  ui::TEdit* oRFC = nullptr;
  ui::TEdit* oCURP = nullptr;
  ui::TComboBox* oCbxRegimen = nullptr;
  ui::TComboBox* oCbxUsoCFDI = nullptr;
  TCorreos* oCorreos = nullptr;
  QPushButton* oBtnGrabar = nullptr;
  QPushButton* oBtnCancelar = nullptr;

  // On leaving the key: false (after the stop box) when another customer has it.
  bool ClaveValid();
  // On leaving the RFC: warns when another customer has it as typed, with blanks as "-", or
  // without blanks and "-".
  void RfcValid();
  void Grabar();
  void Cancelar();

 private:
  // The stop box of the first thing that keeps the customer out, its control focused; false when
  // nothing does.
  bool refused();
};

}  // namespace noravik::catalogs
