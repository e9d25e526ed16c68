#pragma once
// The orange strip of the overview shared by the Full Disk Access banner and the stopped
// banner: a symbol, a title over a message, and buttons on the right.

#include <QString>

#include "labels.hpp"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace velloran::views {

class Banner final : public ui::FilledPanel {
 public:
  // Sets `title` and `message` to the banner's two labels, for the page to fill in.
  Banner(const QString& symbol, QLabel*& title, QLabel*& message, QWidget* parent);

  QPushButton* addButton(const QString& text, const QString& tooltip = QString());

 private:
  QHBoxLayout* buttons_;
};

}  // namespace velloran::views
