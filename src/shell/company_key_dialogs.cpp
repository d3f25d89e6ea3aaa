/*
 * Qt windows over the company-key functions. LlaveDialog gathers a file and a passphrase, plus a
 * confirmation for export or a supervisor and password for import. exportarLlave and importarLlave
 * run the dialog in a loop, showing each refusal and reopening it until the operation succeeds or
 * the user closes it. ofrecerLlaveDeEmpresa is the start-up check: it asks whether to import only
 * when companyKeyState says the key is not ours.
 */
#include "shell/company_key_dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "foundation/boxes/message_box.h"
#include "platform/crypto/secret_store.h"
#include "ui/button_row.h"

namespace noravik::shell {

namespace {

constexpr const char* kTitle = "Llave de la Empresa";

QLineEdit* hidden(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

}  // namespace

// Only the fields of the mode are created, so oConfirma is read only after Export, and oSupervisor
// and oClave only after Import.
LlaveDialog::LlaveDialog(Mode mode, QWidget* parent) : QDialog(parent), mode_(mode) {
  setWindowTitle(QString::fromUtf8(mode == Mode::Export ? "Exportar Llave" : "Importar Llave"));
  auto* form = new QFormLayout;
  oArchivo = new QLineEdit(this);
  auto* browse = new QPushButton(QStringLiteral("..."), this);
  form->addRow(QStringLiteral("Archivo:"), ui::withButton(oArchivo, browse));
  oFrase = hidden(this);
  form->addRow(QStringLiteral("Frase de paso:"), oFrase);
  if (mode == Mode::Export) {
    oConfirma = hidden(this);
    form->addRow(QStringLiteral("Confirmar frase:"), oConfirma);
  } else {
    oSupervisor = new QLineEdit(this);
    oClave = hidden(this);
    form->addRow(QStringLiteral("Supervisor:"), oSupervisor);
    form->addRow(QStringLiteral("Contraseña:"), oClave);
  }
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("&Proceder"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("&Cerrar"), QDialogButtonBox::RejectRole);
  auto* layout = new QVBoxLayout(this);
  auto* note =
      new QLabel(QString::fromUtf8(
                     mode == Mode::Export
                         ? "La llave sale envuelta bajo la frase de paso (al menos 12 caracteres). Guarde la "
                           "frase aparte del archivo."
                         : "Elija el archivo exportado en una estación que ya trabaja con la empresa; un "
                           "supervisor de la empresa confirma con su contraseña."),
                 this);
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addLayout(form);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString filter = QStringLiteral("Llave exportada (*.nvk);;Todos los archivos (*)");
    // Export picks a file to write and import picks an existing one; both start from the path
    // already typed.
    const QString chosen = mode_ == Mode::Export
                               ? QFileDialog::getSaveFileName(this, windowTitle(), oArchivo->text(), filter)
                               : QFileDialog::getOpenFileName(this, windowTitle(), oArchivo->text(), filter);
    if (!chosen.isEmpty()) oArchivo->setText(chosen);
  });
  resize(520, sizeHint().height());
}

void exportarLlave(const UserSession& session, QWidget* parent) {
  // The supervisor is checked before the dialog opens so that no passphrase is typed in vain;
  // exportCompanyKey checks again.
  if (!session.current() || !session.current()->UsrSupervisor()) {
    foundation::ZMSGSTOP("Sólo un supervisor puede exportar la llave de la empresa.", kTitle);
    return;
  }
  LlaveDialog dialog(LlaveDialog::Mode::Export, parent);
  // The same dialog is shown again after a refusal, so the typed values remain for correction.
  while (dialog.exec() == QDialog::Accepted) {
    const std::string error =
        exportCompanyKey(session, dialog.oArchivo->text().trimmed().toStdString(),
                         dialog.oFrase->text().toStdString(), dialog.oConfirma->text().toStdString());
    if (error.empty()) {
      foundation::ZMSGINFO("La llave se exportó a " + dialog.oArchivo->text().trimmed().toStdString() + ".",
                           kTitle);
      return;
    }
    foundation::ZMSGSTOP(error, kTitle);
  }
}

bool importarLlave(const UserFiles& files, const std::filesystem::path& keyFile, QWidget* parent) {
  LlaveDialog dialog(LlaveDialog::Mode::Import, parent);
  while (dialog.exec() == QDialog::Accepted) {
    // The file and the supervisor are trimmed and the supervisor upper-cased; the passphrase and
    // the password are passed exactly as typed.
    const KeyImport result = importCompanyKey(files, dialog.oArchivo->text().trimmed().toStdString(),
                                              dialog.oFrase->text().toStdString(),
                                              dialog.oSupervisor->text().trimmed().toUpper().toStdString(),
                                              dialog.oClave->text().toStdString(), keyFile);
    // The password is cleared after every attempt, so a retry needs it typed again, while the
    // passphrase stays.
    dialog.oClave->clear();
    if (result.error.empty()) {
      foundation::ZMSGINFO(
          "La llave de la empresa quedó instalada en esta estación." +
              (result.setAside.empty()
                   ? std::string()
                   : "\r\nLa llave que tenía esta estación se guardó en " + result.setAside.string() + "."),
          kTitle);
      return true;
    }
    foundation::ZMSGSTOP(result.error, kTitle);
  }
  return false;
}

// Answers true without asking when the key is ours, false when the user declines, and otherwise
// whatever the import dialog ends with.
bool ofrecerLlaveDeEmpresa(const UserFiles& files) {
  const CompanyKeyState state = companyKeyState(files);
  if (state == CompanyKeyState::Ours) return true;
  if (!foundation::ZMSGYESNO(joiningMessage(state) + "\r\n\r\n¿ Desea importar la llave ahora ?", kTitle))
    return false;
  return importarLlave(files, files.secrets->keyFile());
}

}  // namespace noravik::shell
