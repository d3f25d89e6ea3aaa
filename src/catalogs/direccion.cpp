/*
 * Drives the address part of a form: five combos (country, state, municipality, locality, colonia)
 * filled from SAT catalogs, plus free-text boxes for street, numbers, postal code and reference.
 * Each combo keeps its SAT keys in aItemsBound, one per item in item order, while the item texts
 * are names. TDireccion reads a row with Leer and remembers what it showed in shown_; Grabar then
 * writes back only the combos the user changed. GuardarArray and LeerArray move the same data
 * through a 24-slot array. Catalog loads run inside guarded, so a failing query only logs and
 * leaves its combo as it was.
 */
#include "catalogs/direccion.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <array>

#include "catalogs/customer_rules.h"
#include "catalogs/form_parts.h"
#include "data/catsat_readers.h"
#include "data/catsat_shipped.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/text/chars.h"
#include "ui/form_rows.h"

namespace noravik::catalogs {

using ui::formRow;

namespace {

std::string trimmed(std::string_view s) {
  return std::string(foundation::trimBlanks(s));
}

// A number is turned into its text and a text is trimmed; any other value becomes empty.
std::string textOf(const core::Value& v) {
  if (v.isNumber()) return v.asNumber().toString();
  return v.isText() ? trimmed(v.asText()) : std::string();
}

// QString::toStdString yields UTF-8.
std::string utf8(const QString& s) {
  return s.toStdString();
}

// Runs one step of a load; a failure goes to the debug output and leaves its combo as it was.
template <class Step>
void guarded(Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error ") + e.what());
  }
}

// A field the table lacks reads as empty, so tables with different address fields can be read.
std::string fieldText(const data::TDBFDataSet& ds, const char* field) {
  return ds.IsField(field) ? textOf(ds.FieldGet(field)) : std::string();
}

}  // namespace

std::string satKey(const std::string& key, int width) {
  const std::string k = trimmed(key);
  // Only an all-digit key shorter than width is padded: "5" with width 3 becomes "005". "A1",
  // "1234" or an empty key come back trimmed and otherwise unchanged.
  if (k.empty() || width <= 0 || static_cast<int>(k.size()) >= width ||
      k.find_first_not_of("0123456789") != std::string::npos)
    return k;
  return std::string(static_cast<size_t>(width) - k.size(), '0') + k;
}

void fillAddressCombo(ui::TComboBox& combo, const core::Value& pairs, int keyWidth) {
  // Signals are blocked while the items are rebuilt, so clearing and adding fire no activated or
  // index handlers, such as the cascade below.
  const QSignalBlocker block(combo);
  combo.clear();
  combo.aItemsBound.clear();
  // pairs must be an array of two arrays, keys then names; anything else leaves the combo empty.
  // Entries beyond the shorter of the two arrays are ignored.
  if (!pairs.isArray() || pairs.asArray().size() != 2) return;
  const auto& keys = pairs.asArray()[0].asArray();
  const auto& names = pairs.asArray()[1].asArray();
  for (size_t i = 0; i < keys.size() && i < names.size(); ++i) {
    combo.addItem(QString::fromStdString(textOf(names[i])));
    combo.aItemsBound.push_back(core::Value(satKey(textOf(keys[i]), keyWidth)));
  }
  // No item is chosen after a load; the caller picks one by key or by name.
  combo.setCurrentIndex(-1);
}

bool chooseByKey(ui::TComboBox& combo, const std::string& key) {
  const std::string k = trimmed(key);
  if (k.empty()) return false;
  // Compares with the trimmed text of each bound key, which fillAddressCombo has already padded,
  // so key must come in the same padded form.
  for (size_t i = 0; i < combo.aItemsBound.size(); ++i)
    if (textOf(combo.aItemsBound[i]) == k) {
      const QSignalBlocker block(combo);
      combo.setCurrentIndex(static_cast<int>(i));
      return true;
    }
  return false;
}

bool chooseByName(ui::TComboBox& combo, const std::string& name) {
  const std::string n = trimmed(name);
  if (n.empty()) return false;
  // MatchFixedString compares the whole text and ignores letter case.
  const int i = combo.findText(QString::fromStdString(n), Qt::MatchFixedString);
  if (i < 0) return false;
  const QSignalBlocker block(combo);
  combo.setCurrentIndex(i);
  return true;
}

