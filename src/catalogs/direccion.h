#pragma once

#include <QFormLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "data/dataset_dbf.h"
#include "platform/core/value.h"
#include "ui/edits.h"
#include "ui/lists.h"

namespace noravik::catalogs {

inline constexpr const char* kNotInCatalog = "No en el Catálogo";

// The five SAT address combos of a window and its postal-code box. Each combo holds the names as
// items and the SAT keys as bound values (`aItemsBound`).
struct AddressCombos {
  ui::TEdit* oCodPostal = nullptr;
  ui::TComboBox* oCbxPais = nullptr;
  ui::TComboBox* oCbxEstado = nullptr;
  ui::TComboBox* oCbxCiudad = nullptr;
  ui::TComboBox* oCbxColonia = nullptr;
  ui::TComboBox* oCbxLocalidad = nullptr;
};

// SAT keys that the catalog files write as numbers come back without their leading zeros: they are
// zero-filled to these widths, the widths of the stored keys.
inline constexpr int kColoniaKeyWidth = 4;
inline constexpr int kMunicipioKeyWidth = 3;
inline constexpr int kLocalidadKeyWidth = 2;
std::string satKey(const std::string& key, int width);

// Replaces a combo's items by a {keys, names} pair list (keys zero-filled to `keyWidth` when they are
// digits); no item is chosen.
void fillAddressCombo(ui::TComboBox& combo, const core::Value& pairs, int keyWidth = 0);
// Chooses the item whose key (or, failing that, whose name) is the value; false when none is.
bool chooseByKey(ui::TComboBox& combo, const std::string& key);
bool chooseByName(ui::TComboBox& combo, const std::string& name);
// Shows a stored name: its item when the list has it, else the name as it is stored, as an item of
// its own bound to the stored key. An empty name chooses nothing.
void showStored(ui::TComboBox& combo, const std::string& name, const std::string& key);
// The key of the chosen item; nothing when none is chosen, or when the text typed into an open combo
// is not the chosen item's.
std::optional<std::string> chosenKey(const ui::TComboBox& combo);
// The chosen item's name, or the text typed into an open combo.
std::string chosenName(const ui::TComboBox& combo);

// A combo whose SAT catalog is not installed (the colonias and postal codes do not come with the
// program) takes the name typed by the user; the others stay lists.
void openWhereCatalogMissing(const AddressCombos& c);

// What the five combos showed (text and item) when a row was read: a combo that still shows it was not
// touched by the user.
struct AddressShown {
  QString text[5];
  int index[5] = {-1, -1, -1, -1, -1};
};
AddressShown addressShown(const AddressCombos& c);

// Writes the five names (the combo texts) and the keys of the chosen items (COLONIA/ID_COLONIA,
// LOCALIDAD/ID_LOCALID, CIUDAD/ID_CIUDAD, ESTADO/ID_ESTADO, PAIS/ID_PAIS) into the current row or
// edit buffer; a combo without a choice keeps the stored key, and with `shown` a combo the user did
// not touch keeps the stored name and key.
void putAddressChoices(data::TDBFDataSet& ds, const AddressCombos& c, const AddressShown* shown = nullptr);

// The cascades of the combos: states of a country, municipalities and localities of a state.
void loadStates(const AddressCombos& c, bool blankFirst);
void loadStateChildren(const AddressCombos& c, bool blankFirst);
// The user's choices drive the cascades (choices made by the program do not).
void connectAddressCascade(const AddressCombos& c, QObject* context);

// Fills the five combos from the postal code: the countries with Mexico chosen, the states of Mexico,
// the municipalities of the code's state, its neighbourhoods ("No en el Catálogo", key "000", when
// it has none; none chosen) and its locality. A code the catalog does not know leaves the state,
// municipality and locality without a choice.
void CODPOSTALBUSCAR(const AddressCombos& c);

// The address panel other windows embed: street, numbers, postal code, reference and the five SAT
// combos, read from and written to a table with the address fields (Direccns or alike), or exchanged
// with a host as a 24-position list.
class TDireccion : public QWidget {
  Q_OBJECT
 public:
  explicit TDireccion(QWidget* parent = nullptr);

  std::string cTipo = " ";
  std::shared_ptr<data::TDBFDataSet> oDataSet;

  ui::TEdit* oCalle = nullptr;
  ui::TEdit* oNoExterior = nullptr;
  ui::TEdit* oNoInterior = nullptr;
  ui::TEdit* oCodPostal = nullptr;
  QPushButton* oBtnCodPostal = nullptr;
  ui::TComboBox* oCbxColonia = nullptr;
  ui::TComboBox* oCbxPais = nullptr;
  ui::TComboBox* oCbxEstado = nullptr;
  ui::TComboBox* oCbxCiudad = nullptr;
  ui::TComboBox* oCbxLocalidad = nullptr;
  QPlainTextEdit* oReferencia = nullptr;

  AddressCombos combos() const;
  // Shows the captions of the fields a CFDI invoice asks of a customer's address in red.
  void markInvoiceFields();

  // Reads the address of the row with that key (nothing happens when there is none), or of the
  // current row without a key; false when the key was not found.
  bool Leer(const std::optional<core::Value>& key = std::nullopt);
  // Writes the address: with a key into its row (added with TIPO cTipo when missing) and saved;
  // without one into the current row's edit buffer for the host to save. Nothing at all when every
  // box is empty. A combo without a choice leaves its key as stored.
  bool Grabar(data::TDBFDataSet* dataSet = nullptr, const std::optional<core::Value>& key = std::nullopt);
  // The 24-position list: 1 postal code, 2 street, 3 and 4 numbers, 5 neighbourhood key, 6 locality,
  // 7 reference, 8 municipality, 9 state, 10 country, 20 neighbourhood, 21 to 24 the locality,
  // municipality, state and country keys.
  core::Value GuardarArray() const;
  // Positions 9 and 10 may hold keys (hosts that store them there) or names; the keys of 21 to 24
  // are used first when present.
  void LeerArray(const core::Value& list);

 private:
  bool allEmpty() const;
  QFormLayout* form_ = nullptr;
  QLayout* cpRow_ = nullptr;
  std::optional<AddressShown> shown_;  // the combos as the last row read showed them
};

}  // namespace noravik::catalogs
