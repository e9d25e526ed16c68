/*
 * Builds a fixed-width dialog with a brand block, three feature rows from a constant table, and an
 * access block whose contents follow fdaGranted_. Each show that the program makes itself starts
 * an agent "status" request through AgentClient. A Status event with a changed full-disk-access
 * value rebuilds the access block, and a matching hide drops the request. When access is known to
 * be granted, the block offers "Get Started". Otherwise it offers "Not Now" and a grant button
 * that opens the privacy page through the injected UrlOpener. Each button ends in `finish`.
 */
#include "onboarding_view.hpp"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "agent_client.hpp"
#include "kit.hpp"
#include "system_settings.hpp"

namespace velloran {

using ui::LabelStyle;
using ui::textLabel;
using ui::TextStyle;

namespace {

// The width of the access block's texts. The holder's side margins come from it.
constexpr int kDetailWidth = 380;

// One feature row: symbol name, tint, title and detail. The strings are converted from UTF-8 where
// they are used.
struct Feature {
  const char* symbol;
  SystemColor color;
  const char* title;
  const char* detail;
};

// The table's order is the order of the rows on screen.
constexpr Feature kFeatures[] = {
    {"internaldrive", SystemColor::teal, "See where the space went",
     "Caches, build artifacts, leftovers from deleted apps — attributed to the apps and projects that own them."},
    {"checkmark.shield", SystemColor::green, "Evidence before every deletion",
     "Each item explains why it's safe to remove and what changes afterwards. Nothing is deleted without your "
     "review."},
    // What the review sheet says too: only what nobody rebuilds is kept recoverable.
    {"arrow.uturn.backward", SystemColor::indigo, "Your files go to the Trash",
     "Your own files and anything apps can't rebuild stay recoverable until you empty it. Caches, logs and build "
     "output that apps rebuild are deleted directly."},
};

// The block's second text: callout, secondary, centred lines (the block gives it its width).
QLabel* explanation(const QString& text, QWidget* parent) {
  auto* label = textLabel(text, TextStyle::callout, parent, std::nullopt, true);
  ui::setLabelStyle(label, LabelStyle::secondary);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Both explanation lines carry this name, in the granted and in the not-granted block alike.
  label->setObjectName(QStringLiteral("accessDetail"));
  return label;
}

}  // namespace

OnboardingView::OnboardingView(std::function<void()> finish, QWidget* parent, platform::UrlOpener& opener)
    : QDialog(parent), finish_(std::move(finish)), opener_(opener) {
  setObjectName(QStringLiteral("OnboardingView"));
  setWindowTitle(QStringLiteral("Welcome to Velloran"));
  setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
  // The title bar has no close button, and reject() ignores Escape, so only the buttons end the
  // sheet.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // With SetFixedSize the dialog takes its size hint, so its height follows the access block each
  // time that block is rebuilt.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  auto* body = new QWidget(this);
  body->setFixedWidth(kWidth);
  outer->addWidget(body);

  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Brand block.
  auto* brand = new QWidget(body);
  auto* brandLayout = new QVBoxLayout(brand);
  brandLayout->setContentsMargins(0, 32, 0, 24);
  brandLayout->setSpacing(6);
  auto* mark = new ui::BrandMark(brand);
  mark->setScale(1.3);
  brandLayout->addWidget(mark, 0, Qt::AlignHCenter);
  brandLayout->addSpacing(6);
  auto* headline = textLabel(QStringLiteral("Reclaim your Mac's space"), TextStyle::title3, brand, QFont::Medium);
  headline->setObjectName(QStringLiteral("headline"));
  brandLayout->addWidget(headline, 0, Qt::AlignHCenter);
  layout->addWidget(brand);

  // Feature rows.
  auto* features = new QWidget(body);
  auto* featuresLayout = new QVBoxLayout(features);
  featuresLayout->setContentsMargins(36, 0, 36, 0);
  featuresLayout->setSpacing(18);
  for (const Feature& f : kFeatures) {
    featuresLayout->addWidget(featureRow(QString::fromUtf8(f.symbol), f.color, QString::fromUtf8(f.title),
                                         QString::fromUtf8(f.detail), features));
  }
  layout->addWidget(features);

  layout->addSpacing(24);
  layout->addWidget(new ui::Hairline(body));

  // Access block, rebuilt whenever the probe's answer changes.
  auto* holder = new QWidget(body);
  accessHolder_ = new QVBoxLayout(holder);
  // The texts of the block are at most 380 points wide, their lines centred.
  const int side = (kWidth - kDetailWidth) / 2;
  accessHolder_->setContentsMargins(side, 20, side, 20);
  accessHolder_->setSpacing(0);
  layout->addWidget(holder);
  // First build, with fdaGranted_ still empty, so the not-granted block shows until a status
  // arrives.
  rebuildAccess();
  new ui::SheetEdge(this);
}

OnboardingView::~OnboardingView() = default;

QWidget* OnboardingView::featureRow(const QString& symbol, SystemColor color, const QString& title,
                                    const QString& detail, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("featureRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // Top-aligned, so the icon stays beside the title when the detail wraps onto more lines.
  layout->addWidget(new ui::SymbolTile(symbol, color, 30, 7, 15, row), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* titleLabel = textLabel(title, TextStyle::body, row, QFont::Medium);
  titleLabel->setObjectName(QStringLiteral("featureTitle"));
  texts->addWidget(titleLabel);
  // The detail wraps onto as many lines as it needs; it is never cut short.
  auto* detailLabel = textLabel(detail, TextStyle::callout, row, std::nullopt, true);
  ui::setLabelStyle(detailLabel, LabelStyle::secondary);
  detailLabel->setObjectName(QStringLiteral("featureDetail"));
  texts->addWidget(detailLabel);
  layout->addLayout(texts, 1);
  return row;
}

void OnboardingView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example when the window is restored. It
  // starts no new request; only the program's own show does.
  if (!event->spontaneous()) startProbe();
}

void OnboardingView::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Off screen the answer no longer matters: the agent is stopped and a late event is dropped.
  if (!event->spontaneous()) probe_.reset();
}

void OnboardingView::startProbe() {
  // A request that is still running is kept rather than started twice. A finished or cancelled one
  // is replaced, which destroys it.
  if (probe_ && !probe_->isFinished() && !probe_->isCancelled()) return;  // still waiting for the agent
  probe_ = AgentClient::run("status", {}, std::nullopt, {}, AgentClient::Qos::standard);
  // The lambda uses `this`. That is sound while the dialog owns the stream, since the stream and
  // its connection go first.
  connect(probe_.get(), &AgentStream::received, this, [this](const AgentEvent& event) {
    // Only a status counts; an error (no agent, say) leaves the grant on offer.
    if (const auto* status = event.get<AgentEvent::Status>()) setFdaGranted(status->fullDiskAccess);
  });
}

void OnboardingView::setFdaGranted(bool granted) {
  // An unchanged value keeps the widgets and focus as they are. The first status always rebuilds:
  // going from empty to false counts as a change, even though the same variant is drawn again.
  if (fdaGranted_ == granted) return;
  fdaGranted_ = granted;
  rebuildAccess();
}

void OnboardingView::rebuildAccess() {
  if (access_) {
    access_->hide();
    // The old block is hidden at once so it takes no room, and deleted on a later pass of the
    // event loop.
    access_->deleteLater();
  }
  // The holder widget is the layout's parent, so the block lives inside the margins set in the
  // constructor.
  access_ = new QWidget(accessHolder_->parentWidget());
  access_->setObjectName(QStringLiteral("access"));
  auto* layout = new QVBoxLayout(access_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  QLabel* unavailableNote = nullptr;
  // No answer yet counts as not granted.
  if (fdaGranted_.value_or(false)) {
    auto* granted = new ui::SymbolLabel(QStringLiteral("checkmark.circle.fill"),
                                        QStringLiteral("Full Disk Access is already granted"), access_);
    granted->setObjectName(QStringLiteral("accessTitle"));
    granted->setTextStyle(TextStyle::body, QFont::Medium);
    granted->setTint(SystemColor::green);
    layout->addWidget(granted, 0, Qt::AlignHCenter);
    layout->addWidget(
        explanation(QStringLiteral("Velloran can measure your whole disk. Nothing else to set up."), access_));
    auto* start = new QPushButton(QStringLiteral("Get Started"), access_);
    start->setObjectName(QStringLiteral("getStartedButton"));
    start->setDefault(true);
    ui::makeProminent(start, SystemColor::blue);
    connect(start, &QPushButton::clicked, this, [this] { finish_(); });
    buttons->addWidget(start);
  } else {
    auto* title =
        textLabel(QStringLiteral("One permission covers everything"), TextStyle::body, access_, QFont::Medium);
    title->setObjectName(QStringLiteral("accessTitle"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(
        explanation(QStringLiteral("Full Disk Access lets Velloran measure your whole disk in one grant — "
                                   "otherwise macOS asks folder by folder."),
                    access_));
    // Where the system has no privacy page, the grant cannot be given here: the button says
    // so by being disabled, the line under it says why, and Return moves on.
    const bool canGrant = opener_.canOpen(kPrivacyAddress);
    auto* notNow = new QPushButton(QStringLiteral("Not Now"), access_);
    notNow->setObjectName(QStringLiteral("notNowButton"));
    // Exactly one of the two buttons is the default: the grant button when the page can open,
    // otherwise "Not Now".
    notNow->setDefault(!canGrant);
    connect(notNow, &QPushButton::clicked, this, [this] { finish_(); });
    buttons->addWidget(notNow, 0, Qt::AlignVCenter);
    auto* grantButton = new QPushButton(QStringLiteral("Grant Full Disk Access"), access_);
    grantButton->setObjectName(QStringLiteral("grantButton"));
    grantButton->setDefault(canGrant);
    grantButton->setEnabled(canGrant);
    if (canGrant) {
      ui::makeProminent(grantButton, SystemColor::blue);
    } else {
      // Off, so that the disabled button never becomes the default by taking focus.
      grantButton->setAutoDefault(false);
      grantButton->setToolTip(QString::fromLatin1(platform::kNoFullDiskAccessSettings));
    }
    // Connected in both cases. A disabled button emits no clicks.
    connect(grantButton, &QPushButton::clicked, this, &OnboardingView::grant);
    buttons->addWidget(grantButton, 0, Qt::AlignVCenter);
    if (!canGrant) {
      auto* why = explanation(QString::fromLatin1(platform::kNoFullDiskAccessSettings), access_);
      why->setObjectName(QStringLiteral("grantUnavailable"));
      ui::setTextStyle(why, TextStyle::caption);
      unavailableNote = why;
    }
  }
  layout->addSpacing(4);
  layout->addLayout(buttons);
  layout->setAlignment(buttons, Qt::AlignHCenter);
  // The note sits below the button row, and only when the grant is unavailable.
  if (unavailableNote) layout->addWidget(unavailableNote);
  accessHolder_->addWidget(access_);
  access_->show();  // children added to a sheet on screen start hidden
  // The keyboard starts on the default button: Return does what it says; Tab reaches the other.
  for (QPushButton* button : access_->findChildren<QPushButton*>())
    if (button->isDefault()) button->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::grant() {
  // Whether the page opened or not, the sheet has done its part.
  opener_.open(kPrivacyAddress);
  // `finish` runs whatever the opener did with the address.
  finish_();
}

}  // namespace velloran
