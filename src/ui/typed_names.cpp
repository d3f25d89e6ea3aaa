#include "ui/typed_names.h"

#include <QString>

#include "foundation/files/names.h"

namespace noravik::ui {

std::optional<std::string> typedFileName(const std::string& typed) {
  const QString name = QString::fromStdString(typed).trimmed();
  const std::string plain = name.toStdString();
  // A backslash or a drive is a path on the platform the names come from.
  if (name.isEmpty() || !foundation::isPlainFileName(plain) || name.contains(QLatin1Char('\\')) ||
      name.contains(QLatin1Char(':')) || name.startsWith(QLatin1Char('.')))
    return std::nullopt;
  return plain;
}

}  // namespace noravik::ui
