#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/https_client.h"

namespace noravik::net {

inline constexpr const char* kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";

// One operation of a SOAP 1.1 service: what the envelope and the SOAPAction header need.
struct SoapOperation {
  std::string name;                // as the service spells it ("timbrar")
  std::string soapAction;          // may be empty
  std::string ns;                  // namespace of the operation (rpc) or wrapper (document) element
  std::vector<std::string> parts;  // argument names, in the order the arguments are given
  bool document = false;           // document style (a wrapper element); else rpc
  bool encoded = true;             // use="encoded": typed parts and the SOAP encoding style
};

// The operations a service's WSDL describes (SOAP 1.1 bindings), found by name without regard to case.
class Wsdl {
 public:
  // Throws XmlError when the text is not XML or not a WSDL.
  static Wsdl parse(std::string_view text);
  std::optional<SoapOperation> find(std::string_view name) const;
  const std::vector<SoapOperation>& operations() const { return operations_; }
  // The address of the first SOAP port (informative: calls go to the configured endpoint).
  const std::string& address() const { return address_; }

 private:
  std::vector<SoapOperation> operations_;
  std::string address_;
};

// The operations the program ships for a provider whose WSDL cannot be read (resources/
// soap_operations.txt), by provider id and operation name, both without regard to case.
std::optional<SoapOperation> builtInOperation(std::string_view provider, std::string_view name);
// Reads a table in that file's format; throws core::Error naming the line of a malformed row.
std::vector<std::pair<std::string, SoapOperation>> parseOperationTable(std::string_view text);

struct SoapArgument {
  std::string value;
  bool secret = false;  // shown as "***" in every dump and log
};

// True for argument names that carry credentials (API keys, passwords, keys, certificates); they are
// masked in dumps whatever the caller marked.
bool isSecretPartName(std::string_view name);

// The SOAP 1.1 request. Each argument is one text node of its part, escaped once (an XML document
// given as an argument goes as text, never re-parsed or edited); parts without an argument go empty.
// With `masked`, secret arguments are written as "***" (the form dumps and logs show).
// Throws NetError when there are more arguments than parts, XmlError for text XML cannot hold.
std::string buildEnvelope(const SoapOperation& op, const std::vector<SoapArgument>& args,
                          bool masked = false);

struct SoapFault {
  std::string code, text, actor, detail;
};

// A service's answer read from its envelope.
struct SoapAnswer {
  std::optional<SoapFault> fault;
  bool hasResult = false;  // a response element was there
  // The result's items in order: the children of the returned element (an element's inner XML when it
  // holds elements), or its own text when it has none.
  std::vector<std::string> items;
};

// Throws XmlError when the text is not XML or not a SOAP 1.1 envelope.
SoapAnswer parseSoapAnswer(std::string_view text);

// Where a service lives and who it is in messages.
struct SoapService {
  std::string provider;  // the provider id, named in fault messages and used for the built-in table
  HttpsEndpoint endpoint;
  std::string wsdlQuery = "wsdl";  // the WSDL is read from endpoint.url + "?" + wsdlQuery
};

// The outcome of a call in the numbers the CFDI services report: 0 an answer; -1 the service could
// not be reached (connection, certificate, time-out, cancel, HTTP error without a fault); -2 an envelope
// without a result; -3 an empty answer; 100 a SOAP fault or an answer that is no SOAP envelope; 109 the
// operation is not known (neither the WSDL nor the built-in table has it).
struct SoapResult {
  int nError = 0;
  std::string cError;
  bool cancelled = false;
  long httpStatus = 0;
  std::vector<std::string> items;
  std::optional<SoapFault> fault;
};

// Calls a service's operations. The WSDL is read once, at the first call, and kept; without it the
// built-in table names the operations. The client's calls share one connection to the service while
// the client lives. One call at a time per client; a client may run on a worker thread (the caller's
// busy box sets the cancel flag).
class SoapClient {
 public:
  explicit SoapClient(SoapService service);

  SoapResult call(const std::string& operation, const std::vector<SoapArgument>& args,
                  const CancelFlag* cancel = nullptr);

  // The last request as sent but with every secret shown as "***", and the last answer's text: for
  // the test dumps and the debug log.
  const std::string& lastRequestDump() const { return lastRequestDump_; }
  const std::string& lastAnswer() const { return lastAnswer_; }
  const SoapService& service() const { return service_; }

 private:
  std::optional<SoapOperation> resolve(const std::string& name, const CancelFlag* cancel);

  SoapService service_;
  HttpsSession session_;
  std::optional<Wsdl> wsdl_;
  bool wsdlTried_ = false;
  std::string lastRequestDump_;
  std::string lastAnswer_;
};

}  // namespace noravik::net
