/*
 * Builds and runs the "Empresa" form, which edits the company's fiscal identity. The constructor
 * lays out the general-data group and connects the field rules. FormInitialize opens Params, sizes
 * the edits from its field widths and reads the stored identity, and show puts that identity into
 * the controls. The address combos are filled from catalogs_, with each item bound to its catalog
 * key, so identity() can read back both the text and the key. The filling_ flag mutes Anychanged
 * while the code fills controls itself, so only the user's changes enable "Aplicar". Save stores
 * the identity, reads it back, shows it again and refreshes each main window.
 */
#include "shell/company_page.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "data/dataset_dbf.h"
#include "data/dataset_open.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/environment.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "platform/core/date.h"
#include "platform/core/letter_case.h"
#include "shell/kvo_principal.h"
#include "shell/startup.h"
#include "ui/user_rights.h"

namespace noravik::shell {

using core::Value;

namespace {

// Caption of every message box this form raises.
constexpr const char* kTitle = "Empresa";

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// Values are trimmed, so nothing identity() collects carries leading or trailing blanks into
// Params.
std::string text(const QLineEdit* edit) {
  return foundation::trimmed(edit->text().toStdString());
}

std::string text(const QComboBox* combo) {
  return foundation::trimmed(combo->currentText().toStdString());
}

// Shows a catalog list in a combo: the texts as items, the keys bound to them; the text stays.
void fill(ui::TComboBox* combo, const CatalogList& list) {
  // The typed text is saved first because clear() would erase it even when it is no item of the
  // new list.
  const QString kept = combo->currentText();
  combo->clear();
  // aId is cleared together with aItemsBound, so no key of the previous list stays bound.
  combo->aId.clear();
  combo->aItemsBound.clear();
  // Texts and keys are paired by position and the loop runs over keys, so list.texts must hold at
  // least as many entries as list.keys.
  for (size_t i = 0; i < list.keys.size(); ++i) {
    combo->addItem(q(list.texts[i]));
    combo->aItemsBound.emplace_back(list.keys[i]);
  }
  // When the kept text is no item, findText gives -1 and the selection is cleared; setEditText
  // then puts the text back, so a typed name survives a refill.
  combo->setCurrentIndex(combo->findText(kept));
  combo->setEditText(kept);
}

// The key of the item the combo shows; nothing when its text is no item of the catalog.
std::optional<std::string> keyOf(const ui::TComboBox* combo) {
  // The index of the combo item is also the index of its key, because fill added both in the same
  // order.
  const int index = combo->findText(combo->currentText(), Qt::MatchExactly);
  // An item with no bound key gives nothing. For example, "México" is added in generalData before
  // any fill, so aItemsBound is empty and index 0 is out of range.
  if (index < 0 || index >= static_cast<int>(combo->aItemsBound.size())) return std::nullopt;
  const Value& key = combo->aItemsBound[static_cast<size_t>(index)];
  // A bound key that is not text gives an empty string, which differs from nothing.
  return key.isText() ? key.asText() : std::string();
}

void selectKey(ui::TComboBox* combo, const std::string& key, const std::string& fallbackText) {
  // When ScanBound gives 0 for the key, the catalog's name is shown as plain text instead of a
  // selected item.
  if (combo->ScanBound(Value(key)) == 0) combo->setEditText(q(fallbackText));
}

// The column width from the table definition, so an edit never accepts more than Params can hold;
// `fallback` is used when the table or the field is absent.
int widthOf(const data::TDBFDataSet* params, const char* field, int fallback) {
  if (!params || !params->IsField(field)) return fallback;
  return params->FieldObject(field).length;
}

}  // namespace

// generalData must create the controls before fieldRules connects them, and updateState needs oRFC
// and oBtnAplicar to exist. With lAnyChanged still false, "Aplicar" starts disabled.
TSysRegister::TSysRegister(std::shared_ptr<CompanyCatalogs> catalogs, QWidget* parent)
    : ui::ZForm(parent), catalogs_(std::move(catalogs)) {
  resize(862, 591);
  auto* layout = new QVBoxLayout(this);
  oBanner = new QLabel(QStringLiteral("Empresa"), this);
  QFont bannerFont(QStringLiteral("Arial"), 18, QFont::Bold);
  oBanner->setFont(bannerFont);
  oBanner->setStyleSheet(QStringLiteral(
      "color: white; padding: 6px; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #00008b, "
      "stop:1 #4a6fa5);"));
  layout->addWidget(oBanner);
  oAviso = new QLabel(this);
  oAviso->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
  oAviso->setWordWrap(true);
  // Hidden until show finds fields that cannot be read.
  oAviso->setVisible(false);
  layout->addWidget(oAviso);
  layout->addWidget(generalData(), 1);
  fieldRules();
  oBtnAplicar = new ui::TGlassBtn(QStringLiteral("Aplicar"), this);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(oBtnAplicar);
  layout->addLayout(bottom);
  // Save's result is dropped here, because Save shows its own messages.
  connect(oBtnAplicar, &QPushButton::clicked, this, [this] { Save(); });
  updateState();
}

// "Datos Generales": the company's identity and address, a caption beside each field.
QGroupBox* TSysRegister::generalData() {
  auto* group = new QGroupBox(QStringLiteral("Datos Generales"), this);
  group->setStyleSheet(
      QStringLiteral("QGroupBox { border: 1px solid #00008b; margin-top: 12px; } "
                     "QGroupBox::title { color: #00008b; }"));
  auto* grid = new QGridLayout(group);
  int row = 0;
  // A pair in `column` c goes to grid columns 2c (caption) and 2c+1 (control). Column 1 therefore
  // uses grid columns 2 and 3, and `span` widens only the control.
  auto place = [&](const char* caption, QWidget* control, int column = 0, int span = 1) {
    auto* label = new QLabel(QString::fromUtf8(caption), group);
    label->setBuddy(control);
    grid->addWidget(label, row, column * 2);
    grid->addWidget(control, row, column * 2 + 1, 1, span);
  };
  // An edit or a combo box with its caption as label and hint, placed in the current row.
  auto edit = [&](const char* caption, int length, int column = 0, int span = 1) {
    auto* e = new ui::TEdit(group);
    e->setPlaceholderText(QString::fromUtf8(caption));
    // A length of 0 sets no limit here; FormInitialize later replaces some limits with the Params
    // widths.
    if (length > 0) e->setMaxLength(length);
    // textEdited is emitted only for the user's typing, not for setText, so filling the form does
    // not count as a change.
    connect(e, &QLineEdit::textEdited, this, [this] { Anychanged(); });
    place(caption, e, column, span);
    return e;
  };
  auto combo = [&](const char* caption, int column = 0, int span = 1) {
    auto* c = new ui::TComboBox(group);
    c->setEditable(true);
    // NoInsert keeps typed text out of the item list, so items stay paired with aItemsBound.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->lineEdit()->setPlaceholderText(QString::fromUtf8(caption));
    connect(c->lineEdit(), &QLineEdit::textEdited, this, [this] { Anychanged(); });
    place(caption, c, column, span);
    return c;
  };

  oRFC = edit("R.F.C.", 15);
  oRFC->setFont(QFont(QStringLiteral("Arial"), 10));
  ++row;
  oEmpresa = edit("Nombre o Razón Social", 60, 0, 3);
  ++row;
  oRazonSocial = edit("Nombre Comercial", 60, 0, 3);
  ++row;
  oCBxRegimen = combo("Régimen Fiscal", 0, 3);
  ++row;
  oCPostal = new ui::TEditBtn(group);
  oCPostal->setPlaceholderText(QStringLiteral("Código Postal"));
  oCPostal->setMaxLength(8);
  connect(oCPostal, &QLineEdit::textEdited, this, [this] { Anychanged(); });
  // F3 in the edit and the glass button beside it both run the same postal-code lookup.
  oCPostal->OnBtnClickF3 = [this](ui::TEditBtn&, const Value&) {
    CPostalBtnClick();
    return Value();
  };
  place("Código Postal", oCPostal);
  oBtnCodPostal = new ui::TGlassBtn(QString(), group);
  oBtnCodPostal->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  oBtnCodPostal->setFixedWidth(32);
  oBtnCodPostal->setToolTip(QStringLiteral("Buscar el Código Postal"));
  // The button takes grid column 2, the place of a second column's caption.
  grid->addWidget(oBtnCodPostal, row, 2, Qt::AlignLeft);
  connect(oBtnCodPostal, &QPushButton::clicked, this, [this] { CPostalBtnClick(); });
  ++row;
  oDireccion = edit("Calle", 50, 0, 3);
  ++row;
  oNumExterior = edit("Número Exterior", 10);
  oNumInterior = edit("Número Interior", 10, 1);
  ++row;
  oTelefonos = edit("Teléfonos", 0, 0, 3);
  ++row;
  oPais = combo("País");
  oPais->addItem(QStringLiteral("México"));  // a text only: its key comes with the catalogs
  oEstado = combo("Estado", 1);
  ++row;
  oCiudad = combo("Ciudad");
  oLocalidad = combo("Localidad", 1);
  ++row;
  oColonia = combo("Colonia", 0, 3);
  // The filters feed eventFilter: leaving the colonia or the RFC, and double-clicking the web
  // address.
  oColonia->lineEdit()->installEventFilter(this);
  ++row;
  oeCorreo = edit("Correo Electrónico", 0, 0, 3);
  ++row;
  oWeb = edit("Página Web", 0, 0, 3);
  oWeb->installEventFilter(this);
  oRFC->installEventFilter(this);
  return group;
}

// The mail and web addresses in lower case, the RFC in upper case, and every choice a change.
void TSysRegister::fieldRules() {
  // setText moves the cursor to the end, so the position is saved and restored; typing "A"
  // mid-text leaves the cursor after the new "a". Text that is already lower case is left alone.
  for (ui::TEdit* lower : {oeCorreo, oWeb})
    connect(lower, &QLineEdit::textEdited, lower, [lower](const QString& t) {
      if (t != t.toLower()) {
        const int at = lower->cursorPosition();
        lower->setText(t.toLower());
        lower->setCursorPosition(at);
      }
    });
  // The RFC is raised to capitals in the same way, keeping the cursor where it was.
  connect(oRFC, &QLineEdit::textEdited, oRFC, [this](const QString& t) {
    if (t != t.toUpper()) {
      const int at = oRFC->cursorPosition();
      oRFC->setText(t.toUpper());
      oRFC->setCursorPosition(at);
    }
  });
  // activated fires only for the user's choice, not for setCurrentIndex, so filling the form does
  // not trigger these handlers.
  connect(oPais, &QComboBox::activated, this, [this] { PaisChange(); });
  connect(oEstado, &QComboBox::activated, this, [this](int index) { EstadoChange(index); });
  for (ui::TComboBox* c : {oCiudad, oLocalidad, oColonia, oCBxRegimen})
    connect(c, &QComboBox::activated, this, [this] { Anychanged(); });
}

TSysRegister::~TSysRegister() {
  // The Params table opened in FormInitialize is closed with the form.
  if (oDBFParams) oDBFParams->Close();
}

void TSysRegister::FormInitialize() {
  const ui::UserRights* rights = ui::currentUserRights().get();
  foundation::LOGDEBUG("Parámetros " + (rights ? rights->userName() : std::string()) + " " +
                       foundation::ZNETGETUSER() + " " + core::Clock::current().now().toIso());
  // The main INI path comes from the application data, and is empty when it was never set.
  oIni = foundation::appdataGet<std::string>("cFileIni", "");
  oDBFParams = data::ZDBUSE("Params", true);
  // Without Params the whole form is disabled and nothing is loaded or savable.
  if (!oDBFParams) {
    foundation::ZMSGSTOP("No se pudo abrir la tabla de parámetros (Params).", kTitle);
    setEnabled(false);
    return;
  }
  oEmpresa->setMaxLength(widthOf(oDBFParams.get(), "EMPRESA", 60));
  oDireccion->setMaxLength(widthOf(oDBFParams.get(), "DIRECCION", 50));
  oNumExterior->setMaxLength(widthOf(oDBFParams.get(), "NOEXTERIOR", 10));
  oNumInterior->setMaxLength(widthOf(oDBFParams.get(), "NOINTERIOR", 10));
  oCPostal->setMaxLength(widthOf(oDBFParams.get(), "CODPOSTAL", 8));
  // The address combos are limited through their line edits, with 60 when a field is missing.
  for (auto [combo, field] :
       {std::pair{oColonia, "COLONIA"}, std::pair{oLocalidad, "LOCALIDAD"}, std::pair{oCiudad, "CIUDAD"},
        std::pair{oEstado, "ESTADO"}, std::pair{oPais, "PAIS"}})
    combo->lineEdit()->setMaxLength(widthOf(oDBFParams.get(), field, 60));
  try {
    loaded_ = readCompanyIdentity(*oDBFParams, oIni);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se pudieron leer los datos de la empresa:\r\n") + e.what(), kTitle);
    return;
  }
  show(loaded_);
}

void TSysRegister::show(const CompanyIdentity& id) {
  // Muted so that the setText and fill calls below do not mark the form as changed.
  filling_ = true;
  cRFC = id.rfc;
  aUnreadable = id.unreadable;
  oRFC->setText(q(id.rfc));
  oEmpresa->setText(q(id.nombre));
  oRazonSocial->setText(q(id.razonSocial));
  oCPostal->setText(q(id.codigoPostal));
  oDireccion->setText(q(id.direccion));
  oNumExterior->setText(q(id.noExterior));
  oNumInterior->setText(q(id.noInterior));
  oTelefonos->setText(q(id.telefonos));
  oeCorreo->setText(q(id.correo));
  oWeb->setText(q(id.web));

  // Without catalogs the address combos stay plain text boxes with no keys.
  if (catalogs_ && catalogs_->available()) {
    fill(oPais, catalogs_->countries());
    fill(oEstado, catalogs_->states());
    // The city and locality lists depend on the state, so they are loaded only when a state key is
    // stored.
    if (id.idEstado && !id.idEstado->empty()) {
      fill(oCiudad, catalogs_->municipalities(*id.idEstado));
      fill(oLocalidad, catalogs_->localities(*id.idEstado));
    }
    if (!id.codigoPostal.empty()) fill(oColonia, catalogs_->colonias(id.codigoPostal));
  }
  // The regime list is built for the stored RFC before the stored regime is looked up in it.
  LoadRegimenes(id.rfc);
  // The stored texts are set after the fills, because fill keeps whatever text the combo showed
  // before.
  oPais->setEditText(q(id.pais));
  oEstado->setEditText(q(id.estado));
  oCiudad->setEditText(q(id.ciudad));
  oLocalidad->setEditText(q(id.localidad));
  oColonia->setEditText(q(id.colonia));

  // The regime is found by its three-digit key.
  const std::string regime = id.regimenFiscal;
  // For example, a stored "123 Nombre" selects the first item starting with "123". A value shorter
  // than three characters, or with no matching item, is shown as plain text.
  const int found =
      regime.size() >= 3 ? oCBxRegimen->findText(q(regime.substr(0, 3)), Qt::MatchStartsWith) : -1;
  if (found >= 0)
    oCBxRegimen->setCurrentIndex(found);
  else
    oCBxRegimen->setEditText(q(regime));

  // The captions follow the order of identityFields() and are joined with ", ".
  if (!aUnreadable.empty()) {
    std::string names;
    for (const IdentityField& f : identityFields())
      if (std::find(aUnreadable.begin(), aUnreadable.end(), f.field) != aUnreadable.end())
        names += (names.empty() ? "" : ", ") + std::string(f.caption);
    oAviso->setText(
        q("Estos datos fueron cifrados por una versión anterior y no se pueden leer; escríbalos de "
          "nuevo antes de aplicar: " +
          names + "."));
  }
  oAviso->setVisible(!aUnreadable.empty());
  filling_ = false;
  // Reset after filling, so a freshly loaded or freshly saved identity leaves "Aplicar" disabled.
  lAnyChanged = false;
  updateState();
}

void TSysRegister::updateState() {
  // A stored valid RFC is the company's for good; until then it may be typed.
  oRFC->setReadOnly(rfcWellFormed(cRFC));
  oBtnAplicar->setEnabled(lAnyChanged);
}

void TSysRegister::Anychanged() {
  // Changes made while the form fills itself are ignored.
  if (filling_) return;
  lAnyChanged = true;
  updateState();
}

void TSysRegister::RFCExit() {
  if (rfcWellFormed(cRFC)) {
    if (oRFC->text() != q(cRFC)) oRFC->setText(q(cRFC));
    return;
  }
  // An RFC that is not yet stored is trimmed and capitalised, and the regime list follows it as
  // typed.
  oRFC->setText(oRFC->text().trimmed().toUpper());
  LoadRegimenes(text(oRFC));
}

void TSysRegister::LoadRegimenes(const std::string& rfc) {
  if (!catalogs_ || !catalogs_->available()) return;
  // The caller's flag is restored afterwards. show calls this while already muted, and RFCExit
  // calls it unmuted, so forcing false here would unmute the rest of show.
  const bool filling = filling_;
  filling_ = true;
  const QString kept = oCBxRegimen->currentText();
  oCBxRegimen->clear();
  for (const std::string& item : catalogs_->regimes(rfc)) oCBxRegimen->addItem(q(item));
  // The regime chosen stays chosen, by its three-digit key, while the new list holds it.
  const int found = kept.size() >= 3 ? oCBxRegimen->findText(kept.left(3), Qt::MatchStartsWith) : -1;
  if (found >= 0)
    oCBxRegimen->setCurrentIndex(found);
  else
    oCBxRegimen->setEditText(kept);
  filling_ = filling;
}

void TSysRegister::PaisChange() {
  // A new country refills only the states; the city and locality lists keep their items.
  if (catalogs_ && catalogs_->available()) fill(oEstado, catalogs_->states());
  Anychanged();
}

void TSysRegister::EstadoChange(int index) {
  // The bounds check covers items that have no bound key, which give no state.
  if (catalogs_ && catalogs_->available() && index >= 0 &&
      index < static_cast<int>(oEstado->aItemsBound.size())) {
    const Value& key = oEstado->aItemsBound[static_cast<size_t>(index)];
    const std::string state = key.isText() ? foundation::trimmed(key.asText()) : "";
    const CatalogList cities = catalogs_->municipalities(state);
    // A state with no municipalities leaves the previous city and locality lists in place.
    if (!cities.keys.empty()) {
      fill(oCiudad, cities);
      fill(oLocalidad, catalogs_->localities(state));
    }
  }
  Anychanged();
}

bool TSysRegister::CPostalBtnClick() {
  // The button always answers: the catalogs it reads, or the code, are named when missing.
  if (!catalogs_ || !catalogs_->available()) {
    foundation::ZMSGINFO("No están instalados los catálogos de direcciones del SAT (estados, municipios y "
                         "localidades):\r\nescriba la dirección, o use la opción Actualizar Catálogos del "
                         "menú Ayuda > SAT.",
                         "Código Postal");
    return false;
  }
  // When the postal-code catalog is absent, the states are still filled so one can be chosen by
  // hand.
  if (const std::string missing = catalogs_->postalCodesMissing(); !missing.empty()) {
    fill(oEstado, catalogs_->states());
    foundation::ZMSGINFO(missing, "Código Postal");
    return false;
  }
  const std::string code = text(oCPostal);
  const auto found = catalogs_->postalCode(code);
  if (!found) {
    foundation::ZMSGINFO("El código postal " + code + " no está en el catálogo del SAT.\r\nVerifique.",
                         "Código Postal");
    return false;
  }
  // The country is selected by its bound key; when that fails, its name is written instead.
  if (oPais->ScanBound(Value("MEX")) == 0) oPais->setEditText(QStringLiteral("México"));
  fill(oEstado, catalogs_->states());
  selectKey(oEstado, found->state, catalogs_->stateName(found->state));
  fill(oCiudad, catalogs_->municipalities(found->state));
  selectKey(oCiudad, found->municipality, catalogs_->municipalityName(found->municipality, found->state));
  fill(oLocalidad, catalogs_->localities(found->state));
  selectKey(oLocalidad, found->locality, catalogs_->localityName(found->locality, found->state));
  const CatalogList colonias = catalogs_->colonias(code);
  fill(oColonia, colonias);
  // The first colonia of the code is selected, when the code has any.
  if (!colonias.texts.empty()) oColonia->setCurrentIndex(0);
  Anychanged();
  return true;
}

void TSysRegister::ValidSpacios() {
  // For example, "Centro\r\nNorte" first becomes "Centro  Norte" and then "Centro Norte", because
  // the loop repeats until no double blank is left.
  std::string value = oColonia->currentText().toStdString();
  if (value.empty()) return;
  // A line break inside the name separates two words.
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  while (value.find("  ") != std::string::npos) value = foundation::replaceAll(value, "  ", " ");
  const QString clean = q(foundation::trimmed(value));
  // The text is written back only when it differs.
  if (clean != oColonia->currentText()) oColonia->setEditText(clean);
}

void TSysRegister::WebDblClick() {
  // Only a supervisor can open the page from here.
  if (!ui::currentUserIsSupervisor()) return;
  QString address = oWeb->text().trimmed();
  if (address.isEmpty()) return;
  if (!address.contains(QStringLiteral("://"))) address.prepend(QStringLiteral("http://"));
  QDesktopServices::openUrl(QUrl(address));
}

bool TSysRegister::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == oRFC) RFCExit();
    if (watched == oColonia->lineEdit()) ValidSpacios();
  } else if (event->type() == QEvent::MouseButtonDblClick && watched == oWeb) {
    WebDblClick();
  }
  // Events are always passed on, so this filter never consumes them.
  return ui::ZForm::eventFilter(watched, event);
}

