#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "printing/format/format_compiler.h"

namespace noravik::printing {

// The print formats the program ships: the ".z" files and their includes (formats folder), the
// command table "CommandsVars.tolv" (drivers folder) and the seal images of "Sellos" (into the images
// folder itself, where image statements find them; the formats folder when there is none).
std::vector<std::string> shippedFormatFiles();

struct ShippedCopy {
  std::vector<std::filesystem::path> copied;
  std::vector<std::string> errors;
};

// Copies every shipped file that its folder lacks. A file already there, whatever its letter case,
// is the user's and is never replaced. Folders are made when missing.
ShippedCopy installShippedFormats(const FormatFolders& folders,
                                  const std::filesystem::path& imagesFolder = {});
// The same into a company's folders ("Formatos", "Drivers", "Imagenes" under its root).
ShippedCopy installCompanyFormats(const std::filesystem::path& companyRoot);
// The same with the settings' folders (DIR_FORMATOS, DIR_DRIVERS, DIR_IMAGENES).
ShippedCopy installShippedFormats();

}  // namespace noravik::printing
