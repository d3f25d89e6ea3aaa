#include "app/startup_checks.h"

#include "catalogs/cat_sat_down.h"
#include "cfdi_services/certificado_sat.h"
#include "cfdi_services/pac_config.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "parameters/conceptos.h"
#include "platform/crypto/secret_store.h"
#include "platform/dbf/transaction.h"
#include "shell/company_join.h"
#include "shell/self_update.h"

namespace noravik::app {

namespace fs = std::filesystem;

shell::CompanyChecks companyChecks() {
  shell::CompanyChecks checks;
  checks.providers = [] {
    cfdi_services::cargarPACs(crypto::SecretStore(crypto::SecretStore::defaultKeyFile()));
  };
  checks.certificate = [] {
    const cfdi_services::AvisoCertificado aviso = cfdi_services::VALIDACERTIFICADO();
    using Tipo = cfdi_services::AvisoCertificado::Tipo;
    if (aviso.tipo == Tipo::Alto) foundation::ZMSGSTOP(aviso.texto);
    if (aviso.tipo == Tipo::Informacion) foundation::ZMSGINFO(aviso.texto);
  };
  checks.providerOptions = [] {
    if (const auto aviso = cfdi_services::cargarOpcionesPAC()) foundation::ZMSGWARNING(*aviso);
  };
  return checks;
}

ProgramStart::ProgramStart(fs::path installation, std::string structure, shell::StartupHooks windows)
    : structure_(std::move(structure)), hooks_(std::move(windows)) {
  if (!hooks_.confirm)
    hooks_.confirm = [](const std::string& question, const std::string& title) {
      return foundation::ZMSGYESNO(question, title);
    };
  if (!hooks_.stop)
    hooks_.stop = [](const std::string& text, const std::string& title) {
      foundation::ZMSGSTOP(text, title);
    };
  if (!hooks_.repairTable)
    hooks_.repairTable = [this](const std::string& table, const std::string& label) {
      if (!foundation::ZMSGYESNO(label + "\r\n¿ Desea normalizar la tabla " + table +
                                     " y reconstruir sus índices ?\r\nSi no, sus ventanas no se abrirán.",
                                 "Normalización de Datos"))
        return false;
      const std::string error = start_->repairTable(table, structure_);
      if (!error.empty()) foundation::ZMSGSTOP(error, "Normalización de Datos");
      return true;  // tried again; a table that still fails is offered again
    };
  // The first start of an installation offers a new company or joining another workstation's.
  if (!hooks_.firstRun)
    hooks_.firstRun = [](const fs::path& installation) {
      return shell::askFirstRun(installation, crypto::SecretStore::defaultKeyFile());
    };
  if (!hooks_.downloadCatalogs)
    hooks_.downloadCatalogs = [] {
      catalogs::zCatSATDown download;
      download.lAutoDownload = true;
      download.exec();
    };
  start_ = std::make_unique<shell::StartupSequence>(std::move(installation), hooks_);
}

ProgramStart::~ProgramStart() = default;

shell::StartupSequence::Prepared ProgramStart::prepare() {
  prepared_ = start_->prepare(structure_);
  return prepared_;
}

int ProgramStart::logIn(shell::UserSession& session,
                        const std::function<void(const shell::ZUser&)>& onPostUser) {
  const bool installed = prepared_ == shell::StartupSequence::Prepared::Installed;
  return shell::ZUSERLOGIN(session, installed || session.needsFirstSupervisor(), onPostUser);
}

bool ProgramStart::openCompany() {
  // An update a crash interrupted is undone before anything reads the files it was replacing; a
  // journal that names files no update writes is set aside unapplied, and the user is told.
  const shell::UpdateRecovery update = shell::recoverInterruptedUpdate(shell::UpdateFolders::fromSettings(
      foundation::localPath(foundation::appdataGet<std::string>("Dir_Sistema", ""))));
  if (!update.refused.empty()) hooks_.stop(update.refused, "Actualización del Sistema");
  // Data maintenance or an update running on another workstation: the company is not opened.
  if (start_->processRunning()) return false;
  // A transaction a crash interrupted is put back before the tables are read; a journal that cannot
  // be (planted in the shared folder, damaged) is set aside unapplied, and the user is told.
  std::vector<std::string> setAside;
  try {
    dbf::recoverJournals(start_->dataFolder(), {}, false, &setAside);
  } catch (const std::exception& e) {
    // Each table that cannot be opened for it says so again.
    foundation::LOGDEBUG(std::string("Transacciones interrumpidas: ") + e.what());
  }
  for (const std::string& text : setAside) hooks_.stop(text, "Transacción interrumpida");
  start_->runUpdateTasks(structure_);
  start_->openTables();
  if (const auto concepts = parameters::ACTUALIZACONCEPTOS(
          foundation::localPath(foundation::appdataGet<std::string>("DIR_Datos", "")));
      !concepts.error.empty())
    foundation::LOGDEBUG("ACTUALIZACONCEPTOS: " + concepts.error);
  start_->readIdentity();
  shell::VALIDAEMPRESA(hooks_.stop);
  // A provider's credential left in plain (an update, an earlier version) is protected before the
  // company's CFDI settings are loaded.
  cfdi_services::protegerCredencialesPAC(
      foundation::localPath(foundation::appdataGet<std::string>("DIR_SAT", "")),
      crypto::SecretStore(crypto::SecretStore::defaultKeyFile()));
  shell::EmpresaConfig(companyChecks());
  return true;
}

}  // namespace noravik::app
