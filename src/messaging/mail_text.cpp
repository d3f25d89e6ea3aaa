/*
 * Converts mail message text between its stored one-line form and its edited form, and fills its
 * variable tags. composeBodies builds the HTML body from escaped values. It builds the plain body
 * by filling markers, stripping markup and entities and then putting the raw values back.
 * fallbackSubject and fallbackMessage build text from the document variables and file names for
 * templates that come out blank.
 */
#include "messaging/mail_text.h"

#include <cctype>

#include "foundation/text/chars.h"
#include "foundation/text/xml.h"
#include "platform/core/letter_case.h"
#include "printing/format/format_compiler.h"

namespace noravik::messaging {

namespace {

using foundation::replaceAll;

// Called only with 0 to 255 from an \xHH escape: one byte below 0x80, otherwise two UTF-8 bytes,
// so 0xE9 becomes 0xC3 0xA9.
void appendCodePoint(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A raw CR or CRLF left in the text becomes one "\n", and a backslash that ends the text is kept.
std::string decodeMailText(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r') {  // a real line break left in the text
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      continue;
    }
    if (c != '\\' || i + 1 == s.size()) {
      out += c;
      continue;
    }
    const char e = s[++i];
    switch (e) {
      case 'r':
        out += '\n';
        // An escaped \r followed by an escaped \n makes one line break; \r alone makes one too.
        if (i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'n') i += 2;
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        const int hi = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
        const int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
        // Without two hex digits the \x is kept as written and the characters after it are read
        // normally: \x4 stays \x4.
        if (hi < 0 || lo < 0) {
          out += "\\x";
          break;
        }
        appendCodePoint(out, static_cast<unsigned>(hi * 16 + lo));
        i += 2;
        break;
      }
      case '\\':
      case '"':
      case '\'':
        out += e;
        break;
      default:  // not an escape: kept as written
        out += '\\';
        out += e;
    }
  }
  return out;
}

// Backslashes are doubled, tabs escaped, and each CR, LF or CRLF becomes the four characters \r\n,
// which decodeMailText reads back as one line break; all other bytes pass unchanged.
std::string encodeMailText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\')
      out += "\\\\";
    else if (c == '\r') {
      out += "\\r\\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n')
      out += "\\r\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

std::string htmlEscape(std::string_view text) {
  return foundation::ZSTRSCAPE(text);
}

// In html mode each value is first turned into its text with varText and then escaped; otherwise
// the values keep their own type.
std::string fillTemplate(std::string_view text, const std::vector<MailVariable>& variables, bool html) {
  std::vector<printing::VarEntry> vars;
  for (const auto& [name, value] : variables)
    vars.push_back({name, html ? core::Value(htmlEscape(printing::varText(value))) : value});
  return printing::ZExpParser().ReplaceVars(text, vars);
}

std::string attachedFilesText(std::string_view text, const std::vector<std::filesystem::path>& attachments) {
  // Any attachment ending in .pdf, in any ASCII letter case, keeps the text as written.
  for (const std::filesystem::path& file : attachments)
    if (core::asciiLower(file.extension().string()) == ".pdf") return std::string(text);
  return replaceAll(
      replaceAll(std::string(text), "Archivo XML y representación impresa en formato PDF", "Archivo XML"),
      "XML y PDF", "XML");
}

namespace {

// The first variable whose name matches, ignoring ASCII case, wins; its text (the display form for
// a non-text value) is trimmed of spaces and tabs, and an unknown name gives empty.
std::string variableText(const std::vector<MailVariable>& variables, std::string_view name) {
  for (const MailVariable& v : variables)
    if (core::asciiUpper(v.first) == core::asciiUpper(name)) {
      const std::string t = v.second.isText() ? v.second.asText() : v.second.toDisplay();
      const size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
      return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
    }
  return {};
}

std::string joinedWith(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts)
    if (!p.empty()) out += (out.empty() ? "" : std::string(sep)) + p;
  return out;
}

std::string fileNames(const std::vector<std::filesystem::path>& attachments) {
  std::vector<std::string> names;
  for (const auto& f : attachments) names.push_back(f.filename().string());
  return joinedWith(names, ", ");
}

std::string documentWords(const std::vector<MailVariable>& variables) {
  return joinedWith({variableText(variables, "CFDi.Tipo"), variableText(variables, "CFDi.SerieFolio")}, " ");
}

}  // namespace

