#pragma once

#include <filesystem>
#include <string>

namespace noravik::parameters {

// `ACTUALIZACONCEPTOS`: the start-up step that makes sure the inventory concepts of branch transfers
// and programmed deliveries exist in the concepts table ("25", "95", "93" of kind "I"); those missing
// are added together. Answers how many were added; empty `error` unless the table could not be read
// or written (nothing is added then).
struct ConceptosAgregados {
  int added = 0;
  std::string error;
};
ConceptosAgregados ACTUALIZACONCEPTOS(const std::filesystem::path& dataFolder);

}  // namespace noravik::parameters