void showStored(ui::TComboBox& combo, const std::string& name, const std::string& key) {
  const std::string n = trimmed(name);
  // A stored name that the loaded catalog lacks is still shown by adding it as a last item.
  // aItemsBound is first cut or padded to one entry short of the items, so that the appended key
  // sits at the new item's index.
  if (n.empty() || chooseByName(combo, n)) return;
  const QSignalBlocker block(combo);
  combo.addItem(QString::fromStdString(n));
  combo.aItemsBound.resize(static_cast<size_t>(combo.count() - 1));
  combo.aItemsBound.push_back(core::Value(trimmed(key)));
  combo.setCurrentIndex(combo.count() - 1);
}

std::optional<std::string> chosenKey(const ui::TComboBox& combo) {
  const int i = combo.currentIndex();
  if (i < 0 || static_cast<size_t>(i) >= combo.aItemsBound.size()) return std::nullopt;
  // In an editable combo, text typed over the chosen item breaks the link to its key, because the
  // item no longer describes what is shown.
  if (combo.isEditable() && combo.currentText().trimmed() != combo.itemText(i).trimmed()) return std::nullopt;
  const std::string k = textOf(combo.aItemsBound[static_cast<size_t>(i)]);
  if (k.empty()) return std::nullopt;
  return k;
}

std::string chosenName(const ui::TComboBox& combo) {
  // A non-editable combo with nothing chosen gives empty; an editable one gives whatever is typed.
  return combo.currentIndex() < 0 && !combo.isEditable() ? std::string() : trimmed(utf8(combo.currentText()));
}

void openWhereCatalogMissing(const AddressCombos& c) {
  const std::pair<ui::TComboBox*, const char*> catalogs[] = {{c.oCbxColonia, "catColonias"},
                                                             {c.oCbxLocalidad, "catLocalidad"},
                                                             {c.oCbxCiudad, "catMunicipio"},
                                                             {c.oCbxEstado, "catEstados"},
                                                             {c.oCbxPais, "catPais"}};
  for (const auto& entry : catalogs) {
    bool installed = true;
    // A failing check leaves installed true, so the combo stays a plain list.
    guarded([&] { installed = data::satCatalogInstalled(entry.second); });
    if (!entry.first || installed) continue;
    entry.first->setEditable(true);
    // NoInsert keeps typed names out of the item list, so chosenKey finds no key for them.
    entry.first->setInsertPolicy(QComboBox::NoInsert);
  }
}

namespace {

// The combos in the order of the fields they write.
std::array<const ui::TComboBox*, 5> boxesOf(const AddressCombos& c) {
  return {c.oCbxColonia, c.oCbxLocalidad, c.oCbxCiudad, c.oCbxEstado, c.oCbxPais};
}

}  // namespace

AddressShown addressShown(const AddressCombos& c) {
  const auto boxes = boxesOf(c);
  AddressShown shown;
  // Records each combo's text and index, so putAddressChoices can tell which ones the user has
  // touched since.
  for (size_t i = 0; i < 5; ++i) {
    shown.text[i] = boxes[i]->currentText();
    shown.index[i] = boxes[i]->currentIndex();
  }
  return shown;
}

void putAddressChoices(data::TDBFDataSet& ds, const AddressCombos& c, const AddressShown* shown) {
  const std::pair<const char*, const char*> fields[] = {{"COLONIA", "ID_COLONIA"},
                                                        {"LOCALIDAD", "ID_LOCALID"},
                                                        {"CIUDAD", "ID_CIUDAD"},
                                                        {"ESTADO", "ID_ESTADO"},
                                                        {"PAIS", "ID_PAIS"}};
  const auto boxes = boxesOf(c);
  for (size_t i = 0; i < 5; ++i) {
    // A combo whose text and index still match the snapshot is skipped, so its stored name and key
    // stay as they were.
    if (shown && boxes[i]->currentText() == shown->text[i] && boxes[i]->currentIndex() == shown->index[i])
      continue;
    if (ds.IsField(fields[i].first)) ds.FieldPut(fields[i].first, core::Value(chosenName(*boxes[i])));
    if (!ds.IsField(fields[i].second)) continue;
    // A chosen key is written. An editable combo without one clears the key, and a plain list with
    // nothing chosen leaves the key field untouched.
    if (auto k = chosenKey(*boxes[i]))
      ds.FieldPut(fields[i].second, core::Value(*k));
    else if (boxes[i]->isEditable())
      ds.FieldPut(fields[i].second, core::Value(""));  // a typed name has no SAT key
  }
}

