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

SpaceMapView::SpaceMapView(AppState& state, std::function<void(const std::string&)> openCategory,
                           std::function<void(const std::string&)> explore, QWidget* parent)
    : PagePlaceholder(QStringLiteral("Space Map"), QStringLiteral("chart.pie"),
                      QStringLiteral("The map of reclaimable space comes here."), parent),
      state_(state),
      openCategory_(std::move(openCategory)),
      explore_(std::move(explore)) {
  setObjectName(QStringLiteral("SpaceMapView"));
}

DevelopmentView::DevelopmentView(AppState& state, QWidget* parent)
    : PagePlaceholder(QStringLiteral("Development"), QStringLiteral("hammer"),
                      QStringLiteral("Developer tools and their storage come here."), parent),
      state_(state) {
  setObjectName(QStringLiteral("DevelopmentView"));
}

}  // namespace velloran
