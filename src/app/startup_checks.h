#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/startup.h"
#include "shell/user_login.h"

// The start of the program up to the log-in, with what every folder above the shell brings to it.
// `main` and the tests run it through here.
namespace noravik::app {

// The company's checks of the folders above the shell, each telling the user in the program's boxes:
// the list of certification providers; the certificate (CSD) of [SAT] Certificado (a stop box when it
// is not set, missing, expired or no seal certificate, an information box when it expires within
// [SAT] Dias); the provider's options of [CFD] PAC (a warning box when this program does not serve it).
shell::CompanyChecks companyChecks();

// The start of the company: the settings and the data folder (prepare), then the company opened with
// every check. Questions and messages are the program's boxes; a first start offers a new company or
// joining another workstation's; a table that does not open is offered to the normaliser; the catSAT task of
// an update downloads the SAT catalogs unattended.
class ProgramStart {
 public:
  // `windows` brings what the program's windows add: the splash's lines and progress, and who
  // authorises clearing a dead process's mark. What it sets is kept; the rest is the program's.
  ProgramStart(std::filesystem::path installation, std::string structure, shell::StartupHooks windows = {});
  ~ProgramStart();
  ProgramStart(const ProgramStart&) = delete;  // its repair hook works on this object's sequence
  ProgramStart& operator=(const ProgramStart&) = delete;

  // Settings, data folder and first run (see shell::StartupSequence::prepare).
  shell::StartupSequence::Prepared prepare();

  // After prepare: an update a crash interrupted rolled back; refused (false) while maintenance or an
  // update runs on another workstation; the update's one-shot tasks; the tables; the standard
  // concepts; the identity and its check; the company's settings with companyChecks().
  bool openCompany();

  // After openCompany: the log-in window (shell::ZUSERLOGIN) on `session`. The first supervisor is
  // offered only to a company this workstation installed that never had users (see
  // shell::UserSession::needsFirstSupervisor). 1 when a user logged in.
  int logIn(shell::UserSession& session, const std::function<void(const shell::ZUser&)>& onPostUser = {});

  shell::StartupSequence& sequence() { return *start_; }
  const shell::StartupHooks& hooks() const { return hooks_; }
  const std::string& structure() const { return structure_; }

 private:
  std::string structure_;
  shell::StartupHooks hooks_;
  std::unique_ptr<shell::StartupSequence> start_;
  shell::StartupSequence::Prepared prepared_ = shell::StartupSequence::Prepared::Ready;
};

}  // namespace noravik::app
