#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "messaging/mail_service.h"

namespace noravik::messaging {

// The silent mailer the registers use right after printing: New, then GetDatas, then Send when it
// answered true, then End. The account is the kind's (falling back to cMailDefault, with the shared
// accounts' rules); the subject and message templates are filled with aDefVars; the wait box shows
// while it works and the send runs on a worker behind it. Send answers true only when the server
// accepted the mail.
class zMail {
 public:
  std::string cMailTo = "Gral";
  std::string cMailDefault = "Gral";
  std::vector<std::string> aSendTo;
  std::vector<std::filesystem::path> aAttached;
  std::filesystem::path cImagenLogo;
  std::string cUserName, cFromMail, cSubject, cMessage;  // SetDatas
  std::vector<MailVariable> aDefVars;
  bool lLogo = true;
  int nError = 0;  // 0: ready
  MailEnvironment oEnvironment = MailEnvironment::fromSettings();
  MailOutcome oOutcome;  // of the last Send

  void New(QWidget* owner = nullptr);
  // The message from the settings of the kind; false when the mailer is not ready.
  bool GetDatas();
  // GetDatas with the caller's sender, subject and message.
  bool SetDatas();
  bool Send();
  void End();

 private:
  MailAccount account_;
  MailComposition mail_;
  QPointer<QWidget> owner_;
};

}  // namespace noravik::messaging
