#include "pages.hpp"

#include <QVBoxLayout>

#include "app_state.hpp"
#include "widgets.hpp"

namespace velloran {

PagePlaceholder::PagePlaceholder(const QString& title, const QString& symbol, const QString& description,
                                 QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* body = new ui::ContentUnavailableView(title, symbol, description, this);
  body->setObjectName(QStringLiteral("pagePlaceholder"));
  layout->addWidget(body);
}

DevelopmentView::DevelopmentView(AppState& state, QWidget* parent)
    : PagePlaceholder(QStringLiteral("Development"), QStringLiteral("hammer"),
                      QStringLiteral("Developer tools and their storage come here."), parent),
      state_(state) {
  setObjectName(QStringLiteral("DevelopmentView"));
}

}  // namespace velloran
