#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"
#include "platform/xml/document.h"

// XML text helpers of the document builders.
namespace noravik::foundation {

using XmlAttributes = std::vector<std::pair<std::string, std::string>>;

// A new element (attached by the caller to its parent) with its attributes in the order given and,
// when `data` is given, the trimmed data as its text.
xml::NewElement NEWNODE(std::string_view name, std::optional<std::string_view> data = std::nullopt,
                        const XmlAttributes& attributes = {});
// The dynamic form: `data` nil gives no text, a text gives it trimmed, anything else an empty text;
// `attributes` is nil or a hash whose keys are the names (values written as their plain text).
xml::NewElement NEWNODE(std::string_view name, const core::Value& data, const core::Value& attributes);

// The node itself when its name is `name`, else its first following sibling of that name; none when
// there is none. A name without prefix also matches the local name.
xml::Element XMLFINDNEXT(xml::Element node, std::string_view name);

// XML entities, in this order: "&", "'", "<", ">", the double quote; with `spanish` also "Ñ" ->
// "&Ntilde;", "ñ" -> "&ntilde;", "º" -> "&ordm;".
std::string ZSTRSCAPE(std::string_view text, bool spanish = false);
// XML text compacted: trimmed; double blanks made single (one pass); the two-character texts \n and
// \r removed; TAB, LF and CR removed; then ZSTRDELBLANKLINE.
std::string XMLVALID(std::string_view xml);
// "&" written "%26".
std::string ZANSI2URL(std::string_view text);

// "yyyymmdd - hh:mm:ss" of a certificate date as OpenSSL prints it ("May  5 18:20:00 2027 GMT");
// a text shorter than 18 characters gives the current date and time in the same form.
std::string X509TOSTRDATETIME(std::string_view date);

}  // namespace noravik::foundation
