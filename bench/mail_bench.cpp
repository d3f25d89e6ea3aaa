// A document's mail (a 60 KB XML, a 300 KB PDF and the logo) sent on a new connection with STARTTLS
// and AUTH to the local SMTP server (tests/fakes/smtp_server.py); the MIME encoding of a 20 MB
// attachment (speed, and the resident memory it adds); and 100 sends in a row after a warm-up,
// reporting the change of open descriptors and of the heap in use.
// Needs python3-aiosmtpd and openssl.
// Run: build/bench/bench_mail [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>

#include "../tests/fakes/smtp_fake_server.h"
#include "../tests/fakes/test_tls.h"
#include "bench_support.h"
#include "platform/net/smtp_client.h"

namespace {

namespace fs = std::filesystem;
using namespace noravik;

// Fills n bytes from their index alone: each byte is the low 8 bits of (i × 2654435761u) >> 13,
// computed in size_t so the product wraps instead of overflowing; the contents vary along the
// buffer yet are the same on every run, and i = 0 gives a zero byte.
std::string bytesOfSize(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
  return s;
}

// Members are initialized in declaration order, so scratch exists before the four paths are built
// from it, and certs exists before the constructor body reads its paths; the constructor writes
// the files first and starts the server last.
struct Setup {
  bench::BenchFolder scratch{"mail"};
  testing::TlsCertificates certs;
  fs::path xml = scratch.path() / "FACTURA_A15.xml", pdf = scratch.path() / "FACTURA_A15.pdf",
           logo = scratch.path() / "logo.png", big = scratch.path() / "grande.pdf";
  std::unique_ptr<testing::SmtpFakeServer> server;

  Setup() {
    // The XML is one repeated character, while the PDF, the logo and the 20 MB file come from
    // bytesOfSize.
    testing::writeFile(xml, std::string(60 * 1024, 'x'));
    testing::writeFile(pdf, bytesOfSize(300 * 1024));
    testing::writeFile(logo, bytesOfSize(8 * 1024));
    testing::writeFile(big, bytesOfSize(20 * 1024 * 1024));
    testing::SmtpServerOptions o;
    o.cert = certs.server.string();
    o.key = certs.serverKey.string();
    fs::create_directories(scratch.path() / "smtp");
    server = std::make_unique<testing::SmtpFakeServer>(scratch.path() / "smtp", o);
  }
  net::SmtpAccount account() const {
    net::SmtpAccount a;
    a.server = "127.0.0.1";
    a.port = server->port();
    a.security = net::SmtpSecurity::StartTls;
    a.user = "ventas@empresa.mx";
    a.password = "12.50";
    a.caFile = certs.ca.string();
    return a;
  }
  // The HTML refers to cid:logo.png, the same text as the inline image's third field; keep the two
  // equal when changing either.
  net::MailMessage message() const {
    net::MailMessage m;
    m.from = "ventas@empresa.mx";
    m.fromName = "Comercializadora Peña";
    m.to = {"cliente@ejemplo.com"};
    m.cc = {"contador@despacho.mx"};
    m.subject = "Factura A15 — envío automático";
    m.text = "Estimado cliente:\nSe anexa su factura.";
    m.html = "<p>Estimado cliente:<br>Se anexa su factura.</p><img src=\"cid:logo.png\">";
    m.inlineImages = {{logo, "", "logo.png"}};
    m.attachments = {{xml, "", ""}, {pdf, "", ""}};
    return m;
  }
};

// A function-local static, built by whichever benchmark runs first and kept until the program
// exits, so all three share the files and one running server, and the setup cost falls before
// every timed loop.
Setup& setup() {
  static Setup s;
  return s;
}

// Counts the entries of /proc/self/fd, a Linux view of this process's open descriptors; the
// iterator's own descriptor is counted each time, so it cancels out in the before-and-after
// difference.
size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

void BM_DocumentMailStartTlsAuth(benchmark::State& state) {
  Setup& s = setup();
  const auto account = s.account();
  const auto message = s.message();
  for (auto _ : state) {
    const net::SmtpResult r = net::sendMail(account, message);
    // Stops the loop at the first failed send and reports the client's error text instead of a
    // time.
    if (!r.sent) return state.SkipWithError(r.error.c_str());
  }
}
BENCHMARK(BM_DocumentMailStartTlsAuth)->Unit(benchmark::kMillisecond)->Iterations(40);

// bytes sums every read over all iterations, which SetBytesProcessed turns into a rate; extraMb
// keeps the largest rise of resident memory above each iteration's start, sampled after every 64
// KB read, so a stream that held the whole 20 MB at once would show it.
void BM_MimeEncoding20MB(benchmark::State& state) {
  Setup& s = setup();
  net::MailMessage m = s.message();
  m.attachments = {{s.big, "", ""}};
  std::vector<char> block(64 * 1024);
  double extraMb = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const double before = bench::residentMb();
    net::MimeStream stream(m);
    // read returns 0 once the whole message has been produced, which ends the loop.
    while (size_t n = stream.read(block.data(), block.size())) {
      bytes += n;
      extraMb = std::max(extraMb, bench::residentMb() - before);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["resident_added_mb"] = extraMb;
}
BENCHMARK(BM_MimeEncoding20MB)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HundredSendsFlat(benchmark::State& state) {
  Setup& s = setup();
  const auto account = s.account();
  const auto message = s.message();
  // The first sends fill the TLS library's one-time tables; the hundred after them are measured.
  for (int i = 0; i < 20; ++i)
    if (!net::sendMail(account, message).sent) return state.SkipWithError("warm-up send failed");
  // Each repetition runs one iteration of 100 sends; the warm-up above runs again on each of the
  // four repetitions because the whole function is called again.
  for (auto _ : state) {
    const size_t fdsBefore = openDescriptors();
    // uordblks of glibc's mallinfo2 is the number of bytes held in allocated heap blocks.
    const size_t heapBefore = mallinfo2().uordblks;
    for (int i = 0; i < 100; ++i) {
      const net::SmtpResult r = net::sendMail(account, message);
      if (!r.sent) return state.SkipWithError(r.error.c_str());
    }
    // Both sides become double before subtracting, so a drop shows as a negative number instead of
    // wrapping around as size_t would.
    state.counters["fd_change"] = static_cast<double>(openDescriptors()) - static_cast<double>(fdsBefore);
    state.counters["heap_change_bytes"] =
        static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapBefore);
  }
}
BENCHMARK(BM_HundredSendsFlat)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(4);

}  // namespace
