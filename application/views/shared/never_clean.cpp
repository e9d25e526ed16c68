#include "never_clean.hpp"

#include <QMessageBox>

#include "app_state.hpp"
#include "confirmation.hpp"

namespace velloran::views {

QMessageBox* neverCleanThis(AppState& state, const std::string& path, QWidget* page) {
  const auto failure = state.neverClean(std::string(path));  // the path may live in what changes
  if (!failure) return nullptr;
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Never Clean This"),
                              QString::fromStdString(*failure), QMessageBox::Ok, page);
  box->setObjectName(QStringLiteral("neverCleanFailure"));
  ui::showAsText(box);  // it names the whitelist's file by its path
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  return box;
}

}  // namespace velloran::views
