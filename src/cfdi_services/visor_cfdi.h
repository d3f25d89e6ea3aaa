#pragma once

// What the CFDI viewer shows, free of widgets: the voucher as a tree of elements and attributes, the
// XML as plain text, and the seal's verdict. Files are read without network access or entity
// expansion, and shown as text or page images, never handed to a web engine.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/document.h"

namespace noravik::cfdi_services {

// One item of the tree: an element by its name, its attributes as "name = value" leaves in document
// order, then its child elements.
struct NodoVisor {
  std::string texto;
  std::vector<NodoVisor> hijos;
};

// The tree of the voucher (`cfdi:Comprobante` of versions 3.0 to 4.0, else `Comprobante`); an empty
// text when the document holds no voucher.
NodoVisor arbolComprobante(const xml::Document& doc);

// The XML text as the viewer shows it: the escaped carriage returns ("&amp;#xd;") that some
// providers leave in text are removed.
std::string textoXmlVisor(std::string_view bytes);

// The tab caption of a file: "PDF" for a ".pdf" file (any letter case), else "XML". Decided by the
// file's own extension, so that an XML kept in a folder named "PDF" is still shown as text.
std::string pestanaVisor(const std::filesystem::path& file);

}  // namespace noravik::cfdi_services
