/*
 * Builds an email as MIME text and hands it out in pieces for sending. The MimeStream constructor
 * checks addresses and header values, then lays out a multipart/mixed message holding a
 * multipart/related part (the text, or alternative text and HTML, then the inline images) followed
 * by the attachments. Headers and boundaries are stored as text pieces and each file as an open
 * handle; refill turns the next piece into buffer_, reading files in blocks and Base64-encoding
 * each block, and read copies from buffer_ on demand, so files are read only as the output is
 * consumed. The free functions validate addresses, encode non-ASCII header text and list the
 * envelope recipients.
 */
#include "platform/net/mime.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/core/durable_file.h"

namespace noravik::net {

namespace {

// The standard Base64 alphabet, indexed by a 6-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 57 bytes make one line of 76 Base64 characters; a block of whole lines is read from a file at once.
constexpr size_t kLineBytes = 57;
// 1152 lines, 65664 bytes per read, become 1152 full lines of 76 characters. Since 57 is a
// multiple of 3, each block ends on a 3-byte group and a line, so consecutive blocks join without
// padding in between.
constexpr size_t kBlockBytes = kLineBytes * 1152;

// Base64 of `n` bytes appended to `out` in lines of 76 characters, each ended by CR LF.
void appendBase64Lines(const unsigned char* in, size_t n, std::string& out) {
  // Sizes the output ahead: 4 characters per started 3-byte group and 2 per line. 58 bytes give 2
  // lines, 80 characters and 4 line-end bytes, 84 in all.
  const size_t lines = (n + kLineBytes - 1) / kLineBytes;
  const size_t start = out.size();
  out.resize(start + (n + 2) / 3 * 4 + lines * 2);
  char* o = out.data() + start;
  size_t i = 0;
  while (i < n) {
    const size_t lineEnd = std::min(n, i + kLineBytes);
    for (; i + 3 <= lineEnd; i += 3) {
      // Three bytes become a 24-bit value split into four 6-bit indexes.
      const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
      o[0] = kAlphabet[v >> 18];
      o[1] = kAlphabet[(v >> 12) & 63];
      o[2] = kAlphabet[(v >> 6) & 63];
      o[3] = kAlphabet[v & 63];
      o += 4;
    }
    // Only the final line can end with 1 or 2 bytes; one byte gives two characters and "==", two
    // give three characters and "=".
    if (i < lineEnd) {
      const unsigned v = unsigned(in[i]) << 16 | (i + 1 < lineEnd ? unsigned(in[i + 1]) << 8 : 0u);
      o[0] = kAlphabet[v >> 18];
      o[1] = kAlphabet[(v >> 12) & 63];
      o[2] = i + 1 < lineEnd ? kAlphabet[(v >> 6) & 63] : '=';
      o[3] = '=';
      o += 4;
      i = lineEnd;
    }
    *o++ = '\r';
    *o++ = '\n';
  }
  // Trims to what was written.
  out.resize(static_cast<size_t>(o - out.data()));
}

std::string base64Lines(std::string_view bytes) {
  std::string out;
  appendBase64Lines(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  return out;
}

// Space through '~' only; a tab, a line break or any byte of 0x80 or above makes the text need
// encoding.
bool isAsciiPrintable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// A CR or LF in a header value would start a new header line in the message.
void refuseLineBreaks(std::string_view value, const char* what) {
  if (value.find_first_of("\r\n") != std::string_view::npos)
    throw MailError(std::string("El ") + what + " del correo no puede llevar saltos de línea.");
}

void checkAddress(const std::string& address) {
  refuseLineBreaks(address, "destinatario");
  if (!isValidMailAddress(address))
    throw MailError("La dirección de correo \"" + address + "\" no es válida.");
}

// The number of bytes of the UTF-8 character that starts with `lead`.
size_t utf8Length(unsigned char lead) {
  // Continuation and invalid lead bytes (below 0xC0) count as 1, so a walk over the text always
  // advances.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::string randomHex(size_t bytes) {
  // One generator per thread, seeded once, so messages built on several threads need no lock.
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned v = static_cast<unsigned>(engine() & 0xff);
    out += hex[v >> 4];
    out += hex[v & 15];
  }
  return out;
}

// Always UTC with "+0000" and English names as the header format requires, whatever the locale;
// gmtime_r keeps it thread-safe.
std::string rfc5322Date() {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[t.tm_wday], t.tm_mday,
                months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Matched on the lower-cased extension, so "A.PDF" gives application/pdf; any other extension
// gives application/octet-stream.
std::string contentType(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".xml") return "application/xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".txt") return "text/plain";
  if (ext == ".zip") return "application/zip";
  return "application/octet-stream";
}

// A file-name parameter: quoted when it is plain ASCII, else RFC 2231 with continuations that keep
// each header line short.
std::string fileNameParameter(const std::string& parameter, std::string_view name) {
  // A quote or backslash would need escaping inside the quoted string, so such names take the
  // encoded form; "report.pdf" gives name="report.pdf".
  bool plain = isAsciiPrintable(name) && name.find_first_of("\"\\") == std::string_view::npos;
  if (plain && name.size() <= 60) return parameter + "=\"" + std::string(name) + "\"";
  static const char* hex = "0123456789ABCDEF";
  std::vector<std::string> pieces(1);
  // Percent-encodes whole UTF-8 characters, so no character is split between two pieces; a new
  // piece starts when one more would pass 60 characters.
  for (size_t i = 0; i < name.size();) {
    const size_t len = std::min(utf8Length(static_cast<unsigned char>(name[i])), name.size() - i);
    std::string encoded;
    for (size_t k = i; k < i + len; ++k) {
      const unsigned char c = static_cast<unsigned char>(name[k]);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '-' || c == '_')
        encoded += static_cast<char>(c);
      else
        encoded += {'%', hex[c >> 4], hex[c & 15]};
    }
    if (pieces.back().size() + encoded.size() > 60) pieces.emplace_back();
    pieces.back() += encoded;
    i += len;
  }
  std::string out;
  for (size_t n = 0; n < pieces.size(); ++n) {
    if (n) out += ";\r\n ";
    // "año.pdf" as filename gives filename*0*=UTF-8''a%C3%B1o.pdf; any later piece is
    // filename*1*=... after a folded line break.
    out += parameter + "*" + std::to_string(n) + (n == 0 ? "*=UTF-8''" : "*=") + pieces[n];
  }
  return out;
}

}  // namespace

