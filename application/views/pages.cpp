/*
 * Builds the placeholder body for pages not built yet: a content-unavailable view giving the
 * page's title, symbol and description.
 */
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

}  // namespace velloran
