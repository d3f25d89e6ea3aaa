#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace noravik::net {

// A message that cannot be built: a header value with a line break, an address that is not one, an
// attachment that cannot be read. `file` names the attachment when one is at fault.
class MailError : public core::Error {
 public:
  MailError(const std::string& description, std::string file = {})
      : core::Error(description, "Correo",
                    file.empty() ? std::vector<std::string>{} : std::vector<std::string>{file}),
        file_(std::move(file)) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

// An address is checked by its parts, not by a pattern of known endings: a local part of 1 to 64
// characters (letters, digits and !#$%&'*+/=?^_`{|}~.-, no dot at either end or twice in a row), a
// domain of labels (1 to 63 letters, digits or "-", not at either end) with at least two labels and a
// last one of letters (or "xn--"), 254 characters in all.
bool isValidMailAddress(std::string_view address);

// A header text as RFC 2047 encoded words ("=?UTF-8?B?...?=", folded) when it holds anything but
// printable ASCII; otherwise unchanged.
std::string encodeHeaderText(std::string_view utf8);

struct MailFile {
  std::filesystem::path file;
  std::string name;       // the name the recipient sees; empty: the file's own name
  std::string contentId;  // inline parts only: the id the HTML refers to ("cid:<id>")
};

struct MailMessage {
  std::string from;      // sender address
  std::string fromName;  // shown with it; may be empty
  std::vector<std::string> to, cc;
  std::vector<std::string> bcc;  // only in the envelope, never in a header
  std::string subject;
  std::string text;  // the plain body
  std::string html;  // the HTML body; empty: plain text only
  std::vector<MailFile> inlineImages;
  std::vector<MailFile> attachments;
};

// The envelope's recipients: To, Cc and Bcc, in that order.
std::vector<std::string> envelopeRecipients(const MailMessage& message);

// The message as RFC 5322 / MIME bytes, produced piece by piece: the files are read and Base64-encoded
// as the bytes are asked for, so memory stays flat whatever their size. Building it checks every
// header value and address and opens every file: a line break in a header value, an invalid address
// or a file that cannot be read throws MailError before a byte is produced.
//
// Layout: multipart/mixed holding a multipart/related (a multipart/alternative of the text and HTML
// bodies, then the inline images by Content-ID) and the attachments (Base64, names per RFC 2231).
class MimeStream {
 public:
  explicit MimeStream(const MailMessage& message);
  ~MimeStream();
  MimeStream(const MimeStream&) = delete;
  MimeStream& operator=(const MimeStream&) = delete;

  // Copies up to `size` bytes into `buffer`; 0 at the end. Throws MailError when a file fails to read.
  size_t read(char* buffer, size_t size);
  // The whole message (tests, small messages).
  std::string readAll();

 private:
  struct Piece {
    std::string text;           // literal bytes
    std::FILE* file = nullptr;  // or a file to encode
    std::string fileName;
  };
  bool refill();

  std::vector<Piece> pieces_;
  size_t piece_ = 0;
  std::string buffer_;
  size_t offset_ = 0;
  std::vector<char> raw_;
};

}  // namespace noravik::net
