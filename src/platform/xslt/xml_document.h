#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/xml/document.h"

namespace noravik::xslt {

class XsltError : public core::Error {
 public:
  using core::Error::Error;
};

// Where and why a text failed to parse.
struct ParseError {
  int line = 0;
  std::string message;  // the parser's reason
  std::string element;  // the element being read when it failed
  int elementLine = 0;
};

// An XML document read from outside (a voucher, an answer): parsed with no DTD (a DOCTYPE is
// refused), no entity expansion and no network access.
class XmlDocument {
 public:
  static std::optional<XmlDocument> parse(std::string_view text, ParseError& error);
  // A tree this program built, taken as it stands (no text read back); nothing when it has no root.
  static std::optional<XmlDocument> adopt(xml::Document&& tree);

  _xmlDoc* get() const { return doc_.get(); }
  xml::Element root() const;

 private:
  XmlDocument() = default;
  std::shared_ptr<_xmlDoc> doc_;
};

}  // namespace noravik::xslt