void loadStates(const AddressCombos& c, bool blankFirst) {
  guarded([&] { fillAddressCombo(*c.oCbxEstado, data::SQLESTADOCARGA(blankFirst, true)); });
}

void loadStateChildren(const AddressCombos& c, bool blankFirst) {
  // The chosen state's key filters both lists; with no state chosen an empty key is passed.
  const core::Value state(chosenKey(*c.oCbxEstado).value_or(std::string()));
  guarded([&] {
    fillAddressCombo(*c.oCbxCiudad, data::SQLMUNICIPIOCARGA(state, blankFirst, true), kMunicipioKeyWidth);
  });
  guarded([&] {
    fillAddressCombo(*c.oCbxLocalidad, data::SQLLOCALIDADCARGA(state, blankFirst, false, true),
                     kLocalidadKeyWidth);
  });
}

void connectAddressCascade(const AddressCombos& c, QObject* context) {
  // Choosing a country reloads the states, and choosing a state reloads municipalities and
  // localities. These handlers follow only the user's picks, because the loads themselves run with
  // signals blocked.
  QObject::connect(c.oCbxPais, &QComboBox::activated, context, [c] { loadStates(c, true); });
  QObject::connect(c.oCbxEstado, &QComboBox::activated, context, [c] { loadStateChildren(c, false); });
}

void CODPOSTALBUSCAR(const AddressCombos& c) {
  const std::string cp = trimmed(utf8(c.oCodPostal->text()));
  // A default of three empty texts keeps the indexing below valid when the postal code query
  // fails.
  core::Value row = core::Value::array({core::Value(""), core::Value(""), core::Value("")});
  guarded([&] { row = data::SQLCODPOSTALLEE(core::Value(cp)); });
  const std::string state = textOf(row.asArray()[0]);
  // The municipality and locality keys are padded to the widths the combos store, so chooseByKey
  // can match them.
  const std::string municipality = satKey(textOf(row.asArray()[1]), kMunicipioKeyWidth);
  const std::string locality = satKey(textOf(row.asArray()[2]), kLocalidadKeyWidth);
  guarded([&] {
    fillAddressCombo(*c.oCbxPais, data::SQLPAISCARGA(false, false, true));
    // The country list is reloaded and "MEX" is chosen when that key is among its items.
    chooseByKey(*c.oCbxPais, "MEX");
  });
  guarded([&] {
    fillAddressCombo(*c.oCbxEstado, data::SQLESTADOCARGA(false, true));
    chooseByKey(*c.oCbxEstado, state);
  });
  guarded([&] {
    fillAddressCombo(*c.oCbxCiudad, data::SQLMUNICIPIOCARGA(core::Value(state), false, true),
                     kMunicipioKeyWidth);
    chooseByKey(*c.oCbxCiudad, municipality);
  });
  guarded([&] {
    const core::Value colonias = data::SQLCOLONIACARGA(core::Value(cp), false, false, true);
    // A postal code with no colonias still gets one item, key "000" with the not-in-catalog name,
    // so the combo always has something to choose.
    if (colonias.asArray()[0].asArray().empty())
      fillAddressCombo(*c.oCbxColonia,
                       core::Value::array({core::Value::array({core::Value("000")}),
                                           core::Value::array({core::Value(kNotInCatalog)})}));
    else
      fillAddressCombo(*c.oCbxColonia, colonias, kColoniaKeyWidth);
  });
  guarded([&] {
    // Only the code's own locality is offered, looked up by its key within the state. With no key,
    // or no name found, the combo is left empty.
    const std::string name = locality.empty() ? std::string() : data::SQLLOCALIDADLEE(locality, state);
    core::Value pairs = core::Value::array({core::Value::array(), core::Value::array()});
    if (!name.empty()) {
      pairs.asArray()[0].asArray().push_back(core::Value(locality));
      pairs.asArray()[1].asArray().push_back(core::Value(name));
    }
    fillAddressCombo(*c.oCbxLocalidad, pairs);
    chooseByKey(*c.oCbxLocalidad, locality);
  });
  // A catalog that is not installed cannot answer: the clerk is told, and picks from the lists.
  if (const std::string missing = data::postalCatalogsMissingText(); !missing.empty())
    foundation::ZMSGINFO(missing, "Código Postal");
}

