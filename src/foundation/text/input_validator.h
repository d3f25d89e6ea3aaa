#pragma once

#include <QValidator>

#include "foundation/text/input_picture.h"

namespace noravik::foundation {

// Lets an edit take only what a numeric picture can hold (digits within its places, one decimal
// mark, a leading sign).
class NumericPictureValidator : public QValidator {
 public:
  explicit NumericPictureValidator(NumericPicture picture, QObject* parent = nullptr)
      : QValidator(parent), picture_(std::move(picture)) {}
  State validate(QString& input, int&) const override {
    return picture_.acceptsPartial(input.toStdString()) ? Acceptable : Invalid;
  }
  const NumericPicture& picture() const { return picture_; }
  void setPicture(NumericPicture picture) { picture_ = std::move(picture); }

 private:
  NumericPicture picture_;
};

}  // namespace noravik::foundation
