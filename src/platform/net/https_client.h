#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/ftp_client.h"

namespace noravik::net {

// Set from another thread (the busy box's cancel button) to break off a call in progress; the call then
// throws NetError with cancelled() true.
using CancelFlag = std::atomic<bool>;

struct HttpsEndpoint {
  // "https://host[:port]/path". Plain "http://" is accepted for 127.0.0.1 only (local test services).
  std::string url;
  // Extra trusted certificates for this endpoint (a provider's test service); empty: the system's only.
  std::string caFile;
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(20);
  // The whole exchange, connection included.
  std::chrono::milliseconds totalTimeout = std::chrono::seconds(120);
};

struct HttpResponse {
  long status = 0;
  std::string contentType;
  std::string body;
};

// Answers larger than this are refused: no service of ours sends more.
inline constexpr std::size_t kMaxAnswerBytes = 64u << 20;

// Throws NetError (CURLE_URL_MALFORMAT or CURLE_UNSUPPORTED_PROTOCOL) unless `url` is an https address,
// or an http address of 127.0.0.1, with no user name or password in it.
void checkServiceUrl(const std::string& url);

// One exchange on a new connection (resuming the TLS session of an earlier connection to the same
// service and settings when the service allows): peer and host verified, no redirect followed, the time-outs
// of the endpoint. `headers` are whole header lines ("SOAPAction: \"x\""). Any HTTP status is an answer; a
// failure to reach the service, a time-out, a cancel or an oversized answer throws NetError.
HttpResponse httpsPost(const HttpsEndpoint& endpoint, std::string_view body,
                       const std::vector<std::string>& headers, const CancelFlag* cancel = nullptr);
HttpResponse httpsGet(const HttpsEndpoint& endpoint, const CancelFlag* cancel = nullptr);

// The calls of one client to its service: the connection stays open between calls (a series of calls
// makes one TLS handshake) and closes with the session. Each call is verified and timed as a single
// exchange; a connection the service closed meanwhile is made anew. One call at a time.
class HttpsSession {
 public:
  HttpsSession();
  ~HttpsSession();
  HttpsSession(HttpsSession&&) noexcept;
  HttpsSession& operator=(HttpsSession&&) noexcept;

  HttpResponse post(const HttpsEndpoint& endpoint, std::string_view body,
                    const std::vector<std::string>& headers, const CancelFlag* cancel = nullptr);
  HttpResponse get(const HttpsEndpoint& endpoint, const CancelFlag* cancel = nullptr);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace noravik::net