// The key of each address combo is nothing when its text was typed rather than chosen from the
// catalog.
CompanyIdentity TSysRegister::identity() const {
  CompanyIdentity id;
  id.rfc = text(oRFC);
  id.nombre = text(oEmpresa);
  id.razonSocial = text(oRazonSocial);
  id.regimenFiscal = text(oCBxRegimen);
  id.codigoPostal = text(oCPostal);
  id.direccion = text(oDireccion);
  id.noExterior = text(oNumExterior);
  id.noInterior = text(oNumInterior);
  id.telefonos = text(oTelefonos);
  id.pais = text(oPais);
  id.estado = text(oEstado);
  id.ciudad = text(oCiudad);
  id.localidad = text(oLocalidad);
  id.colonia = text(oColonia);
  id.correo = text(oeCorreo);
  id.web = text(oWeb);
  id.idPais = keyOf(oPais);
  id.idEstado = keyOf(oEstado);
  id.idCiudad = keyOf(oCiudad);
  id.idLocalidad = keyOf(oLocalidad);
  id.idColonia = keyOf(oColonia);
  // The unreadable-field list is passed through as loaded, not as the user typed.
  id.unreadable = aUnreadable;
  return id;
}

bool TSysRegister::Save() {
  // With nothing changed this reports success without writing anything.
  if (!lAnyChanged) return true;
  if (!oDBFParams) return false;
  // The colonia is normalised here too, in case it never received a FocusOut.
  ValidSpacios();
  const CompanyIdentity id = identity();
  // The stored RFC goes along with the typed identity; a non-empty result is the refusal to show.
  const std::string error = saveCompanyIdentity(*oDBFParams, oIni, cRFC, id);
  if (!error.empty()) {
    foundation::ZMSGSTOP(error, kTitle);
    return false;
  }
  // Reading back makes the form show what Params now holds, and show clears lAnyChanged.
  loaded_ = readCompanyIdentity(*oDBFParams, oIni);
  show(loaded_);
  // The main window shows the company's name at once.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* main = qobject_cast<KvoPrincipal*>(top)) main->ShowUser();
  foundation::ZMSGINFO("Los datos de la empresa se guardaron.", kTitle);
  return true;
}

}  // namespace noravik::shell
