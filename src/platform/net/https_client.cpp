/*
 * Sends single HTTPS requests through libcurl and returns the status, content type and body.
 * httpsPost and httpsGet use a new easy handle per call, while HttpsSession keeps one handle
 * created on its first call so later calls can reuse its connection. Both paths go through
 * perform, which checks the URL, resets every option and runs one exchange. Every handle joins one
 * process-wide share object that holds TLS sessions, guarded by a mutex per lock kind. Transport
 * failures, cancels and answers over kMaxAnswerBytes throw NetError; any HTTP status is returned
 * as an answer.
 */
#include "platform/net/https_client.h"

#include <array>
#include <memory>
#include <mutex>

#include "platform/net/curl_common.h"

namespace noravik::net {

namespace {

struct UrlParts {
  std::string scheme, host, user, password;
};

// Parses with libcurl's own URL parser, so checkServiceUrl judges the URL as the transfer will
// read it; a part the URL lacks stays empty.
UrlParts splitUrl(const std::string& url) {
  UrlParts parts;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    throw NetError(CURLE_URL_MALFORMAT, "Dirección del servicio inválida", "HTTPS", {url});
  auto get = [&](CURLUPart what, std::string& into) {
    char* text = nullptr;
    // curl_url_get fails for an absent part, leaving the target string empty.
    if (curl_url_get(handle.get(), what, &text, 0) == CURLUE_OK && text) into = text;
    curl_free(text);
  };
  get(CURLUPART_SCHEME, parts.scheme);
  get(CURLUPART_HOST, parts.host);
  get(CURLUPART_USER, parts.user);
  get(CURLUPART_PASSWORD, parts.password);
  return parts;
}

// TLS sessions shared by every exchange of the process: a new connection to a service met before
// resumes its session when the service allows it, skipping the certificate exchange. libcurl resumes
// a session only for the same host, port and TLS settings (verification, CA file), and a resumed
// session is the one verified when it was made.
std::array<std::mutex, CURL_LOCK_DATA_LAST>& shareLocks() {
  // One mutex per libcurl lock kind, indexed by curl_lock_data; a function-local static so the
  // callbacks, which capture nothing, can reach it.
  static std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  return locks;
}

// Built once by the static initialiser, which runs thread-safely; if curl_share_init fails the
// result is null and perform simply does not share.
CURLSH* sharedTlsSessions() {
  static CURLSH* share = [] {
    globalInit();
    CURLSH* s = curl_share_init();
    if (!s) return s;
    // libcurl calls these around each use of the shared data from any handle; the leading + turns
    // the lambdas into the plain function pointers the option needs.
    curl_share_setopt(
        s, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void*) {
          shareLocks()[static_cast<size_t>(data)].lock();
        });
    curl_share_setopt(
        s, CURLSHOPT_UNLOCKFUNC,
        +[](CURL*, curl_lock_data data, void*) { shareLocks()[static_cast<size_t>(data)].unlock(); });
    // Only TLS sessions are shared, not connections or cookies.
    curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return s;
  }();
  return share;
}

// Per-call state the callbacks reach through their void* argument; it lives on perform's stack for
// the one transfer.
struct Exchange {
  CURL* curl = nullptr;
  std::string body;
  bool tooLarge = false;
  const CancelFlag* cancel = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Refuses data that would push the body past kMaxAnswerBytes: returning 0 stops the transfer,
  // and tooLarge lets perform report an oversized answer. This also covers answers that announce
  // no length, which MAXFILESIZE cannot judge.
  static size_t onWrite(char* data, size_t size, size_t n, void* self) {
    auto* x = static_cast<Exchange*>(self);
    size_t bytes = size * n;
    if (x->body.size() + bytes > kMaxAnswerBytes) {
      x->tooLarge = true;
      return 0;
    }
    x->body.append(data, bytes);
    return bytes;
  }
  // A non-zero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, the code
  // NetError::cancelled() tests; NOPROGRESS is switched off in perform so libcurl calls this
  // during the exchange.
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* x = static_cast<Exchange*>(self);
    return x->cancel && x->cancel->load() ? 1 : 0;
  }
};

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

Handle newHandle() {
  globalInit();
  Handle h(curl_easy_init(), curl_easy_cleanup);
  if (!h) throw NetError(CURLE_FAILED_INIT, "No se pudo iniciar el cliente HTTPS", "HTTPS");
  return h;
}

