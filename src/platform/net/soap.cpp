/*
 * Calls SOAP 1.1 web services. Wsdl::parse turns a WSDL's messages, schema wrappers, portType
 * inputs and SOAP bindings into SoapOperations (name, action, namespace, style, encoding, part
 * names) plus the service address, and parseOperationTable reads the pipe-separated table used
 * when a WSDL does not help. SoapClient::call resolves the operation (its WSDL fetched once per
 * client, then the built-in table), builds the envelope, posts it and turns the reply from
 * parseSoapAnswer into a SoapResult with an error number and text. A masked copy of each request
 * and the raw answer are kept, while the real envelope is wiped after sending.
 */
#include "platform/net/soap.h"

#include <curl/curl.h>

#include <map>

#include "platform/core/letter_case.h"
#include "platform/core/lines.h"
#include "platform/crypto/crypto.h"
#include "platform/xml/document.h"

namespace noravik::net {

// The text builtInOperation parses into its fallback table, in the format parseOperationTable
// reads.
extern const char* const kBuiltInSoapOperations;

namespace {

constexpr const char* kWsdlNs = "http://schemas.xmlsoap.org/wsdl/";
constexpr const char* kWsdlSoapNs = "http://schemas.xmlsoap.org/wsdl/soap/";
constexpr const char* kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char* kCrLf = "\r\n";

// "tns:timbrarRequest" -> "timbrarRequest".
std::string localOf(std::string_view qname) {
  size_t colon = qname.find(':');
  return std::string(colon == std::string_view::npos ? qname : qname.substr(colon + 1));
}

// Only direct children count, and they are matched by namespace URI, so whatever prefix the
// document uses does not matter.
std::vector<xml::Element> childrenIn(const xml::Element& parent, std::string_view localName,
                                     std::string_view ns) {
  std::vector<xml::Element> out;
  for (const auto& c : parent.children())
    if (c.localName() == localName && c.namespaceUri() == ns) out.push_back(c);
  return out;
}

// An empty Element, which tests false, when none matches; callers rely on this inside their if
// conditions.
xml::Element childIn(const xml::Element& parent, std::string_view localName, std::string_view ns) {
  for (const auto& c : parent.children())
    if (c.localName() == localName && c.namespaceUri() == ns) return c;
  return {};
}

// The text of an answer item: its own text, or its content as XML when it holds elements.
std::string itemText(const xml::Element& item) {
  // Each child is serialized as a document of its own; the XML declaration and the surrounding
  // line breaks are dropped so the pieces join directly.
  if (!item.firstChild()) return item.text();
  std::string out;
  for (const auto& c : item.children()) {
    std::string text = xml::Document::copyOf(c).toString();
    if (text.starts_with("<?xml")) text.erase(0, text.find("?>") + 2);
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.erase(0, 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    out += text;
  }
  return out;
}

// The pieces between the separators, each trimmed.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  // Trimming removes "\r" too, so a table with CRLF line ends reads the same; empty pieces are
  // kept, which keeps field positions.
  for (std::string_view piece : core::splitAt(s, sep)) out.emplace_back(core::trimmedOf(piece, " \t\r"));
  return out;
}

}  // namespace

Wsdl Wsdl::parse(std::string_view text) {
  xml::Document doc = xml::Document::parse(text, "WSDL");
  xml::Element defs = doc.root();
  if (defs.localName() != "definitions" || defs.namespaceUri() != kWsdlNs)
    throw xml::XmlError("El documento no es un WSDL", "WSDL");
  const std::string targetNs = defs.attributeOr("targetNamespace");

  // message name -> its parts (name, element)
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> messages;
  // Part elements lose their prefix here, so they can be looked up by the schema's bare element
  // names.
  for (const auto& m : childrenIn(defs, "message", kWsdlNs))
    for (const auto& p : childrenIn(m, "part", kWsdlNs))
      messages[m.attributeOr("name")].emplace_back(p.attributeOr("name"), localOf(p.attributeOr("element")));
  // schema element name -> the names of its sequence's elements (document style wrappers)
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> wrappers;
  if (xml::Element types = childIn(defs, "types", kWsdlNs))
    for (const auto& schema : types.children()) {
      // A schema without its own targetNamespace uses the definitions'. A later top-level element
      // with the same name replaces an earlier one.
      const std::string schemaNs = schema.attributeOr("targetNamespace", targetNs);
      for (const auto& el : schema.children()) {
        if (el.localName() != "element") continue;
        std::vector<std::string> names;
        // findAll collects the inner elements' names in document order; these become the parts of
        // a document style call.
        for (const auto& inner : el.findAll("element")) names.push_back(inner.attributeOr("name"));
        wrappers[el.attributeOr("name")] = {schemaNs, names};
      }
    }
  // portType operation name -> input message
  std::map<std::string, std::string> inputs;
  // emplace keeps the first input of an operation name that appears twice.
  for (const auto& pt : childrenIn(defs, "portType", kWsdlNs))
    for (const auto& op : childrenIn(pt, "operation", kWsdlNs))
      if (xml::Element in = childIn(op, "input", kWsdlNs))
        inputs.emplace(op.attributeOr("name"), localOf(in.attributeOr("message")));

  Wsdl wsdl;
  for (const auto& binding : childrenIn(defs, "binding", kWsdlNs)) {
    xml::Element soapBinding = childIn(binding, "binding", kWsdlSoapNs);
    if (!soapBinding) continue;  // SOAP 1.2 or HTTP bindings
    // A binding without a style counts as document style; each operation may override it.
    const std::string bindingStyle = soapBinding.attributeOr("style", "document");
    for (const auto& op : childrenIn(binding, "operation", kWsdlNs)) {
      SoapOperation so;
      so.name = op.attributeOr("name");
      if (so.name.empty()) continue;
      std::string style = bindingStyle;
      if (xml::Element soapOp = childIn(op, "operation", kWsdlSoapNs)) {
        so.soapAction = soapOp.attributeOr("soapAction");
        style = soapOp.attributeOr("style", bindingStyle);
      }
      // The action goes into a header line between quotes: one that could end it is not taken.
      if (so.soapAction.find_first_of("\"\r\n\t") != std::string::npos) continue;
      so.document = style == "document";
      so.ns = targetNs;
      if (xml::Element in = childIn(op, "input", kWsdlNs))
        if (xml::Element body = childIn(in, "body", kWsdlSoapNs)) {
          so.encoded = body.attributeOr("use", "literal") == "encoded";
          // The namespace of soap:body, when given, replaces the target namespace as the call's.
          so.ns = body.attributeOr("namespace", targetNs);
        }
      auto input = inputs.find(so.name);
      auto message = input == inputs.end() ? messages.end() : messages.find(input->second);
      if (message != messages.end()) {
        // Document style with one element part is treated as a wrapper: an input part with element
        // "tns:timbrar", whose schema holds usuario and clave, gives an operation named "timbrar"
        // with parts {usuario, clave} in the schema's namespace. If no such schema element exists,
        // the operation keeps its name and no parts.
        if (so.document && message->second.size() == 1 && !message->second.front().second.empty()) {
          auto w = wrappers.find(message->second.front().second);
          if (w != wrappers.end()) {
            so.name = w->first;
            so.ns = w->second.first;
            so.parts = w->second.second;
          }
        } else {
          // Rpc style, or document style with several or untyped parts, uses the message's part
          // names as they are.
          for (const auto& [name, element] : message->second) so.parts.push_back(name);
        }
      }
      wsdl.operations_.push_back(std::move(so));
    }
  }
  // The first soap:address found, in document order, becomes the address.
  for (const auto& service : childrenIn(defs, "service", kWsdlNs)) {
    for (const auto& port : childrenIn(service, "port", kWsdlNs))
      if (xml::Element address = childIn(port, "address", kWsdlSoapNs)) {
        wsdl.address_ = address.attributeOr("location");
        break;
      }
    if (!wsdl.address_.empty()) break;
  }
  // Thrown when no SOAP 1.1 binding yielded an operation, even if the rest of the WSDL was read.
  if (wsdl.operations_.empty()) throw xml::XmlError("El WSDL no describe operaciones SOAP 1.1", "WSDL");
  return wsdl;
}

std::optional<SoapOperation> Wsdl::find(std::string_view name) const {
  // Case is ignored and the first match wins.
  for (const auto& op : operations_)
    if (core::equalsIgnoringAsciiCase(op.name, name)) return op;
  return std::nullopt;
}

std::vector<std::pair<std::string, SoapOperation>> parseOperationTable(std::string_view text) {
  std::vector<std::pair<std::string, SoapOperation>> rows;
  int lineNo = 0;
  // Each row reads "provider|operation|action|namespace|style|parts", the parts comma-separated.
  // lineNo counts blank and comment lines too, so an error names the table's real line.
  for (const std::string& raw : split(text, '\n')) {
    ++lineNo;
    if (raw.empty() || raw.front() == '#') continue;
    std::vector<std::string> f = split(raw, '|');
    if (f.size() != 6 || f[0].empty() || f[1].empty() ||
        (f[4] != "rpc/encoded" && f[4] != "rpc/literal" && f[4] != "document/literal"))
      throw core::Error("Renglón inválido en la tabla de operaciones SOAP", "SOAP", {std::to_string(lineNo)});
    SoapOperation op;
    op.name = f[1];
    op.soapAction = f[2];
    op.ns = f[3];
    // "rpc/encoded" gives document false and encoded true; "document/literal" gives the reverse.
    op.document = f[4].starts_with("document");
    op.encoded = f[4].ends_with("encoded");
    if (!f[5].empty()) op.parts = split(f[5], ',');
    rows.emplace_back(f[0], std::move(op));
  }
  return rows;
}

std::optional<SoapOperation> builtInOperation(std::string_view provider, std::string_view name) {
  // Parsed on the first call only; every later call searches the same rows.
  static const auto table = parseOperationTable(kBuiltInSoapOperations);
  for (const auto& [id, op] : table)
    if (core::equalsIgnoringAsciiCase(id, provider) && core::equalsIgnoringAsciiCase(op.name, name))
      return op;
  return std::nullopt;
}

bool isSecretPartName(std::string_view name) {
  // A substring match on the lowercased name, so "Password", "claveCSD" and "userToken" all count.
  const std::string lower = core::asciiLower(name);
  for (const char* word : {"apikey", "pass", "clave", "token", "keycsd", "cercsd", "secret"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string buildEnvelope(const SoapOperation& op, const std::vector<SoapArgument>& args, bool masked) {
  // Fewer arguments than parts are allowed: the missing trailing parts are sent as empty elements.
  if (args.size() > op.parts.size())
    throw NetError(CURLE_BAD_FUNCTION_ARGUMENT,
                   "La operación " + op.name + " recibe " + std::to_string(op.parts.size()) +
                       " argumentos y se dieron " + std::to_string(args.size()),
                   "SOAP", {op.name});
  xml::Document doc;
  xml::Element envelope = doc.setRoot("soap:Envelope");
  envelope.declareNamespace("soap", kSoapEnvelopeNs);
  if (op.encoded) {
    envelope.declareNamespace("xsd", "http://www.w3.org/2001/XMLSchema");
    envelope.declareNamespace("xsi", "http://www.w3.org/2001/XMLSchema-instance");
  }
  xml::Element body = envelope.appendChild("soap:Body");
  xml::Element call = body.appendChild("ns1:" + op.name);
  // The operation element lives in the operation's namespace under the prefix ns1.
  call.declareNamespace("ns1", op.ns);
  if (op.encoded) call.setAttribute("soap:encodingStyle", kEncodingNs);
  for (size_t i = 0; i < op.parts.size(); ++i) {
    // Document style parts are qualified by the wrapper's namespace; rpc parts are not.
    xml::Element part = call.appendChild(op.document ? "ns1:" + op.parts[i] : op.parts[i]);
    // Encoded calls type every part as a string, whatever it holds.
    if (op.encoded) part.setAttribute("xsi:type", "xsd:string");
    if (i >= args.size()) continue;
    // With masked set, a value marked secret or under a secret-sounding part name becomes "***",
    // so the dump kept by call never holds it.
    const bool hide = masked && (args[i].secret || isSecretPartName(op.parts[i]));
    part.setText(hide ? std::string_view("***") : std::string_view(args[i].value));
  }
  return doc.toString();
}

SoapAnswer parseSoapAnswer(std::string_view text) {
  xml::Document doc = xml::Document::parse(text, "respuesta SOAP");
  xml::Element envelope = doc.root();
  if (envelope.localName() != "Envelope" || envelope.namespaceUri() != kSoapEnvelopeNs)
    throw xml::XmlError("La respuesta no es un sobre SOAP 1.1", "SOAP");
  xml::Element body = childIn(envelope, "Body", kSoapEnvelopeNs);
  if (!body) throw xml::XmlError("La respuesta SOAP no tiene cuerpo", "SOAP");
  SoapAnswer answer;
  // A fault takes precedence over anything else in the body and leaves hasResult false.
  if (xml::Element fault = childIn(body, "Fault", kSoapEnvelopeNs)) {
    SoapFault f;
    for (const auto& c : fault.children()) {
      if (c.localName() == "faultcode")
        f.code = c.text();
      else if (c.localName() == "faultstring")
        f.text = c.text();
      else if (c.localName() == "faultactor")
        f.actor = c.text();
      else if (c.localName() == "detail")
        f.detail = itemText(c);
    }
    answer.fault = std::move(f);
    return answer;
  }
  // An empty Body means no result; a response element with no child counts as a result with no
  // items.
  xml::Element response = body.firstChild();
  if (!response) return answer;
  answer.hasResult = true;
  xml::Element result = response.firstChild();
  if (!result) return answer;
  // A leaf result gives one item; otherwise each child is one item, so
  // <return><a>1</a><b>2</b></return> gives "1" and "2".
  if (!result.firstChild()) {
    answer.items.push_back(result.text());
    return answer;
  }
  for (const auto& item : result.children()) answer.items.push_back(itemText(item));
  return answer;
}

namespace {

std::string unreachable(const std::string& why) {
  return std::string("Conexión a Web Service no se pudo establecer.") + kCrLf + "Reintente más tarde." +
         kCrLf + why;
}

std::string faultText(const std::string& provider, const std::string& description,
                      const std::string& operation, const SoapFault* fault) {
  // The fault's four fields are appended only when a fault was given; build and parse errors pass
  // none.
  std::string out = "Mensaje del PAC (" + provider + ")" + kCrLf + description + kCrLf + operation + kCrLf;
  if (fault)
    out += "Faultcode=" + fault->code + kCrLf + "Faultstring=" + fault->text + kCrLf +
           "FaultActor=" + fault->actor + kCrLf + "Detail=" + fault->detail + kCrLf;
  return out;
}

SoapResult failed(int number, std::string text) {
  SoapResult r;
  r.nError = number;
  r.cError = std::move(text);
  return r;
}

SoapResult transportFailure(const NetError& e) {
  SoapResult r;
  // A cancel and an unreachable service share number -1; the cancelled flag tells them apart.
  r.nError = -1;
  if (e.cancelled()) {
    r.cancelled = true;
    r.cError = "Se canceló la comunicación con el PAC.";
  } else {
    r.cError = unreachable(e.description());
  }
  return r;
}

}  // namespace

SoapClient::SoapClient(SoapService service) : service_(std::move(service)) {}

std::optional<SoapOperation> SoapClient::resolve(const std::string& name, const CancelFlag* cancel) {
  // A non-2xx answer still marks the WSDL as tried, leaving only the built-in table. When the
  // exception is rethrown, wsdlTried_ stays false and the next call fetches again.
  if (!wsdlTried_) {
    HttpsEndpoint at = service_.endpoint;
    at.url += "?" + service_.wsdlQuery;
    try {
      HttpResponse r = session_.get(at, cancel);
      if (r.status / 100 == 2) wsdl_ = Wsdl::parse(r.body);
      wsdlTried_ = true;
    } catch (const NetError& e) {
      // A service that cannot be reached fails the call; one whose WSDL is unusable still has the
      // built-in table.
      if (e.code() != CURLE_FILESIZE_EXCEEDED) throw;
      wsdlTried_ = true;
    } catch (const xml::XmlError&) {
      wsdlTried_ = true;
    }
  }
  // The WSDL's operations are searched first; the built-in table answers by provider and operation
  // name, both ignoring case.
  if (wsdl_)
    if (auto op = wsdl_->find(name)) return op;
  return builtInOperation(service_.provider, name);
}

SoapResult SoapClient::call(const std::string& operation, const std::vector<SoapArgument>& args,
                            const CancelFlag* cancel) {
  // Cleared first, so a call that fails early shows no request or answer of an earlier call.
  lastRequestDump_.clear();
  lastAnswer_.clear();
  std::optional<SoapOperation> op;
  try {
    op = resolve(operation, cancel);
  } catch (const NetError& e) {
    return transportFailure(e);
  }
  // The numbers: 109 unknown operation, 100 build failure, fault or unreadable 2xx body, -1
  // transport, cancel or HTTP failure, -2 no result, -3 empty 2xx body.
  if (!op)
    return failed(109, std::string("Error en Conexión SOAP.") + kCrLf +
                           "El servicio no ofrece la operación " + operation + ".");
  std::string envelope;
  try {
    // The real envelope is built before the masked one; if either throws, whatever the real one
    // holds is wiped before returning.
    envelope = buildEnvelope(*op, args);
    lastRequestDump_ = buildEnvelope(*op, args, true);
  } catch (const core::Error& e) {
    crypto::cleanse(envelope);
    return failed(100, faultText(service_.provider, e.description(), operation, nullptr));
  }
  std::vector<std::string> headers = {"Content-Type: text/xml; charset=utf-8",
                                      "SOAPAction: \"" + op->soapAction + "\""};
  HttpResponse response;
  try {
    response = session_.post(service_.endpoint, envelope, headers, cancel);
  } catch (const NetError& e) {
    crypto::cleanse(envelope);
    return transportFailure(e);
  }
  crypto::cleanse(envelope);
  lastAnswer_ = response.body;

  const bool ok = response.status / 100 == 2;
  // A 2xx answer of only whitespace is reported as -3, keeping the HTTP status.
  if (ok && response.body.find_first_not_of(" \t\r\n") == std::string::npos) {
    SoapResult r = failed(-3, "No se obtuvo respuesta por parte del PAC");
    r.httpStatus = response.status;
    return r;
  }
  SoapAnswer answer;
  try {
    answer = parseSoapAnswer(response.body);
  } catch (const xml::XmlError& e) {
    // When the answer is not a SOAP envelope, a 2xx status makes it a PAC message with the
    // parser's text and any other status an unreachable service citing that status.
    SoapResult r = ok ? failed(100, faultText(service_.provider, e.description(), operation, nullptr))
                      : failed(-1, unreachable("HTTP " + std::to_string(response.status)));
    r.httpStatus = response.status;
    return r;
  }
  SoapResult r;
  r.httpStatus = response.status;
  // A fault is reported even with a non-2xx status, before the status itself is looked at.
  if (answer.fault) {
    r.nError = 100;
    r.cError = faultText(service_.provider, answer.fault->text, operation, &*answer.fault);
    r.fault = std::move(answer.fault);
  } else if (!ok) {
    r.nError = -1;
    r.cError = unreachable("HTTP " + std::to_string(response.status));
  } else if (!answer.hasResult) {
    r.nError = -2;
    r.cError = "Error en comunicación";
  } else {
    r.items = std::move(answer.items);
  }
  return r;
}

}  // namespace noravik::net
