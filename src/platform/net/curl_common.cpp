/*
 * Shared helpers for libcurl transfers. globalInit runs the library's global setup once per
 * process. describe turns a failure code into a Spanish message followed by the client's own text.
 * applyVerifiedTls switches on peer and host name checks for a handle. When a CA file is given, it
 * also keeps the system's certificate folder trusted alongside that file.
 */
#include "platform/net/curl_common.h"

#include <filesystem>
#include <mutex>

namespace noravik::net {

void globalInit() {
  static std::once_flag once;
  // call_once makes this safe to call from any thread, any number of times, while the global setup
  // runs only once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The program's words for the failures users meet; the client's own text follows in parentheses.
std::string describe(CURLcode rc, const char* detail) {
  const char* text = nullptr;
  // Related codes share one message, and any code not listed gets the generic text.
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      text = "No se pudo conectar al servidor";
      break;
    case CURLE_LOGIN_DENIED:
      text = "El servidor rechazó el usuario o la contraseña";
      break;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
      text = "No existe el archivo en el servidor";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      text = "El servidor no respondió a tiempo";
      break;
    case CURLE_PARTIAL_FILE:
      text = "La transferencia quedó incompleta";
      break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
      text = "Se perdió la conexión con el servidor";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
      text = "No se pudo verificar la conexión segura con el servidor";
      break;
    case CURLE_USE_SSL_FAILED:
      text = "El servidor no ofrece conexión cifrada (TLS); no se le envió la contraseña";
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      text = "Transferencia cancelada";
      break;
    case CURLE_WRITE_ERROR:
      text = "No se pudo escribir el archivo local";
      break;
    case CURLE_READ_ERROR:
      text = "No se pudo leer el archivo local";
      break;
    case CURLE_UPLOAD_FAILED:
      text = "El servidor no aceptó el archivo";
      break;
    case CURLE_QUOTE_ERROR:
      text = "El servidor rechazó la operación";
      break;
    default:
      text = "Error de comunicación con el servidor";
  }
  std::string out = text;
  // A non-empty detail wins over libcurl's standard text for the code. Trailing CR and LF are
  // stripped, so "timeout\r\n" ends up as "(timeout)".
  std::string more = detail && *detail ? detail : curl_easy_strerror(rc);
  while (!more.empty() && (more.back() == '\n' || more.back() == '\r')) more.pop_back();
  return out + " (" + more + ")";
}

void applyVerifiedTls(CURL* curl, const std::string& caFile) {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // A value of 2 requires the certificate to match the host name, not merely to exist.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without a CA file the handle keeps libcurl's default trust store.
  if (caFile.empty()) return;
  // Naming a CA file replaces the built-in bundle; the system's hashed folder keeps the public
  // authorities trusted next to it.
  static const std::string systemFolder = [] {
    std::string folder;
    // A throwaway handle reports the library's built-in CA folder. This lambda runs once per
    // process, and /etc/ssl/certs is used only when no folder was reported and that directory
    // exists.
    if (CURL* probe = curl_easy_init()) {
      char* path = nullptr;
      if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &path) == CURLE_OK && path) folder = path;
      curl_easy_cleanup(probe);
    }
    std::error_code ec;
    if (folder.empty() && std::filesystem::is_directory("/etc/ssl/certs", ec)) folder = "/etc/ssl/certs";
    return folder;
  }();
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  // The folder is set only when one was found, so otherwise the given CA file alone is trusted.
  if (!systemFolder.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, systemFolder.c_str());
}

}  // namespace noravik::net
