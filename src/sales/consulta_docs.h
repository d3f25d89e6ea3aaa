#pragma once

#include <optional>
#include <string>

#include "ui/zformquery.h"

namespace noravik::sales {

// The picker of stored documents (a related CFDI, a source document): the documents of `oDataSet`,
// between `cDataSetScope` and `cDataSetScope2` when a scope is given, with the customer's name. The
// data set's order, scope and filter are saved on opening and given back on close, whatever the way.
class TConsultaDocs : public ui::zFormQuery {
  Q_OBJECT
 public:
  explicit TConsultaDocs(QWidget* parent = nullptr);
  ~TConsultaDocs() override;

  std::string cRelation1 = "Cliente";  // the documents' field that holds the customer key
  std::string cDataSetScope;
  std::optional<std::string> cDataSetScope2;
  std::string cSerie;
  std::shared_ptr<data::TDBFDataSet> oDBFClientes;

  void done(int result) override;

 protected:
  void Initialize(QWidget* oParent) override;

 private:
  void restore();
  bool saved_ = false;
};

}  // namespace noravik::sales