std::string fallbackSubject(const std::vector<MailVariable>& variables,
                            const std::vector<std::filesystem::path>& attachments,
                            std::string_view companyName) {
  // With a kind and folio the subject is "Factura A15", plus " de " and the issuer when there is
  // one. Without them it is the attachment names ("a.xml, a.pdf"), then "Documento de " with the
  // issuer or else companyName, and "Documento" alone when both are empty.
  std::string subject = documentWords(variables);
  const std::string issuer = variableText(variables, "Emisor.Nombre");
  if (!subject.empty()) return issuer.empty() ? subject : subject + " de " + issuer;
  if (const std::string files = fileNames(attachments); !files.empty()) return files;
  const std::string company = issuer.empty() ? std::string(companyName) : issuer;
  return company.empty() ? std::string("Documento") : "Documento de " + company;
}

std::string fallbackMessage(const std::vector<MailVariable>& variables,
                            const std::vector<std::filesystem::path>& attachments) {
  const std::string document = documentWords(variables);
  const std::string files = fileNames(attachments);
  // For example "Le enviamos Factura A15: a.xml, a.pdf."; with no variables and no files, "Le
  // enviamos el documento.".
  std::string text = document.empty() ? std::string("Le enviamos el documento") : "Le enviamos " + document;
  if (!files.empty()) text += ": " + files;
  return text + ".";
}

MailBodies composeBodies(std::string_view message, const std::vector<MailVariable>& variables,
                         std::string_view logoCid) {
  MailBodies b;
  std::string html = fillTemplate(message, variables, true);
  // The logo tag is appended only when the message does not already refer to cid: plus logoCid,
  // and the CID is escaped inside the attribute.
  if (!logoCid.empty() && html.find("cid:" + std::string(logoCid)) == std::string::npos)
    html += "\n<img src=\"cid:" + htmlEscape(logoCid) + "\">";
  b.html =
      "<html><body>\n" + replaceAll(replaceAll(html, "\r\n", "\n"), "\n", "<br>\n") + "\n</body></html>\n";

  // The plain text: the values stand in as markers while the markup is taken out, so a value with
  // "<" survives.
  std::vector<MailVariable> markers;
  // Variable n is filled as a marker: its index between the control bytes 0x01 and 0x02.
  for (size_t n = 0; n < variables.size(); ++n)
    markers.emplace_back(variables[n].first, std::string("\x01") + std::to_string(n) + "\x02");
  const std::string marked = fillTemplate(message, markers, false);
  std::string plain;
  for (size_t i = 0; i < marked.size(); ++i) {
    const char c = marked[i];
    // A '<' starts a tag only before a letter, '/' or '!' and when a '>' follows somewhere, so "a
    // < b" keeps its '<'.
    if (c == '<' && i + 1 < marked.size() &&
        (std::isalpha(static_cast<unsigned char>(marked[i + 1])) || marked[i + 1] == '/' ||
         marked[i + 1] == '!')) {
      const size_t close = marked.find('>', i);
      if (close != std::string::npos) {
        // The tag name runs to the first space or '/', lowercased: "<BR/>" gives "br" and a line
        // break, and "</p>" has an empty name and also gives one; every other tag is dropped.
        std::string name;
        for (size_t k = i + 1;
             k < close && !std::isspace(static_cast<unsigned char>(marked[k])) && marked[k] != '/'; ++k)
          name += static_cast<char>(std::tolower(static_cast<unsigned char>(marked[k])));
        if (name == "br" || (name.empty() && marked.compare(i + 1, 2, "/p") == 0)) plain += '\n';
        i = close;
        continue;
      }
    }
    plain += c;
  }
  // &amp; is decoded last so that "&amp;lt;" ends as "&lt;" and not "<".
  plain = replaceAll(replaceAll(replaceAll(replaceAll(plain, "&nbsp;", " "), "&lt;", "<"), "&gt;", ">"),
                     "&amp;", "&");
  // Raw values go back only after markup and entities are gone, so a value such as "<x>" or "&lt;"
  // stays as written.
  for (size_t n = 0; n < variables.size(); ++n)
    plain = replaceAll(plain, std::string("\x01") + std::to_string(n) + "\x02",
                       printing::varText(variables[n].second));
  b.text = plain;
  return b;
}

}  // namespace noravik::messaging
