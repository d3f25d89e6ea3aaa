#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace noravik::cfdi_services {

// The record of the sealed vouchers of documents cancelled before they were ever stamped: one file
// name a line in "PreCFDCancelados.txt" of the XML folder. Such a voucher can never be stamped, so the
// purge may delete it; a voucher still waiting for its stamp is never recorded here.
inline constexpr const char* kPreCfdCancelados = "PreCFDCancelados.txt";

// Records the voucher's file name (a plain name of the XML folder; anything else is refused with
// core::Error). Lines are appended under the record's lock, so stations may record at once.
void registrarPreCfdCancelado(const std::filesystem::path& xmlFolder, const std::string& fileName);

// The names recorded, as written.
std::vector<std::string> preCfdCancelados(const std::filesystem::path& xmlFolder);

// Takes these names out of the record (the purge's deleted files), under the record's lock.
void olvidarPreCfdCancelados(const std::filesystem::path& xmlFolder, const std::set<std::string>& names);

}  // namespace noravik::cfdi_services
