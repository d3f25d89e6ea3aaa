#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/dataset_dbf.h"

namespace noravik::catalogs {

inline constexpr const char* kKeyExists = "Clave ya Existente.\r\nVerifique.";
// The RFC of the general public, stored when a customer is saved without one.
inline constexpr const char* kGenericRfc = "XAXX010101000";

// The width of customer keys: nClienteDigs (5 when missing).
int customerKeyWidth();
// A typed key as stored: all digits are zero-filled to the key width, anything else stays as typed.
std::string customerKeyText(std::string_view typed);
// Whether keys are numbered by the program (no DEFAULT_DigitosCliente setting) or typed by the user.
bool customerKeysAutomatic();

// The first customer number from 1 upward that no row holds, zero-filled to the key width. Rows in
// the recycle bin count as taken, since they may be recalled. Reads `ds` in the "Clave" order without
// its filter and scope, stored values only (an open edit is not disturbed); its state is restored.
// Keys are found by a binary search over positions: key N sits at position N until the first gap.
std::string ClienteNuevo(data::TDBFDataSet& ds);

// Whether a row other than record `except` holds the key (recycle bin included); state restored.
bool customerKeyTaken(data::TDBFDataSet& ds, std::string_view key, uint32_t except = 0);

// The customers table's file lock, held from the moment a key is chosen until the row that carries it
// is written, so that two workstations never give out the same key.
class CustomerKeyLock {
 public:
  explicit CustomerKeyLock(data::TDBFDataSet& ds) : ds_(ds) {}
  ~CustomerKeyLock() { release(); }
  CustomerKeyLock(const CustomerKeyLock&) = delete;
  CustomerKeyLock& operator=(const CustomerKeyLock&) = delete;
  // Waits for the lock as the data source says; false (already reported) when it could not be had.
  bool acquire();
  void release();
  bool held() const { return held_; }

 private:
  data::TDBFDataSet& ds_;
  bool held_ = false;
};

enum class KeyTake { Assigned, Taken, Empty, LockFailed };

// Puts the key of a new customer into the edit buffer of `ds` under `lock` (taken here): the first
// free number when keys are automatic, otherwise the typed key, refused when another row has it. The
// lock stays held for the caller to write the row; it is released on refusal.
KeyTake takeCustomerKey(data::TDBFDataSet& ds, CustomerKeyLock& lock, std::string_view typed);

// While an imported new row is being saved (its data set's OnUpdate): a row without a key gets the
// first free key in its edit buffer, under `lock`, which the caller releases once the row is written.
// True when it was given one.
bool NuevoxRFC(data::TDBFDataSet& ds, CustomerKeyLock& lock);

}  // namespace noravik::catalogs
