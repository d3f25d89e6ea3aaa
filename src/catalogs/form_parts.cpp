/*
 * Builds the pieces the customer windows share: edits that turn typed text to capitals, the save
 * and cancel row, and the regime and CFDI-use combos filled from the SAT catalog readers. Both
 * combo loaders remember the key chosen before, refill through fillAddressCombo with keyed items,
 * and choose that key again. A reload therefore keeps the user's choice when the new list still
 * has it. A catalog error goes to the debug log and the loader returns before choosing anything.
 */
#include "catalogs/form_parts.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include "catalogs/direccion.h"
#include "data/catsat_readers.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "ui/button_row.h"

namespace noravik::catalogs {

namespace {

// {keys, descriptions} with each description led by its key, as the lists show them.
core::Value keyed(core::Value pairs) {
  // Anything but a pair of two arrays comes back untouched. Example: keys {"601"} with names
  // {"General"} give "601 - General". A name that already starts with its key is left as it is,
  // and so is an entry whose key is blank or not text.
  if (!pairs.isArray() || pairs.asArray().size() != 2) return pairs;
  const auto& keys = pairs.asArray()[0].asArray();
  auto& names = pairs.asArray()[1].asArray();
  for (size_t i = 0; i < keys.size() && i < names.size(); ++i) {
    const std::string key = keys[i].isText() ? keys[i].asText() : std::string();
    const std::string name = names[i].isText() ? names[i].asText() : std::string();
    if (key.find_first_not_of(' ') != std::string::npos && name.rfind(key, 0) != 0)
      names[i] = core::Value(key + " - " + name);
  }
  return pairs;
}

}  // namespace

ui::TEdit* newEdit(QWidget* parent, int maxLength, bool capitals) {
  auto* e = new ui::TEdit(parent);
  e->setMaxLength(maxLength);
  if (capitals)
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
      // Text already in capitals is left alone. Otherwise setText would move the cursor to the
      // end, so its position is saved and put back.
      if (t == t.toUpper()) return;
      const int pos = e->cursorPosition();
      e->setText(t.toUpper());
      e->setCursorPosition(pos);
    });
  return e;
}

std::pair<QPushButton*, QPushButton*> addSaveCancel(QBoxLayout* layout, QWidget* parent) {
  auto* save = new QPushButton(QStringLiteral("&Grabar"), parent);
  auto* cancel = new QPushButton(QStringLiteral("&Cancelar"), parent);
  layout->addLayout(ui::buttonsAtRight({save, cancel}));
  return {save, cancel};
}

bool loadRegimenes(ui::TComboBox& combo, const std::string& rfc) {
  // The length is counted in characters after trimming. 12 reads the "moral" catalog and 13 the
  // "fisica" one; any other length returns false before the combo is touched.
  const auto length = QString::fromStdString(rfc).trimmed().size();
  if (length != 12 && length != 13) return false;
  const std::string kept = chosenKey(combo).value_or("");
  try {
    fillAddressCombo(combo, keyed(data::SATREGIMENFISCALARRAY(core::Value("clave,descripcion"),
                                                              core::Value(length == 12 ? "moral" : "fisica"),
                                                              core::Value("Sí"), true)));
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error ") + e.what());
    return false;
  }
  // Signals are blocked while the old key is chosen again, so currentIndexChanged listeners are
  // not called for this choice. When the key is gone, the first entry is chosen.
  const QSignalBlocker block(combo);
  if (!chooseByKey(combo, kept)) combo.setCurrentIndex(0);
  return true;
}

void loadUsosCFDI(ui::TComboBox& combo, const std::string& rfc, const std::string& regimen) {
  const std::string kept = chosenKey(combo).value_or("");
  try {
    // Only the setting value "CFDV4.0" takes the catalog filtered by regime. Any other value,
    // including the "CFDV2" default for a missing setting, takes the older list for the RFC.
    if (foundation::appdataGet<std::string>("CFD_VersionXML", std::string("CFDV2")) == "CFDV4.0") {
      fillAddressCombo(combo, keyed(data::SATUSOCFDIXREGFISCAL(core::Value(rfc), regimen, true, 2)));
    } else {
      core::Value pairs = core::Value::array({core::Value::array(), core::Value::array()});
      const core::Value items = data::SQLUSOCFDICARGA(core::Value(rfc));
      if (items.isArray())
        for (const auto& item : items.asArray()) {
          const std::string t = item.asText();
          // Each older item is text whose key is what stands before the first '-'. For example,
          // "AB-CD" gives the key "AB"; with no '-' the whole text is the key.
          pairs.asArray()[0].asArray().push_back(core::Value(t.substr(0, t.find('-'))));
          pairs.asArray()[1].asArray().push_back(core::Value(t));
        }
      fillAddressCombo(combo, pairs);
    }
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error ") + e.what());
    return;
  }
  // When the old key is not in the new list, nothing else is chosen here, and signals are not
  // blocked as they are in loadRegimenes.
  chooseByKey(combo, kept);
}

}  // namespace noravik::catalogs
