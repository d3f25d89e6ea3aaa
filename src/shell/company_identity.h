#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset_fwd.h"

namespace noravik::shell {

// The company's fiscal identity as the company page edits it. All of it is the company's, kept plain in
// the first row of Params so that every workstation issues documents as the same company: the RFC,
// the name and the address, the trade name, the regime and the contact data. [EMPRESA] of the main
// INI keeps a copy of the name, trade name, regime and contact data, read only where Params is empty
// (a company of an earlier version).
struct CompanyIdentity {
  // Params, text fields.
  std::string rfc, nombre, direccion, noExterior, noInterior, colonia, localidad, ciudad, estado, pais,
      codigoPostal;
  // Params, SAT catalog keys of the address: nothing means the key stays as stored.
  std::optional<std::string> idColonia, idLocalidad, idCiudad, idEstado, idPais;
  // Params, and [EMPRESA] of the main INI.
  std::string razonSocial, regimenFiscal, correo, web, telefonos;

  // Params fields an older installation left enciphered: read as empty, to be typed again.
  std::vector<std::string> unreadable;
};

// A Params text field of the identity and where the page keeps it.
struct IdentityField {
  const char* field;
  std::string CompanyIdentity::*member;
  const char* caption;
};
// The eleven text fields, in the order they are written.
const std::vector<IdentityField>& identityFields();

// The identity from the first row of `params`; the [EMPRESA] section of `ini` gives what Params leaves
// empty.
CompanyIdentity readCompanyIdentity(data::TDBFDataSet& params, const std::filesystem::path& ini);

struct IdentitySave {
  // How long to wait for the Params file lock, in seconds (0: the data source's wait).
  int lockSeconds = 10;
};

// Stores the identity: first Params (every field it has), under its file lock, in one transaction; only
// when that is written, [EMPRESA] of the main INI in one replace of the file; then the identity in the
// settings. `storedRfc` is the RFC as read: once it is a valid RFC it stays, else the typed one must be one.
// Nothing is written while a value is refused (an RFC of the wrong shape, a value too wide for its
// field or outside Windows-1252, an unreadable field still empty). Empty text when saved, else why not.
std::string saveCompanyIdentity(data::TDBFDataSet& params, const std::filesystem::path& ini,
                                const std::string& storedRfc, const CompanyIdentity& identity,
                                const IdentitySave& options = {});

// Lists of a SAT catalog for a combo: keys and the texts shown, in the same order.
struct CatalogList {
  std::vector<std::string> keys, texts;
};

// Where the company page takes its SAT catalog lists from.
class CompanyCatalogs {
 public:
  virtual ~CompanyCatalogs() = default;
  // False when there are no catalogs: the combos keep the stored texts and the keys stay as stored.
  virtual bool available() const = 0;
  // "601-General de Ley Personas Morales" items for the RFC's kind of person.
  virtual std::vector<std::string> regimes(const std::string& rfc) = 0;
  virtual CatalogList countries() = 0;
  virtual CatalogList states() = 0;
  virtual CatalogList municipalities(const std::string& state) = 0;
  virtual CatalogList localities(const std::string& state) = 0;
  virtual CatalogList colonias(const std::string& postalCode) = 0;
  struct PostalCode {
    std::string state, municipality, locality;  // keys
  };
  virtual std::optional<PostalCode> postalCode(const std::string& code) = 0;
  // What the postal-code look-up cannot read (its catalogs not installed), for the user; empty when
  // it can.
  virtual std::string postalCodesMissing() const { return {}; }
  virtual std::string stateName(const std::string& state) = 0;
  virtual std::string municipalityName(const std::string& municipality, const std::string& state) = 0;
  virtual std::string localityName(const std::string& locality, const std::string& state) = 0;
};

// The SAT catalogs of DIR_CATSAT through the catalog readers; not available when the CFDI version is
// none of "CFDV4.0", "CFDV3.3", "CFDV3", "CFDV3.2" or the address catalogs are missing.
std::unique_ptr<CompanyCatalogs> satCompanyCatalogs();

}  // namespace noravik::shell