TDireccion::TDireccion(QWidget* parent) : QWidget(parent) {
  auto* form = form_ = new QFormLayout(this);
  auto edit = [this](int maxLength, bool capitals) { return newEdit(this, maxLength, capitals); };
  auto combo = [this] { return new ui::TComboBox(this); };
  // A row with no field serves as the section heading.
  form->addRow(QStringLiteral("Dirección:"), static_cast<QWidget*>(nullptr));
  oCalle = formRow(form, "Calle:", edit(60, false));
  oNoExterior = formRow(form, "No. Ext.:", edit(7, true));
  oNoInterior = formRow(form, "No. Int.:", edit(10, false));
  oCodPostal = edit(6, true);
  oBtnCodPostal = new QPushButton(QStringLiteral("..."), this);
  // The search button stays disabled until the postal code has a non-blank character.
  oBtnCodPostal->setEnabled(false);
  auto* cpRow = cpRow_ = formRow(form, "Cod. Postal:", new QHBoxLayout);
  cpRow->addWidget(oCodPostal);
  cpRow->addWidget(oBtnCodPostal);
  oCbxColonia = formRow(form, "Colonia:", combo());
  oCbxPais = formRow(form, "País:", combo());
  // A default "México" item with no bound key; chosenKey, and so allEmpty, treat it as no choice.
  oCbxPais->addItem(QStringLiteral("México"));
  oCbxEstado = formRow(form, "Estado:", combo());
  oCbxCiudad = formRow(form, "Municipio:", combo());
  oCbxLocalidad = formRow(form, "Localidad:", combo());
  oReferencia = formRow(form, "Referencia:", new QPlainTextEdit(this));

  connect(oCodPostal, &QLineEdit::textChanged, this,
          [this](const QString& t) { oBtnCodPostal->setEnabled(!t.trimmed().isEmpty()); });
  connect(oBtnCodPostal, &QPushButton::clicked, this, [this] { CODPOSTALBUSCAR(combos()); });
  connect(oCalle, &QLineEdit::editingFinished, this,
          [this] { oCalle->setText(QString::fromStdString(spacesCleaned(utf8(oCalle->text())))); });
  connectAddressCascade(combos(), this);
  // Runs after every combo exists, and makes editable those whose catalog is not installed.
  openWhereCatalogMissing(combos());
}

AddressCombos TDireccion::combos() const {
  return {oCodPostal, oCbxPais, oCbxEstado, oCbxCiudad, oCbxColonia, oCbxLocalidad};
}

void TDireccion::markInvoiceFields() {
  QWidget* fields[] = {oCalle, oNoExterior, oCbxColonia, oCbxPais, oCbxEstado, oCbxCiudad};
  // The postal code's label belongs to its row layout, not to the line edit, so it is looked up
  // through cpRow_.
  QList<QWidget*> labels{form_->labelForField(cpRow_)};
  for (QWidget* field : fields) labels << form_->labelForField(field);
  for (QWidget* label : labels)
    if (label) {
      label->setStyleSheet(QStringLiteral("color: red"));
      label->setToolTip(QStringLiteral("Dato que pide la factura electrónica"));
    }
}