bool isValidMailAddress(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at > 64) return false;
  const std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
  static constexpr std::string_view specials = "!#$%&'*+/=?^_`{|}~.-";
  for (size_t i = 0; i < local.size(); ++i) {
    const char c = local[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && specials.find(c) == std::string_view::npos)
      return false;
    // A dot may not start or end the local part or follow another dot.
    if (c == '.' && (i == 0 || i + 1 == local.size() || local[i + 1] == '.')) return false;
  }
  if (domain.empty() || domain.size() > 253) return false;
  size_t labels = 0;
  std::string_view last;
  // start <= size lets a trailing dot produce an empty last label, which fails.
  for (size_t start = 0; start <= domain.size();) {
    size_t end = domain.find('.', start);
    if (end == std::string_view::npos) end = domain.size();
    const std::string_view label = domain.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    ++labels;
    last = label;
    start = end + 1;
  }
  if (labels < 2) return false;
  // A top label starting with "xn--" (an internationalised name) is accepted as is; any other must
  // be two or more letters.
  if (last.size() > 4 && last.substr(0, 4) == "xn--") return true;
  return last.size() >= 2 && std::all_of(last.begin(), last.end(),
                                         [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// Printable ASCII comes back unchanged; any other text becomes RFC 2047 B-encoded words, joined by
// a folded line break.
std::string encodeHeaderText(std::string_view utf8) {
  if (isAsciiPrintable(utf8)) return std::string(utf8);
  // Each encoded word carries at most 45 bytes (60 Base64 characters) and whole characters only.
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    size_t end = i;
    while (end < utf8.size()) {
      const size_t len = utf8Length(static_cast<unsigned char>(utf8[end]));
      if (end + len - i > 45) break;
      end += len;
    }
    if (end == i) end = std::min(utf8.size(), i + utf8Length(static_cast<unsigned char>(utf8[i])));
    // A final lead byte that announces more bytes than remain is clipped to the text's end.
    end = std::min(end, utf8.size());
    std::string word = base64Lines(utf8.substr(i, end - i));
    // 45 bytes make a single Base64 line, so only its closing CR LF needs removing.
    word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return c == '\r' || c == '\n'; }),
               word.end());
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + word + "?=";
    i = end;
  }
  return out;
}

