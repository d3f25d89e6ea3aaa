#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace noravik::messaging {

// A template variable given by the caller ("CFDi.SerieFolio", "A15").
using MailVariable = std::pair<std::string, core::Value>;

// The message as "Blat.ini" keeps it (one line: "\r\n" for a line break, "\t", "\\", "\xHH") to the
// text the user edits, with "\n" line breaks; and back. decodeMailText(encodeMailText(t)) == t.
std::string decodeMailText(std::string_view stored);
std::string encodeMailText(std::string_view text);

std::string htmlEscape(std::string_view text);

// Tags "<name>" of the variables replaced by their values, as the print formats replace them (letter
// case ignored, text inside quotes left alone, an unknown tag left as written). With `html` the
// values are HTML-escaped, so a name holding "<" or "&" shows as written and cannot add markup.
std::string fillTemplate(std::string_view text, const std::vector<MailVariable>& variables, bool html);

// A document mail's subject or message as its files are: without a PDF among `attachments`, the words
// that name the printed PDF beside the XML go ("Archivo XML y representación impresa en formato PDF"
// becomes "Archivo XML", "XML y PDF" becomes "XML"); with one, the text stays as written.
std::string attachedFilesText(std::string_view text, const std::vector<std::filesystem::path>& attachments);

// The subject a document mail takes when its template leaves it blank: the document's kind and folio
// and the issuer from the variables ("Factura A15 de Empresa Demo"), else the names of its files, else
// "Documento de " + `companyName`. Never empty.
std::string fallbackSubject(const std::vector<MailVariable>& variables,
                            const std::vector<std::filesystem::path>& attachments,
                            std::string_view companyName);
// The message likewise: a line naming the document and its files.
std::string fallbackMessage(const std::vector<MailVariable>& variables,
                            const std::vector<std::filesystem::path>& attachments);

struct MailBodies {
  std::string text;  // plain text: the message with its markup removed
  std::string html;  // the message as HTML, line breaks as <br>
};

// The bodies of a message (decoded text, templates unfilled). `logoCid` (empty: no logo) is shown
// at the end unless the message already refers to it.
MailBodies composeBodies(std::string_view message, const std::vector<MailVariable>& variables,
                         std::string_view logoCid = {});

}  // namespace noravik::messaging
