/*
 * Edits the outgoing-mail settings file in a dialog with one zMailGeneral page per mail section,
 * where CFD sections sit under a nested tab. The pages are loaded from the file when the dialog
 * opens and saved together on Grabar. Each page maps between its widgets and a MailPageValues
 * record, and the dialog passes its secret store to readMailPage and saveMailPages.
 * MuestraServidores keeps each non-general page's label stating which server its mail uses, and
 * reruns whenever a server or the General page's global-CFD box changes.
 */
#include "messaging/blat_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/boxes/message_box.h"
#include "messaging/mail_account.h"
#include "ui/banner_label.h"
#include "ui/button_row.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"

namespace noravik::messaging {

namespace {

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

bool is(const std::string& a, const char* b) {
  return QString::fromStdString(a).compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

zMailGeneral::zMailGeneral(std::string section, QWidget* parent) : ui::ZFolderPage(parent) {
  // The section must be set before CreateForm, because CreateForm picks the visible boxes from it.
  cMailTo = std::move(section);
  CreateForm(true);
}

void zMailGeneral::CreateForm(bool) {
  // This guard makes any later call a no-op, so the widgets are built only once.
  if (oServidor) return;
  auto* form = new QFormLayout(this);
  oServidor = new ui::TComboBoxMod(this);
  for (const auto& host : mailServerPresets()) oServidor->addItem(q(host));
  oPuerto = new ui::TEdit(this);
  oPuerto->setMaxLength(10);
  // The port accepts up to ten digits or nothing, since the port is optional.
  oPuerto->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}"), oPuerto));
  oSSL = new ui::TCheckBox(QStringLiteral("Requiere SSL"), this);
  // SSL can be toggled only when the transport is SmtpFull.
  oSSL->setEnabled(mailTransport() == MailTransport::SmtpFull);
  oUsuario = new ui::TEdit(this);
  oUsuario->setPlaceholderText(QStringLiteral("usuario@dominio.com"));
  oCorreo = new ui::TEdit(this);
  oCorreo->setPlaceholderText(QStringLiteral("usuario@dominio.com"));
  oClave = new ui::TEdit(this);
  oClave->setEchoMode(QLineEdit::Password);
  oClave->setPlaceholderText(QStringLiteral("contraseña de aplicación"));
  oAutenticado = new ui::TCheckBox(QStringLiteral("Servidor requiere autentificación"), this);
  oAsunto = new ui::TEdit(this);
  oMensaje = new QPlainTextEdit(this);
  oEnvioDirecto = new ui::TCheckBox(QStringLiteral("Enviar durante impresión (Solo CFD)"), this);
  oEnvioDirecto->setToolTip(QStringLiteral(
      "Si está activado, se realiza el envío del correo después de generar el timbrado del CFD."));
  oCorreoGlobal = new ui::TCheckBox(QStringLiteral("Correo Global CFD"), this);
  oCorreoGlobal->setToolTip(
      QStringLiteral("Si está activado, se usa para cualquier envío de documento CFD."));
  oLogo = new ui::TCheckBox(QStringLiteral("Anexar Logo de Empresa"), this);
  oDialogo = new ui::TCheckBox(QStringLiteral("Enviar con Diálogo"), this);
  oSelecCorreo = new ui::TCheckBox(QStringLiteral("Seleccionar Lista de Correos"), this);

  form->addRow(QStringLiteral("Servidor de correo:"), oServidor);
  oServidorEnUso = new QLabel(this);
  oServidorEnUso->setObjectName(QStringLiteral("servidorEnUso"));
  oServidorEnUso->setWordWrap(true);
  form->addRow(QString(), oServidorEnUso);
  auto* port = new QHBoxLayout;
  port->addWidget(oPuerto);
  port->addWidget(oSSL);
  form->addRow(QStringLiteral("Puerto SMTP (opcional):"), port);
  form->addRow(QStringLiteral("Usuario de la cuenta:"), oUsuario);
  form->addRow(QStringLiteral("Dirección de correo:"), oCorreo);
  form->addRow(QStringLiteral("Contraseña:"), oClave);
  form->addRow(QString(), oAutenticado);
  form->addRow(QStringLiteral("Asunto:"), oAsunto);
  form->addRow(QStringLiteral("Mensaje:"), oMensaje);
  // Section names are compared ignoring case. General shows direct sending, logo, dialog and
  // global CFD; other pages show list selection and the server label; CFDFC also shows global CFD.
  const bool general = is(cMailTo, "Gral");
  for (ui::TCheckBox* box :
       {oEnvioDirecto.data(), oCorreoGlobal.data(), oLogo.data(), oDialogo.data(), oSelecCorreo.data()})
    form->addRow(QString(), box);
  oEnvioDirecto->setVisible(general);
  oLogo->setVisible(general);
  oDialogo->setVisible(general);
  oCorreoGlobal->setVisible(general || is(cMailTo, "CFDFC"));
  oSelecCorreo->setVisible(!general);
  oServidorEnUso->setVisible(!general);
}

void zMailGeneral::GetOptionsMail(const std::filesystem::path& blatIni, const crypto::SecretStore& secrets) {
  // Every widget is overwritten from the record read for this section, so anything typed earlier
  // is lost.
  const MailPageValues v = readMailPage(blatIni, cMailTo, cMailDefault, secrets);
  oServidor->setCurrentText(q(v.servidor));
  oPuerto->setText(q(v.puerto));
  oSSL->setChecked(v.ssl);
  oUsuario->setText(q(v.usuario));
  oCorreo->setText(q(v.correo));
  oClave->setText(q(v.clave));
  oAutenticado->setChecked(v.autenticado);
  oAsunto->setText(q(v.asunto));
  oMensaje->setPlainText(q(v.mensaje));
  oEnvioDirecto->setChecked(v.envioDirecto);
  oCorreoGlobal->setChecked(v.correoCfdGlobal);
  oLogo->setChecked(v.enviarLogo);
  oDialogo->setChecked(v.dialogo);
  oSelecCorreo->setChecked(v.selecCorreo);
}

MailPageValues zMailGeneral::values() const {
  MailPageValues v;
  // Server, port, user and address are trimmed; the subject and message keep their spacing.
  v.servidor = oServidor->currentText().trimmed().toStdString();
  v.puerto = oPuerto->text().trimmed().toStdString();
  v.ssl = oSSL->isChecked();
  v.usuario = oUsuario->text().trimmed().toStdString();
  v.correo = oCorreo->text().trimmed().toStdString();
  v.clave = oClave->text().toStdString();  // as typed: a password is never trimmed
  v.autenticado = oAutenticado->isChecked();
  v.asunto = oAsunto->text().toStdString();
  v.mensaje = oMensaje->toPlainText().toStdString();
  v.envioDirecto = oEnvioDirecto->isChecked();
  v.correoCfdGlobal = oCorreoGlobal->isChecked();
  v.enviarLogo = oLogo->isChecked();
  v.dialogo = oDialogo->isChecked();
  v.selecCorreo = oSelecCorreo->isChecked();
  return v;
}

zBlatConfig::zBlatConfig(QWidget* parent, std::filesystem::path blatIni)
    : ui::TForm(parent), cFile(blatIni.empty() ? mailSettingsFile() : std::move(blatIni)) {
  setWindowTitle(QStringLiteral("Configuración de Correo"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ui::bannerLabel(QStringLiteral("Configuración de Correo Saliente"), this));
  oFolder = new QTabWidget(this);
  oFolderCfd = new QTabWidget;
  bool cfdAdded = false;
  for (const MailPage& p : mailPages()) {
    auto* page = new zMailGeneral(p.section);
    aPages.emplace_back(page);
    if (p.underCfd) {
      // The nested CFD tab is added once, at the first underCfd page, so it takes that page's
      // place among the top tabs.
      if (!cfdAdded) oFolder->addTab(oFolderCfd, QStringLiteral("CFD"));
      cfdAdded = true;
      oFolderCfd->addTab(page, QString::fromUtf8(p.caption));
    } else {
      oFolder->addTab(page, QString::fromUtf8(p.caption));
    }
  }
  layout->addWidget(oFolder, 1);
  oGrabar = new ui::TButton(QStringLiteral("&Grabar"), this);
  oCancelar = new ui::TButton(QStringLiteral("&Cancelar"), this);
  layout->addLayout(ui::buttonsAtRight({oGrabar, oCancelar}));
  connect(oGrabar, &QPushButton::clicked, this, [this] {
    // The dialog closes only after a successful save; a failed save keeps it open.
    if (Grabar()) done(1);
  });
  connect(oCancelar, &QPushButton::clicked, this, [this] { reject(); });
  resize(620, 680);
  // Load runs before the signals are connected, so filling the pages triggers nothing; the single
  // call after connecting sets every label.
  Load();
  for (const auto& page : aPages) {
    connect(page->oServidor, &QComboBox::currentTextChanged, this, [this] { MuestraServidores(); });
    connect(page->oCorreoGlobal, &QCheckBox::toggled, this, [this] { MuestraServidores(); });
  }
  MuestraServidores();
}

void zBlatConfig::MuestraServidores() {
  const auto cuenta = [](const zMailGeneral& p) { return !p.oServidor->currentText().trimmed().isEmpty(); };
  const zMailGeneral* general = nullptr;
  // The last page whose section is Gral wins. With none, every other page reports that General has
  // no server.
  for (const auto& page : aPages)
    if (is(page->cMailTo, "Gral")) general = page;
  const QString servidorGeneral = general ? general->oServidor->currentText().trimmed() : QString();
  const bool globalCfd = general && general->oCorreoGlobal->isChecked();
  const QString porGeneral = general && cuenta(*general)
                                 ? QStringLiteral("la cuenta de la página General (%1)").arg(servidorGeneral)
                                 : QStringLiteral("la página General, que aún no tiene servidor");
  for (const auto& page : aPages) {
    if (page == general) continue;
    QString texto;
    // Global CFD on General overrides every other page's label, even a page with its own server.
    if (globalCfd)
      texto =
          QStringLiteral("Con \"Correo Global CFD\" en la página General, se envía por ") + porGeneral + '.';
    else if (cuenta(*page))
      texto = QStringLiteral("Se envía por el servidor de esta página (%1).")
                  .arg(page->oServidor->currentText().trimmed());
    else
      texto = QStringLiteral("Sin servidor propio, se envía por ") + porGeneral + '.';
    page->oServidorEnUso->setText(texto);
  }
}

void zBlatConfig::Load() {
  for (auto& page : aPages) page->GetOptionsMail(cFile, oSecrets);
}

bool zBlatConfig::Grabar() {
  // The button is disabled against a second click during the save. It is re-enabled only on
  // failure, because success closes the dialog.
  oGrabar->setEnabled(false);
  std::vector<std::pair<std::string, MailPageValues>> pages;
  // Pages are passed in creation order, each keyed by its section.
  for (const auto& page : aPages) pages.emplace_back(page->cMailTo, page->values());
  try {
    saveMailPages(cFile, pages, oSecrets);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se pudo guardar la configuración de correo:\r\n") + e.what());
    oGrabar->setEnabled(true);
    return false;
  }
  // The accounts are read again as they are saved: the next mail already goes through them.
  foundation::ZMSGINFO("La configuración de correo se grabó y ya está en uso.");
  return true;
}

}  // namespace noravik::messaging
