/*
 * Reads the program's embedded, fontconfig-style alias XML into pairs of a face and its preferred
 * substitutes. It registers these with Qt's QFont substitution table once per process. programFont
 * calls the installer on every call, so any font built through it is matched through the aliases.
 */
#include "foundation/boxes/fonts.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace noravik::foundation {

extern const char* const kFontAliasesConf;

std::vector<std::pair<std::string, std::vector<std::string>>> fontAliases() {
  std::vector<std::pair<std::string, std::vector<std::string>>> aliases;
  QXmlStreamReader xml{QByteArray(kFontAliasesConf)};
  // <alias><family>Name</family><prefer><family>A</family>...</prefer></alias>
  bool inPrefer = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (xml.name() == u"alias") {
        aliases.emplace_back();
      } else if (xml.name() == u"prefer") {
        inPrefer = true;
      } else if (xml.name() == u"family" && !aliases.empty()) {
        std::string family = xml.readElementText().trimmed().toStdString();
        if (inPrefer)
          aliases.back().second.push_back(family);
        else
          aliases.back().first = family;
      }
    } else if (xml.isEndElement() && xml.name() == u"prefer") {
      inPrefer = false;
    }
  }
  return aliases;
}

void installFontAliases() {
  static bool installed = false;
  if (installed) return;
  // The flag is set before registering, so a second call returns at once.
  installed = true;
  for (const auto& [face, substitutes] : fontAliases()) {
    QStringList list;
    for (const auto& s : substitutes) list << QString::fromStdString(s);
    QFont::insertSubstitutions(QString::fromStdString(face), list);
  }
}

QFont programFont(const std::string& face, int points, int weight) {
  installFontAliases();
  QFont font(QString::fromStdString(face), points);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace noravik::foundation
