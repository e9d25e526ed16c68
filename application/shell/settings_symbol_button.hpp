#pragma once
// The borderless button of a settings list row: a symbol in the secondary colour of the
// current appearance.

#include <QAbstractButton>

namespace velloran::settings {

class SymbolButton : public QAbstractButton {
  Q_OBJECT

 public:
  SymbolButton(const QString& symbol, int size, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  int size_;
};

}  // namespace velloran::settings
