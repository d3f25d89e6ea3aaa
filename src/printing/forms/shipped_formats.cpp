/*
 * Lists the print formats built into the program's Qt resources and copies each one into the
 * folder where it belongs, leaving any file that folder already holds. shippedFormatFiles walks
 * the resource tree under the root and returns relative names in sorted order.
 * installShippedFormats sends each name to the formats, drivers or images folder and skips folders
 * that are unset. It writes the bytes with a durable replace and gathers the copied paths and
 * error messages into one ShippedCopy. The other two overloads only build those folders, from a
 * company root or from the settings.
 */
#include "printing/forms/shipped_formats.h"

#include <QDirIterator>
#include <QFile>

#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "platform/core/durable_file.h"

// The formats are a resource of this library: registered before their first use.
static void initShippedFormats() {
  Q_INIT_RESOURCE(noravik_formats);
}

namespace noravik::printing {
namespace {

constexpr const char* kRoot = ":/noravik/formatos";

}  // namespace

std::vector<std::string> shippedFormatFiles() {
  // The resource is registered on the first call only, through the initialization of a
  // function-local static; later calls skip it.
  static const bool registered = (initShippedFormats(), true);
  (void)registered;
  std::vector<std::string> out;
  QDirIterator it(kRoot, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    out.push_back(it.next().mid(static_cast<int>(std::string_view(kRoot).size()) + 1).toStdString());
  // Sorting makes the copy order, and so the order of `copied` and `errors`, independent of the
  // iterator's order.
  std::sort(out.begin(), out.end());
  return out;
}

ShippedCopy installShippedFormats(const FormatFolders& folders, const std::filesystem::path& imagesFolder) {
  ShippedCopy result;
  for (const std::string& name : shippedFormatFiles()) {
    std::filesystem::path folder = folders.formats;
    std::string file = name;
    if (name == "CommandsVars.tolv") {
      folder = folders.drivers;
    } else if (name.starts_with("Sellos/")) {
      folder = imagesFolder.empty() ? folders.formats : imagesFolder;
      // Drops the 7 characters of "Sellos/", so a seal lands directly in the images folder and not
      // in a subfolder.
      file = name.substr(7);
    }
    // An unset folder is an empty path, and the file is then not installed at all.
    if (folder.empty()) continue;
    std::error_code ec;
    // This uses the error-code form, so a failed create is not reported here; the write below then
    // fails and reports it.
    std::filesystem::create_directories(folder, ec);
    if (fileInFolder(folder, file)) continue;  // the user's own copy stays
    QFile source(QString::fromUtf8(std::string(kRoot) + "/" + name));
    if (!source.open(QIODevice::ReadOnly)) {
      result.errors.push_back("No se pudo leer el formato incluido \"" + name + "\".");
      continue;
    }
    const QByteArray bytes = source.readAll();
    try {
      core::replaceFileDurably(folder / file,
                               std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
      result.copied.push_back(folder / file);
    } catch (const std::exception& e) {
      result.errors.push_back("No se pudo copiar \"" + file + "\" a " + folder.string() + ": " + e.what());
    }
  }
  return result;
}

ShippedCopy installCompanyFormats(const std::filesystem::path& companyRoot) {
  return installShippedFormats({companyRoot / "Formatos", companyRoot / "Drivers"}, companyRoot / "Imagenes");
}

ShippedCopy installShippedFormats() {
  auto folder = [](const char* setting) {
    const std::string value = foundation::appdataGet<std::string>(setting, "");
    // A blank setting stays an empty path, so that kind of file is skipped by the empty-folder
    // check in the copy loop.
    return value.empty() ? std::filesystem::path() : foundation::localPath(value);
  };
  return installShippedFormats({folder("DIR_FORMATOS"), folder("DIR_DRIVERS")}, folder("DIR_IMAGENES"));
}

}  // namespace noravik::printing