// One exchange on `c`, every option set anew (a handle that served an earlier call keeps only its
// open connection and its TLS session).
HttpResponse perform(CURL* c, const HttpsEndpoint& ep, const std::string_view* post,
                     const std::vector<std::string>& headers, const CancelFlag* cancel) {
  // Checked on every call, so a reused session handle cannot be pointed at a plain-http or
  // credential-bearing URL.
  checkServiceUrl(ep.url);
  // Drops the options of the previous call, such as POST or its headers, while the connection and
  // TLS session stay.
  curl_easy_reset(c);
  Exchange x;
  x.cancel = cancel;
  x.curl = c;
  if (CURLSH* share = sharedTlsSessions()) curl_easy_setopt(c, CURLOPT_SHARE, share);
  curl_easy_setopt(c, CURLOPT_URL, ep.url.c_str());
  // Plain http is listed only because checkServiceUrl has already limited it to 127.0.0.1.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
  // No redirect is followed, so a 3xx comes back as an answer and the request never leaves the
  // checked URL.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, x.errbuf);
  applyVerifiedTls(c, ep.caFile);
  // Both limits are set in milliseconds; with the defaults, 20000 and 120000.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ep.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(ep.totalTimeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
  // Lets libcurl refuse an answer whose announced length is over the limit before reading it, with
  // CURLE_FILESIZE_EXCEEDED.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
  if (post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl uses the body in place without copying; the caller's body outlives the perform. The
    // explicit size lets the body hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->size()));
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // No "Expect: 100-continue" round trip before the envelope.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  CURLcode rc = curl_easy_perform(c);
  // Freed only after perform, since libcurl reads the list during the transfer.
  curl_slist_free_all(list);
  // The callback's refusal and libcurl's own length check become the same error.
  if (x.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    throw NetError(CURLE_FILESIZE_EXCEEDED, "La respuesta del servidor es demasiado grande", "HTTPS",
                   {ep.url});
  if (rc != CURLE_OK) throw NetError(rc, describe(rc, x.errbuf), "HTTPS", {ep.url});
  HttpResponse answer;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  char* type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) answer.contentType = type;
  answer.body = std::move(x.body);
  return answer;
}

}  // namespace

void checkServiceUrl(const std::string& url) {
  UrlParts parts = splitUrl(url);
  if (!parts.user.empty() || !parts.password.empty())
    throw NetError(CURLE_URL_MALFORMAT, "La dirección del servicio no debe llevar usuario ni contraseña",
                   "HTTPS", {});
  if (parts.scheme == "https") return;
  if (parts.scheme == "http" && parts.host == "127.0.0.1") return;
  throw NetError(CURLE_UNSUPPORTED_PROTOCOL, "El servicio debe usar una conexión segura (https://)", "HTTPS",
                 {url});
}

HttpResponse httpsPost(const HttpsEndpoint& endpoint, std::string_view body,
                       const std::vector<std::string>& headers, const CancelFlag* cancel) {
  // The temporary handle is destroyed on return, closing its connection; the shared TLS session
  // can still shorten the next call's handshake.
  return perform(newHandle().get(), endpoint, &body, headers, cancel);
}

HttpResponse httpsGet(const HttpsEndpoint& endpoint, const CancelFlag* cancel) {
  return perform(newHandle().get(), endpoint, nullptr, {}, cancel);
}

struct HttpsSession::State {
  Handle handle = newHandle();
};

HttpsSession::HttpsSession() = default;
HttpsSession::~HttpsSession() = default;
HttpsSession::HttpsSession(HttpsSession&&) noexcept = default;
HttpsSession& HttpsSession::operator=(HttpsSession&&) noexcept = default;

HttpResponse HttpsSession::post(const HttpsEndpoint& endpoint, std::string_view body,
                                const std::vector<std::string>& headers, const CancelFlag* cancel) {
  // The handle is made on first use, so a new or moved-from session creates nothing until called.
  if (!s_) s_ = std::make_unique<State>();
  return perform(s_->handle.get(), endpoint, &body, headers, cancel);
}

HttpResponse HttpsSession::get(const HttpsEndpoint& endpoint, const CancelFlag* cancel) {
  if (!s_) s_ = std::make_unique<State>();
  return perform(s_->handle.get(), endpoint, nullptr, {}, cancel);
}

}  // namespace noravik::net
