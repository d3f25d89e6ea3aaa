#include "catalogs/customer_keys.h"

#include <optional>
#include <set>
#include <vector>

#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"

namespace noravik::catalogs {

namespace {

constexpr const char* kRecycleBin = "Papelera";

std::string trimmed(std::string_view s) {
  return std::string(foundation::trimBlanks(s));
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The number a key stands for when it is one the program gives (digits zero-filled to the key
// width); nothing for any other key.
std::optional<uint64_t> keyNumber(const std::string& key) {
  if (!allDigits(key) || key.size() > 18 || static_cast<int>(key.size()) != customerKeyWidth())
    return std::nullopt;
  return std::stoull(key);
}

std::string storedKey(const data::TDBFDataSet& ds) {
  return trimmed(ds.FieldGet("CLAVE", data::FieldRead::Stored).asText());
}

// Puts `ds` on every row of the "Clave" order, the recycle bin included, and back again.
class KeyOrder {
 public:
  explicit KeyOrder(data::TDBFDataSet& ds) : ds_(ds), shown_(ds.DeletedShown()) {
    ds_.SaveState();
    ds_.ClearFilter();
    ds_.ClearScope();
    ds_.OrdSetFocus("Clave", {}, false);
    ds_.ShowDeleted(true);
  }
  ~KeyOrder() {
    ds_.ShowDeleted(shown_);
    ds_.RestoreState();
  }
  KeyOrder(const KeyOrder&) = delete;
  KeyOrder& operator=(const KeyOrder&) = delete;

 private:
  data::TDBFDataSet& ds_;
  bool shown_;
};

bool seekIn(data::TDBFDataSet& ds, const std::string& key, uint32_t except) {
  for (bool found = ds.Seek(core::Value(key)); found && !ds.Eof() && storedKey(ds) == key; ds.Skip())
    if (ds.RecNo() != except) return true;
  return false;
}

// Whether a row, live or in the recycle bin, holds the key. Leaves `ds` in the "Clave" order.
bool seekTaken(data::TDBFDataSet& ds, const std::string& key, uint32_t except) {
  bool taken = false;
  if (ds.IndexKey().empty()) {
    for (ds.GoTop(); !taken && !ds.Eof(); ds.Skip()) taken = ds.RecNo() != except && storedKey(ds) == key;
    return taken;
  }
  taken = seekIn(ds, key, except);
  if (!taken && !ds.OrdSetFocus(kRecycleBin, {}, false).empty() && !ds.IndexKey().empty())
    taken = seekIn(ds, key, except);
  ds.OrdSetFocus("Clave", {}, false);
  return taken;
}

// The numbers of the keys in the recycle bin (its own order holds only deleted rows).
std::set<uint64_t> recycledNumbers(data::TDBFDataSet& ds) {
  std::set<uint64_t> numbers;
  ds.OrdSetFocus(kRecycleBin, {}, false);
  if (!ds.IndexKey().empty())
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      if (auto n = keyNumber(storedKey(ds))) numbers.insert(*n);
  ds.OrdSetFocus("Clave", {}, false);
  return numbers;
}

// Every row read once, deleted ones included: the smallest number no key holds.
uint64_t firstFreeByWalk(data::TDBFDataSet& ds) {
  ds.OrdSetFocus("0", {}, false);
  std::vector<bool> held(static_cast<size_t>(ds.RecCount()) + 2, false);
  for (ds.GoTop(); !ds.Eof(); ds.Skip())
    if (auto n = keyNumber(storedKey(ds)); n && *n < held.size()) held[static_cast<size_t>(*n)] = true;
  uint64_t n = 1;
  while (n < held.size() && held[static_cast<size_t>(n)]) ++n;
  ds.OrdSetFocus("Clave", {}, false);
  return n;
}

}  // namespace

int customerKeyWidth() {
  return foundation::appdataNumber("nClienteDigs", 5).toInt();
}

std::string customerKeyText(std::string_view typed) {
  std::string key = trimmed(std::string(typed));
  if (!allDigits(key)) return key;
  return foundation::ZFILLZERO(key, customerKeyWidth());
}

bool customerKeysAutomatic() {
  return foundation::appdataGet<core::Value>("DEFAULT_DigitosCliente", core::Value()).isNil();
}

std::string ClienteNuevo(data::TDBFDataSet& ds) {
  KeyOrder order(ds);
  const int width = customerKeyWidth();
  uint64_t candidate = 0;
  if (!ds.IndexKey().empty()) {
    // In the "Clave" order of the live rows, the key at position p less p is how many numbers are
    // missing below it; the k-th missing number is p + k - 1 for the first p where that reaches k.
    // Numbers held in the recycle bin are skipped. Odd keys (letters, duplicates) can mislead the
    // search, so the answer is checked, and a wrong one makes every row be read.
    const std::set<uint64_t> recycled = recycledNumbers(ds);
    // Keys that sort before "000...0" (blank keys of rows being imported, keys typed with blanks)
    // are left out: positions count from the first key of digits.
    uint64_t first = 1, count = 0;
    ds.Seek(core::Value(std::string(static_cast<size_t>(width), '0')), true);
    if (!ds.Eof()) {
      first = ds.KeyNo();
      count = ds.KeyCount() - (first - 1);
    }
    auto missingBelow = [&](uint64_t p) -> std::optional<uint64_t> {
      if (!ds.KeyGoto(first + p - 1)) return std::nullopt;
      auto n = keyNumber(storedKey(ds));
      if (!n || *n < p) return std::nullopt;
      return *n - p;
    };
    for (uint64_t k = 1; candidate == 0; ++k) {
      uint64_t lo = 1, hi = count + 1;
      while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        const auto m = missingBelow(mid);
        if (!m || *m >= k)
          hi = mid;
        else
          lo = mid + 1;
      }
      const uint64_t number = lo + k - 1;
      if (recycled.count(number)) continue;
      if (!seekTaken(ds, foundation::ZFILLZERO(static_cast<long long>(number), width), 0)) candidate = number;
      break;
    }
  }
  if (candidate == 0) candidate = firstFreeByWalk(ds);
  return foundation::ZFILLZERO(static_cast<long long>(candidate), width);
}

bool customerKeyTaken(data::TDBFDataSet& ds, std::string_view key, uint32_t except) {
  const std::string k = trimmed(std::string(key));
  if (k.empty()) return false;
  KeyOrder order(ds);
  return seekTaken(ds, k, except);
}

bool CustomerKeyLock::acquire() {
  if (!held_) held_ = ds_.FilLock();
  return held_;
}

void CustomerKeyLock::release() {
  if (!held_) return;
  held_ = false;
  if (ds_.lOpen()) ds_.FilUnlock();
}

KeyTake takeCustomerKey(data::TDBFDataSet& ds, CustomerKeyLock& lock, std::string_view typed) {
  if (!lock.acquire()) return KeyTake::LockFailed;
  std::string key;
  if (customerKeysAutomatic()) {
    key = ClienteNuevo(ds);
  } else {
    key = trimmed(std::string(typed));
    if (key.empty()) {
      lock.release();
      return KeyTake::Empty;
    }
    if (customerKeyTaken(ds, key)) {
      lock.release();
      return KeyTake::Taken;
    }
  }
  ds.FieldPut("CLAVE", core::Value(key));
  return KeyTake::Assigned;
}

bool NuevoxRFC(data::TDBFDataSet& ds, CustomerKeyLock& lock) {
  const core::Value current = ds.FieldGet("CLAVE", data::FieldRead::Buffer);
  if (ds.editMode() != data::EditMode::Buffered || !trimmed(current.asText()).empty()) return false;
  if (!lock.acquire()) return false;
  ds.FieldPut("CLAVE", core::Value(ClienteNuevo(ds)));
  return true;
}

}  // namespace noravik::catalogs