bool TDireccion::Leer(const std::optional<core::Value>& key) {
  if (!oDataSet) return false;
  data::TDBFDataSet& ds = *oDataSet;
  // The snapshot is dropped first, so a failed seek leaves no stale shown_ for Grabar.
  shown_.reset();
  // With a key the row is sought first; without one the data set's current row is read.
  if (key && !ds.Seek(*key)) return false;
  oCodPostal->setText(QString::fromStdString(fieldText(ds, "CODPOSTAL")));
  oNoExterior->setText(QString::fromStdString(fieldText(ds, "NOEXTERIOR")));
  oNoInterior->setText(QString::fromStdString(fieldText(ds, "NOINTERIOR")));
  oReferencia->setPlainText(QString::fromStdString(fieldText(ds, "REFERENCIA")));
  oCalle->setText(QString::fromStdString(fieldText(ds, "CALLE")));
  guarded([&] { fillAddressCombo(*oCbxPais, data::SQLPAISCARGA(false, false, true)); });
  showStored(*oCbxPais, fieldText(ds, "PAIS"), fieldText(ds, "ID_PAIS"));
  guarded([&] { fillAddressCombo(*oCbxEstado, data::SQLESTADOCARGA(false, true)); });
  showStored(*oCbxEstado, fieldText(ds, "ESTADO"), fieldText(ds, "ID_ESTADO"));
  // The stored ID_ESTADO, not the combo's choice, filters the municipalities and localities loaded
  // next.
  const core::Value state(fieldText(ds, "ID_ESTADO"));
  guarded([&] {
    fillAddressCombo(*oCbxCiudad, data::SQLMUNICIPIOCARGA(state, false, true), kMunicipioKeyWidth);
  });
  showStored(*oCbxCiudad, fieldText(ds, "CIUDAD"), fieldText(ds, "ID_CIUDAD"));
  guarded([&] {
    fillAddressCombo(*oCbxLocalidad, data::SQLLOCALIDADCARGA(state, false, false, true), kLocalidadKeyWidth);
  });
  showStored(*oCbxLocalidad, fieldText(ds, "LOCALIDAD"), fieldText(ds, "ID_LOCALID"));
  guarded([&] {
    fillAddressCombo(*oCbxColonia,
                     data::SQLCOLONIACARGA(core::Value(fieldText(ds, "CODPOSTAL")), false, false, true),
                     kColoniaKeyWidth);
  });
  showStored(*oCbxColonia, fieldText(ds, "COLONIA"), fieldText(ds, "ID_COLONIA"));
  // Taken after every combo is loaded and set, so it records exactly what was shown before any
  // edit.
  shown_ = addressShown(combos());
  return true;
}

bool TDireccion::allEmpty() const {
  for (const QLineEdit* e :
       {static_cast<const QLineEdit*>(oCalle), static_cast<const QLineEdit*>(oNoExterior),
        static_cast<const QLineEdit*>(oNoInterior), static_cast<const QLineEdit*>(oCodPostal)})
    if (!e->text().trimmed().isEmpty()) return false;
  if (!oReferencia->toPlainText().trimmed().isEmpty()) return false;
  // The country's default item ("México", no key) is no choice of the user.
  if (chosenKey(*oCbxPais)) return false;
  for (const ui::TComboBox* b : {oCbxColonia, oCbxEstado, oCbxCiudad, oCbxLocalidad})
    if (!chosenName(*b).empty()) return false;
  return true;
}

bool TDireccion::Grabar(data::TDBFDataSet* dataSet, const std::optional<core::Value>& key) {
  // A data set passed in takes precedence over oDataSet.
  data::TDBFDataSet* ds = dataSet ? dataSet : oDataSet.get();
  // Nothing is written when every box is empty, and that counts as a failure.
  if (!ds || allEmpty()) return false;
  bool found = true;
  if (key) {
    found = ds->Seek(*key);
    // An existing row is opened for editing. A missing one is appended with TIPO from cTipo and
    // the key in CLAVE. Either step failing stops the write.
    if (found ? !ds->Edit() : !ds->AddNew()) return false;
    if (!found) {
      ds->FieldPut("TIPO", core::Value(cTipo));
      ds->FieldPut("CLAVE", *key);
    }
  }
  auto put = [&](const char* field, const std::string& value) {
    if (ds->IsField(field)) ds->FieldPut(field, core::Value(value));
  };
  put("CODPOSTAL", trimmed(utf8(oCodPostal->text())));
  put("NOEXTERIOR", trimmed(utf8(oNoExterior->text())));
  put("NOINTERIOR", trimmed(utf8(oNoInterior->text())));
  put("CALLE", spacesCleaned(utf8(oCalle->text())));
  put("REFERENCIA", spacesCleaned(utf8(oReferencia->toPlainText())));
  // What was read and left as it was stays as stored; a new row takes everything shown.
  putAddressChoices(*ds, combos(), shown_ && found ? &*shown_ : nullptr);
  // Without a key the values go into the row or buffer the caller already opened, and saving is
  // left to the caller.
  if (!key) return true;
  return ds->Update();
}

