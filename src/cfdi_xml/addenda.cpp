/*
 * Adds retailer addendas to a copy of a stamped CFDI. writeAddenda parses the stamped file and
 * checks that its root is a 3.3 or 4.0 Comprobante. It then finds or creates the cfdi:Addenda,
 * passes it to the caller's fill callback and writes the copy. addendaWillys and addendaPemex are
 * fill contents of this kind, and validWillysOrder checks a Willys order before use.
 */
#include "cfdi_xml/addenda.h"

#include "cfdi_xml/build_support.h"
#include "foundation/text/chars.h"
#include "foundation/text/regex.h"
#include "platform/core/durable_file.h"

namespace noravik::cfdi_xml {

namespace fs = std::filesystem;

AddendaResult writeAddenda(const fs::path& stampedFile, std::string_view suffix,
                           const std::function<void(xml::Element addenda)>& fill) {
  AddendaResult result;
  std::optional<xml::Document> doc;
  try {
    doc = xml::Document::parseFile(stampedFile);
  } catch (const std::exception& e) {
    // A parse failure is reported with the file's path and the parser's reason, and no file is
    // set.
    result.message = "No se pudo leer el XML del documento:\r\n" + stampedFile.string() + "\r\n" + e.what();
    return result;
  }
  xml::Element root = doc->root();
  const std::string ns = root ? root.namespaceUri() : std::string();
  // Only the 4.0 and 3.3 voucher namespaces are accepted; any other root or version is refused.
  if (!root || root.localName() != "Comprobante" || (ns != kCfdi40.ns() && ns != kCfdi33.ns())) {
    result.message = "El XML no contiene un comprobante (cfdi:Comprobante); no se anexó la Addenda:\r\n" +
                     stampedFile.string();
    return result;
  }
  std::string name(suffix);
  if (name.empty()) name = "_Addenda";
  // The copy sits in the same folder: "F12.xml" with an empty suffix gives "F12_Addenda.XML".
  result.file = stampedFile.parent_path() / (stampedFile.stem().string() + name + ".XML");
  try {
    // The voucher's own prefix and namespace, whichever version it is.
    const std::string prefix = root.prefix();
    // A voucher holds one cfdi:Addenda: a second retailer's content joins the one there.
    xml::Element addenda;
    // When several Addenda children exist, the last one is used.
    for (const xml::Element& child : root.children())
      if (child.localName() == "Addenda" && child.namespaceUri() == ns) addenda = child;
    // The new element takes the root's prefix, and has none when the root has none.
    if (!addenda) addenda = root.appendChild((prefix.empty() ? std::string() : prefix + ":") + "Addenda");
    fill(addenda);
    // Written only to the new name: a stamped file is the issued document and stays as it was.
    if (fs::equivalent(stampedFile, result.file))
      throw std::runtime_error("el archivo timbrado no se reescribe");
    core::replaceFileDurably(result.file, doc->toString(true));
  } catch (const std::exception& e) {
    result.message = std::string("Error al anexar la Addenda\r\n") + e.what();
    result.file.clear();
    return result;
  }
  result.ok = true;
  result.message = "Se creó el Archivo con Adenda:\r\n" + result.file.string() + "\r\n";
  return result;
}

bool validWillysOrder(std::string_view order) {
  // The order is trimmed before the match, so "AB12-345 " passes while "AB12345" and "ABCDEF-1" do
  // not.
  return foundation::ZREGEX("^[A-Za-z0-9]{1,5}-[0-9]{1,9}$", foundation::trimBlanks(order));
}

void addendaWillys(xml::Element addenda, std::string_view order, std::string_view ns,
                   std::string_view schemaBase) {
  xml::NewElement sw("cfdi:sw");
  // The retailer's element takes the "cfdi" prefix for its own namespace, as its readers expect.
  sw.element().declareNamespace("cfdi", ns);
  sw.element().declareNamespace("xsi", kNsXsi);
  std::string base(schemaBase);
  // Adds a trailing slash to the base so that "sw.xsd" is joined as a path.
  if (!base.empty() && base.back() != '/') base += '/';
  sw.element().setAttribute("xsi:schemaLocation", std::string(ns) + " " + base + "sw.xsd");
  sw.element()
      .appendChild("cfdi:Orden_Compra")
      .appendChild("cfdi:numero")
      .setAttribute("orden_compra", std::string(foundation::trimBlanks(order)));
  addenda.append(std::move(sw));
}

void addendaPemex(xml::Element addenda, const std::array<std::string, 10>& fields, std::string_view ns,
                  std::string_view schemaLocation) {
  xml::NewElement pemex("pm:Addenda_Pemex");
  xml::Element e = pemex.element();
  e.declareNamespace("xsi", kNsXsi);
  e.declareNamespace("pm", ns);
  e.setAttribute("xsi:schemaLocation", std::string(ns) + " " + std::string(schemaLocation));
  // The elements follow the order of kPemexElements, and each one's text is its field trimmed.
  for (size_t i = 0; i < fields.size(); ++i)
    e.appendChild(std::string("pm:") + kPemexElements[i]).setText(foundation::trimBlanks(fields[i]));
  addenda.append(std::move(pemex));
}

}  // namespace noravik::cfdi_xml