// To, then Cc, then Bcc, duplicates kept; Bcc addresses appear only here, never in the headers
// MimeStream writes.
std::vector<std::string> envelopeRecipients(const MailMessage& message) {
  std::vector<std::string> all = message.to;
  all.insert(all.end(), message.cc.begin(), message.cc.end());
  all.insert(all.end(), message.bcc.begin(), message.bcc.end());
  return all;
}

// Every check runs before any file is opened, so a bad address or header fails before anything is
// opened.
MimeStream::MimeStream(const MailMessage& m) {
  refuseLineBreaks(m.from, "remitente");
  refuseLineBreaks(m.fromName, "nombre del remitente");
  refuseLineBreaks(m.subject, "asunto");
  if (!isValidMailAddress(m.from))
    throw MailError("La dirección del remitente \"" + m.from + "\" no es válida.");
  for (const auto& a : envelopeRecipients(m)) checkAddress(a);
  if (m.to.empty() && m.cc.empty() && m.bcc.empty()) throw MailError("El correo no tiene destinatarios.");
  for (const auto* list : {&m.inlineImages, &m.attachments})
    for (const auto& f : *list) {
      refuseLineBreaks(f.name, "nombre de un archivo adjunto");
      refuseLineBreaks(f.contentId, "identificador de una imagen");
    }

  try {
    // One random tag shared by the three boundaries; the boundaries start with "=_", which no
    // Base64 body line can contain.
    const std::string tag = randomHex(12);
    const std::string mixed = "=_mixed_" + tag, related = "=_related_" + tag, alternative = "=_alt_" + tag;
    // The sender's domain names the Message-ID; from has passed isValidMailAddress, so it holds an
    // '@'.
    const std::string domain = m.from.substr(m.from.rfind('@') + 1);
    auto join = [](const std::vector<std::string>& list) {
      std::string out;
      for (const auto& a : list) out += (out.empty() ? "" : ",\r\n ") + a;
      return out;
    };
    std::string head;
    head += "Date: " + rfc5322Date() + "\r\n";
    head += "From: " + (m.fromName.empty() ? m.from : encodeHeaderText(m.fromName) + " <" + m.from + ">") +
            "\r\n";
    // A message with Bcc only gets neither To nor Cc.
    if (!m.to.empty()) head += "To: " + join(m.to) + "\r\n";
    if (!m.cc.empty()) head += "Cc: " + join(m.cc) + "\r\n";
    head += "Subject: " + encodeHeaderText(m.subject) + "\r\n";
    head += "Message-ID: <" + randomHex(16) + "@" + domain + ">\r\n";
    head += "MIME-Version: 1.0\r\n";
    head += "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"\r\n\r\n";
    head += "--" + mixed + "\r\n";
    head += "Content-Type: multipart/related; boundary=\"" + related + "\"\r\n\r\n";
    head += "--" + related + "\r\n";
    auto textPart = [](const char* type, const std::string& body) {
      return std::string("Content-Type: ") + type +
             "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(body);
    };
    // Without HTML the text part sits directly in the related part; with HTML the alternative part
    // lists plain text first, then HTML.
    if (m.html.empty()) {
      head += textPart("text/plain", m.text);
    } else {
      head += "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"\r\n\r\n";
      head += "--" + alternative + "\r\n" + textPart("text/plain", m.text);
      head += "--" + alternative + "\r\n" + textPart("text/html", m.html);
      head += "--" + alternative + "--\r\n";
    }
    pieces_.push_back({std::move(head), nullptr, {}});

    // Opens the file now, so a missing attachment fails the constructor, but reads it only from
    // refill; a header piece is followed by a file piece with empty text.
    auto addFile = [&](const MailFile& f, const std::string& boundary, bool inlined) {
      const std::string name = f.name.empty() ? f.file.filename().string() : f.name;
      std::FILE* handle = std::fopen(f.file.c_str(), "rb");
      if (!handle) {
        const int error = errno;
        throw MailError(
            "No se pudo leer el archivo adjunto " + f.file.string() + ": " + core::systemErrorText(error),
            f.file.string());
      }
      std::string h = "--" + boundary + "\r\n";
      h += "Content-Type: " + contentType(f.file) + ";\r\n " + fileNameParameter("name", name) + "\r\n";
      h += "Content-Transfer-Encoding: base64\r\n";
      if (inlined) h += "Content-ID: <" + f.contentId + ">\r\n";
      h += "Content-Disposition: " + std::string(inlined ? "inline" : "attachment") + ";\r\n " +
           fileNameParameter("filename", name) + "\r\n\r\n";
      pieces_.push_back({std::move(h), nullptr, {}});
      pieces_.push_back({{}, handle, f.file.string()});
    };
    for (const auto& f : m.inlineImages) addFile(f, related, true);
    // The related part closes after the inline images; attachments follow as siblings inside the
    // mixed part.
    pieces_.push_back({"--" + related + "--\r\n", nullptr, {}});
    for (const auto& f : m.attachments) addFile(f, mixed, false);
    pieces_.push_back({"--" + mixed + "--\r\n", nullptr, {}});
  } catch (...) {
    for (auto& p : pieces_)
      if (p.file) std::fclose(p.file);
    throw;
  }
}