core::Value TDireccion::GuardarArray() const {
  // Twenty-four slots, each empty text at first; slots 11 to 19 (1-based) are never filled here. A
  // combo's name and key sit apart: colonia key 5 and name 20; localidad, ciudad, estado and país
  // names in 6, 8, 9 and 10 and their keys in 21 to 24.
  std::vector<core::Value> a(24, core::Value(""));
  a[0] = core::Value(trimmed(utf8(oCodPostal->text())));
  a[1] = core::Value(spacesCleaned(utf8(oCalle->text())));
  a[2] = core::Value(trimmed(utf8(oNoExterior->text())));
  a[3] = core::Value(trimmed(utf8(oNoInterior->text())));
  a[4] = core::Value(chosenKey(*oCbxColonia).value_or(""));
  a[5] = core::Value(chosenName(*oCbxLocalidad));
  a[6] = core::Value(spacesCleaned(utf8(oReferencia->toPlainText())));
  a[7] = core::Value(chosenName(*oCbxCiudad));
  a[8] = core::Value(chosenName(*oCbxEstado));
  a[9] = core::Value(chosenName(*oCbxPais));
  a[19] = core::Value(chosenName(*oCbxColonia));
  a[20] = core::Value(chosenKey(*oCbxLocalidad).value_or(""));
  a[21] = core::Value(chosenKey(*oCbxCiudad).value_or(""));
  a[22] = core::Value(chosenKey(*oCbxEstado).value_or(""));
  a[23] = core::Value(chosenKey(*oCbxPais).value_or(""));
  core::Value out = core::Value::array();
  for (auto& v : a) out.asArray().push_back(v);
  return out;
}

void TDireccion::LeerArray(const core::Value& list) {
  shown_.reset();
  if (!list.isArray()) return;
  auto at = [&](size_t position) {
    const auto& a = list.asArray();
    // Positions are 1-based, as GuardarArray lays them out; a position past the end reads as
    // empty.
    return position <= a.size() ? textOf(a[position - 1]) : std::string();
  };
  // A key where one is kept, else the value of the name position, taken as a key or as a name.
  auto choose = [](ui::TComboBox& combo, const std::string& key, const std::string& other) {
    if (chooseByKey(combo, key)) return;
    if (!chooseByKey(combo, other)) chooseByName(combo, other);
  };
  oCodPostal->setText(QString::fromStdString(at(1)));
  oCalle->setText(QString::fromStdString(at(2)));
  oNoExterior->setText(QString::fromStdString(at(3)));
  oNoInterior->setText(QString::fromStdString(at(4)));
  oReferencia->setPlainText(QString::fromStdString(at(7)));
  guarded([&] {
    fillAddressCombo(*oCbxPais, data::SQLPAISCARGA(false, false, true));
    choose(*oCbxPais, at(24), at(10));
  });
  guarded([&] {
    fillAddressCombo(*oCbxEstado, data::SQLESTADOCARGA(false, true));
    choose(*oCbxEstado, at(23), at(9));
  });
  // Country and state are set first, because loadStateChildren reads the chosen state's key to
  // fill municipalities and localities.
  loadStateChildren(combos(), false);
  choose(*oCbxCiudad, at(22), at(8));
  choose(*oCbxLocalidad, at(21), at(6));
  guarded([&] {
    // Colonias are loaded by the postal code in slot 1, just as Leer loads them by CODPOSTAL.
    fillAddressCombo(*oCbxColonia, data::SQLCOLONIACARGA(core::Value(at(1)), false, false, true),
                     kColoniaKeyWidth);
  });
  // The colonia's key is in slot 5 and its name in slot 20, the reverse of the other combos'
  // layout.
  choose(*oCbxColonia, at(5), at(20));
}

}  // namespace noravik::catalogs
