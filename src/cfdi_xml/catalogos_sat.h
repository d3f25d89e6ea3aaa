#pragma once

#include <filesystem>

#include "cfdi_xml/cfdi_document_source.h"

namespace noravik::cfdi_xml {

// The builders' catalog check over the SAT catalog files of `folder` (empty: DIR_CATSAT). A key is
// refused only when the catalog's file is there, reads, and has no row whose key column (its first)
// equals the key; a catalog without a file, or whose file cannot be read, lets every key through, as
// does a catalog the builders name that has no file of its own. Answers are remembered for the life
// of the check, so make one for each build.
CatalogCheck satCatalogCheck(const std::filesystem::path& folder = {});

}  // namespace noravik::cfdi_xml
