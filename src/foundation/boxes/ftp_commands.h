#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/value.h"

class QWidget;

namespace noravik::foundation {

// The one-call helpers. nOp: 1 upload, 2 download, 3 remote file exists, 4 directory, 5 delete.
// Unless lSilent, uploads and downloads show the busy window titled with the server name while the
// transfer runs on a worker thread. Answers the operation's result: true when every file was
// transferred (upload, download), whether the file exists or was deleted, or the listing.
// `cancelRequested`, when given, is asked while the work runs (by the window's cancel button, say);
// a true answer stops the transfer, which then ends as a failure.
// Over TLS unless the setting [FTP] "PermitirSinTLS" allows plain FTP.
core::Value ZFTPCOMMAND(int nOp, QWidget* parent, const std::string& cServer, const std::string& cUser,
                        const std::string& cPassword, std::vector<std::string> xRemote,
                        std::vector<std::string> xLocal, bool lSilent = false,
                        const std::function<bool()>& cancelRequested = {});
bool ZFTPUPLOAD(const std::string& cServer, const std::vector<std::string>& xLocal,
                const std::vector<std::string>& xRemote, const std::string& cUser,
                const std::string& cPassword, bool lSilent = false);
bool ZFTPDOWNLOAD(const std::string& cServer, const std::vector<std::string>& xRemote,
                  const std::vector<std::string>& xLocal, const std::string& cUser,
                  const std::string& cPassword, bool lSilent = false);
bool ZFTPFILE(const std::string& cServer, const std::string& cRemote, const std::string& cUser,
              const std::string& cPassword);
bool ZFTPDELETE(const std::string& cServer, const std::string& cRemote, const std::string& cUser,
                const std::string& cPassword);
std::vector<std::string> ZFTPDIRECTORY(const std::string& cServer, const std::string& cPath,
                                       const std::string& cMask, const std::string& cUser,
                                       const std::string& cPassword, bool lSilent = false);

}  // namespace noravik::foundation
