#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/xml/document.h"

// The folders the CFDI repairs read and write, from the settings.
namespace noravik::cfdi_services {

// The root of the stamped files: the provider's [<PAC>] DirCFDI (provider from [CFD] PAC), else
// [CFD] DirCFDI, else DIR_XML.
std::filesystem::path carpetaTimbrados();
// DIR_TEMP, else the user's private temporary folder.
std::filesystem::path carpetaTemporal();
// DIR_XML (empty when not set).
std::filesystem::path carpetaXml();

// A stored XML file read and parsed safely; nothing for a file that is missing, over the size a CFDI
// can have, or not well-formed XML. `bytes` gets the file's bytes as they are.
std::optional<xml::Document> leerXml(const std::filesystem::path& file, std::string* bytes = nullptr);

}  // namespace noravik::cfdi_services