// Closes the files not yet read to their end, as when a stream is abandoned midway.
MimeStream::~MimeStream() {
  for (auto& p : pieces_)
    if (p.file) std::fclose(p.file);
}

// Replaces buffer_ with the next non-empty output: a text piece is swapped in whole, leaving the
// piece empty, and a file piece gives one block of up to 65664 bytes as Base64 lines. Returns
// false only once every piece is used.
bool MimeStream::refill() {
  buffer_.clear();
  offset_ = 0;
  while (piece_ < pieces_.size()) {
    Piece& p = pieces_[piece_];
    if (!p.file) {
      buffer_.swap(p.text);
      ++piece_;
      if (!buffer_.empty()) return true;
      continue;
    }
    raw_.resize(kBlockBytes);
    size_t got = 0;
    // fread may return short counts before the end, so the block is filled in a loop; only a
    // file's last block is short, and no padding lands mid-file.
    while (got < raw_.size()) {
      const size_t n = std::fread(raw_.data() + got, 1, raw_.size() - got, p.file);
      if (n == 0) break;
      got += n;
    }
    if (std::ferror(p.file))
      throw MailError("No se pudo leer el archivo adjunto " + p.fileName + ".", p.fileName);
    if (got) appendBase64Lines(reinterpret_cast<const unsigned char*>(raw_.data()), got, buffer_);
    // A short block means end of file: the file is closed and the next piece follows. A file that
    // fills its last block exactly is closed on the next call, after an empty read.
    if (got < raw_.size()) {
      std::fclose(p.file);
      p.file = nullptr;
      ++piece_;
    }
    if (!buffer_.empty()) return true;
  }
  return false;
}

// Copies up to size bytes, refilling as needed; returns fewer only at the end of the message, and
// 0 after it.
size_t MimeStream::read(char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    if (offset_ == buffer_.size() && !refill()) break;
    const size_t n = std::min(size - done, buffer_.size() - offset_);
    std::memcpy(out + done, buffer_.data() + offset_, n);
    offset_ += n;
    done += n;
  }
  return done;
}

// Returns what is left of the stream; on a stream not yet read, the whole message.
std::string MimeStream::readAll() {
  std::string all;
  char block[65536];
  while (size_t n = read(block, sizeof block)) all.append(block, n);
  return all;
}

}  // namespace noravik::net
