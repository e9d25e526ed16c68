/*
 * Implements a category page in three layers that share one AppState. The category_detail
 * functions are pure rules: from a CategoryResult, a holder and the current time they produce the
 * stale lists, the insight and menu texts, the clean cell's kind and each row's explanatory line.
 * CategoryItemModel and CategoryItemDelegate bring those rules into a table. CategoryDetailView
 * builds the page and rereads the state through refresh on categoriesChanged; on selectionChanged
 * it redraws the ticks and the footer, and on processGenerationChanged the holders. Ticks, Select
 * All and stale picks call the state, and its signals bring the changes back to the page.
 */
#include "category_detail_view.hpp"

#include <QAction>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app_state.hpp"
#include "clock.hpp"
#include "file_manager.hpp"
#include "kit.hpp"
#include "never_clean.hpp"
#include "pasteboard.hpp"

namespace velloran {

namespace {
// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// ---- The page's rules

namespace category_detail {

std::vector<const Item*> staleItems(const CategoryResult& result, int64_t days, double now) {
  // Days become seconds: 30 days put the cutoff 2,592,000 seconds before now.
  const double cutoff = now - static_cast<double>(days) * 86'400.0;
  std::vector<const Item*> stale;
  for (const Item& item : result.items) {
    // Items that need elevation can't be ticked here, and items with no recorded use have no age,
    // so neither ever counts as stale.
    if (item.needsElevation || !item.lastUsedEpoch) continue;
    // Strictly older than the cutoff: an item last used exactly 30 days ago is not stale for the
    // 30-day choice.
    if (static_cast<double>(*item.lastUsedEpoch) < cutoff) stale.push_back(&item);
  }
  return stale;
}

uint64_t totalSize(const std::vector<const Item*>& items) {
  uint64_t total = 0;
  // The sum is kept in 64 bits; an empty list gives 0.
  for (const Item* item : items) total += item->sizeBytes;
  return total;
}

std::optional<QString> staleInsight(const CategoryResult& result, double now) {
  // The insight uses the same 30-day cutoff as the header's "Select it" button.
  const uint64_t bytes = totalSize(staleItems(result, 30, now));
  // Below kInsightThreshold, which includes having no stale items at all, the header shows no
  // hint.
  if (bytes < kInsightThreshold) return std::nullopt;
  return Format::fileSize(bytes) + QObject::tr(" hasn't been touched in over a month");
}

std::vector<StaleOption> staleOptions(const CategoryResult& result, double now) {
  // The days and labels come in the same order as the view's menu actions, so option i titles
  // action i.
  const std::pair<int64_t, QString> choices[] = {
      {30, QObject::tr("Unused for 1+ month")},
      {90, QObject::tr("Unused for 3+ months")},
      {180, QObject::tr("Unused for 6+ months")},
  };
  std::vector<StaleOption> options;
  for (const auto& [days, label] : choices) {
    const auto stale = staleItems(result, days, now);
    if (stale.empty()) {
      // A choice with nothing old enough keeps its bare label and is disabled.
      options.push_back({days, label, false});
    } else {
      // Otherwise the label gains the count and total size of the items the choice would select.
      options.push_back({days,
                         label + QStringLiteral(" — ") + Format::itemCount(static_cast<int64_t>(stale.size())) +
                             QStringLiteral(", ") + Format::fileSize(totalSize(stale)),
                         true});
    }
  }
  return options;
}

QString selectAllTitle(std::size_t selected, std::size_t items) {
  // Only counts are compared: when every item is selected, including an empty category where 0
  // equals 0, the button offers to deselect.
  return selected == items ? QObject::tr("Deselect All") : QObject::tr("Select All");
}

QString selectionSummary(const std::vector<Item>& selected, std::size_t items) {
  if (selected.empty()) return QObject::tr("Nothing selected");
  uint64_t bytes = 0;
  // With 3 of 12 selected this reads "3 of ", then the formatted count of 12, a dot and the summed
  // size.
  for (const Item& item : selected) bytes += item.sizeBytes;
  return QString::number(static_cast<qlonglong>(selected.size())) + QObject::tr(" of ") +
         Format::itemCount(static_cast<int64_t>(items)) + QStringLiteral(" · ") + Format::fileSize(bytes);
}

bool isEscalated(const Item& item, const std::optional<std::string>& categoryRisk) {
  // A high-risk item is escalated only in a category that is not high risk itself, including one
  // with no risk at all.
  return item.risk == "high" && categoryRisk != std::optional<std::string>("high");
}

std::optional<QString> toolchainTag(const Item& item) {
  // An explicit toolchain wins; otherwise a developer-tool owner is shown, unless its name would
  // only repeat the item's.
  if (item.toolchain) return qs(*item.toolchain);
  if (item.owner && item.owner->kind == "developer_tool" && item.owner->name != item.name) return qs(item.owner->name);
  return std::nullopt;
}

QString containingFolder(const std::string& path, const QString& home) {
  QString folder = qs(path);
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
  // A path with no slash at all gives an empty folder.
  if (slash < 0) return QString();
  // With home "/home/me", "/home/me/dev/app/" becomes "~/dev/app", and "/tmp" becomes "/".
  folder = slash == 0 ? QStringLiteral("/") : folder.left(slash);
  // Home turns into a tilde only when it is longer than "/" and has no trailing slash, and only on
  // a whole-component match, so "/home/meg" stays as it is.
  if (home.size() > 1 && !home.endsWith(QLatin1Char('/'))) {
    if (folder == home) return QStringLiteral("~");
    if (folder.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + folder.mid(home.size());
  }
  return folder;
}

CleanCell cleanCell(const Item& item, const std::optional<std::string>& holder) {
  // Elevation outranks a holder: an item that needs administrator rights is locked even while a
  // program holds it.
  if (item.needsElevation) return CleanCell::locked;
  if (holder) return CleanCell::held;
  return CleanCell::checkbox;
}

QString cleanHoverText(const Item& item, const std::optional<std::string>& holder) {
  switch (cleanCell(item, holder)) {
    case CleanCell::locked:
      return QObject::tr("Owned by the system — needs administrator rights (coming soon)");
    case CleanCell::held: {
      const QString name = qs(*holder);
      // A holder with a bundle identifier can be quit, which unlocks the row; one without can only
      // be stopped, followed by a rescan.
      if (item.heldBy && item.heldBy->bundleId) {
        return name + QObject::tr(" is running — its cache can't be pulled out from under it. Quit ") + name +
               QObject::tr(" and this row unlocks on the spot.");
      }
      return name + QObject::tr(" is running and writes here — deleting under it corrupts what it is writing. Stop it, "
                                "then rescan.");
    }
    case CleanCell::checkbox:
      break;
  }
  return QString();
}

std::optional<ExplanatoryLine> explanatoryLine(const Item& item, const std::optional<std::string>& holder,
                                               bool escalated, const QString& home, bool sharedName) {
  using Tint = ExplanatoryLine::Tint;
  // Precedence: a running holder, then a toolchain's folder, then an escalation warning, then the
  // folder of a shared name, then a description that differs from the name. Without any of these
  // there is no line.
  if (holder) {
    const bool canQuit = item.heldBy && item.heldBy->bundleId;
    return ExplanatoryLine{
        qs(*holder) + (canQuit ? QObject::tr(" is running — quit it to clean this")
                               : QObject::tr(" is running — stop it and rescan to clean this")),
        Tint::orange, false};
  }
  // Folder lines elide in the middle, so both ends of the path stay readable.
  if (item.toolchain) return ExplanatoryLine{containingFolder(item.path, home), Tint::secondary, true};
  if (escalated) return ExplanatoryLine{qs(item.evidence.afterEffect), Tint::orange, false};
  if (sharedName) return ExplanatoryLine{containingFolder(item.path, home), Tint::secondary, true};
  // A description equal to the name would only repeat it, so such a row gets no line.
  if (item.description != item.name) return ExplanatoryLine{qs(item.description), Tint::secondary, false};
  return std::nullopt;
}

QString lastUsedText(const Item& item, double now) {
  // now is in seconds and becomes milliseconds for the date; an item with no phrase shows a dash.
  const auto phrase = Format::lastUsed(Format::dateFromEpoch(item.lastUsedEpoch),
                                       QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000.0)));
  return phrase.value_or(QStringLiteral("—"));
}

}  // namespace category_detail

// ---- CategoryItemModel

CategoryItemModel::CategoryItemModel(AppState& state, QObject* parent) : QAbstractTableModel(parent), state_(state) {
  // Names compare by digit value and without regard to case, and the sort keys are built with
  // these settings.
  collator_.setNumericMode(true);
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

int CategoryItemModel::rowCount(const QModelIndex& parent) const {
  // Only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CategoryItemModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

const Item* CategoryItemModel::itemAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  // rows_ maps the visible row to an index in items_, so the row's item follows the current sort.
  return &items_[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)])];
}

// Asks the state which running program holds the item, if any; the answer can change between
// paints.
std::optional<std::string> CategoryItemModel::holderOf(const Item& item) const { return state_.holder(item); }

QVariant CategoryItemModel::data(const QModelIndex& index, int role) const {
  using namespace category_detail;
  const Item* item = index.isValid() ? itemAt(index.row()) : nullptr;
  if (!item) return {};
  switch (role) {
    case PathRole:
      return qs(item->path);
    case CleanCellRole:
      return static_cast<int>(cleanCell(*item, holderOf(*item)));
    case CheckedRole:
      // True when the item's path is in the state's selection.
      return state_.selection().count(item->path) != 0;
    case TagRole:
      return toolchainTag(*item).value_or(QString());
    case LineRole:
    case LineTintRole:
    case LineElideRole: {
      // The home folder is read on each request; it shortens the folder text shown for toolchains
      // and shared names.
      const auto line = explanatoryLine(*item, holderOf(*item), isEscalated(*item, categoryRisk_), QDir::homePath(),
                                        sharedNames_.count(item->name) != 0);
      if (role == LineRole) return line ? line->text : QString();
      if (role == LineTintRole) return static_cast<int>(line ? line->tint : ExplanatoryLine::Tint::secondary);
      return static_cast<int>(line && line->elideInMiddle ? Qt::ElideMiddle : Qt::ElideRight);
    }
    case Qt::ToolTipRole:
      if (index.column() == clean) {
        const QString text = cleanHoverText(*item, holderOf(*item));
        // An item that is neither locked nor held has no hover text and so no tooltip.
        return text.isEmpty() ? QVariant() : QVariant(text);
      }
      if (index.column() == reveal) return tr("Reveal in Finder");
      // Two items of one name are told apart by where they are.
      if (index.column() == name && sharedNames_.count(item->name)) return qs(item->path);
      return {};
    case Qt::DisplayRole:
      switch (index.column()) {
        case name: return qs(item->name);
        // The phrase is relative to the state's clock, read once per cell.
        case lastUsed: return lastUsedText(*item, state_.clock().secondsSince1970());
        case size: return Format::fileSize(item->sizeBytes);
        default: return {};
      }
    default:
      return {};
  }
}

QVariant CategoryItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    switch (section) {
      case clean: return tr("Clean");
      case name: return tr("Name");
      case lastUsed: return tr("Last Used");
      case size: return tr("Size");
      default: return QString();
    }
  }
  if (role == Qt::TextAlignmentRole) {
    // Header alignment follows the cells: the figures right, everything else left.
    if (section == size) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

Qt::ItemFlags CategoryItemModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // With no selectable or editable flag, the table's own selection and editing never take effect.
  return Qt::ItemIsEnabled;
}

void CategoryItemModel::setResult(const CategoryResult* result) {
  if (!result) {
    // With nothing to clear, no reset signal is sent for a model that is already empty.
    if (items_.empty() && !categoryRisk_) return;
    beginResetModel();
    items_.clear();
    nameKeys_.clear();
    sharedNames_.clear();
    rows_.clear();
    // The risk is cleared too, so a later result counts as a risk change.
    categoryRisk_.reset();
    endResetModel();
    return;
  }
  // Escalation depends on the category risk; noting a change lets a result with identical items
  // still repaint.
  const bool riskChanged = categoryRisk_ != std::optional<std::string>(result->risk);
  categoryRisk_ = result->risk;
  if (result->items == items_) {
    // Another category changed, or only this one's figures: no row moved.
    if (riskChanged && !rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
    return;
  }
  // The append case and the replace case both reset the model; only the key computation is saved.
  beginResetModel();
  // A scan appends batches to a category: keep what is already there and its sort keys.
  const bool grew = result->items.size() >= items_.size() &&
                    std::equal(items_.begin(), items_.end(), result->items.begin());
  if (grew) {
    items_.insert(items_.end(), result->items.begin() + static_cast<std::ptrdiff_t>(items_.size()),
                  result->items.end());
  } else {
    items_ = result->items;
    // A changed or shortened list drops every key, so the keys are rebuilt in step with items_.
    nameKeys_.clear();
  }
  nameKeys_.reserve(items_.size());
  // Keys are made only for items past the ones that already have one.
  for (std::size_t i = nameKeys_.size(); i < items_.size(); ++i) nameKeys_.push_back(collator_.sortKey(qs(items_[i].name)));
  sharedNames_.clear();
  std::set<std::string> seen;
  // sharedNames_ is rebuilt from all items each time, since a new batch can repeat an old name.
  for (const Item& item : items_)
    if (!seen.insert(item.name).second) sharedNames_.insert(item.name);
  // The current column and direction apply to the new rows before the view reads them.
  resort();
  endResetModel();
}

void CategoryItemModel::sort(int column, Qt::SortOrder order) {
  // A click on an unsortable header leaves the view undisturbed.
  if (!sortable(column)) return;
  sortColumn_ = column;
  sortOrder_ = order;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Rows that the view keeps hold of (the one under the pointer) follow their item.
  const QModelIndexList before = persistentIndexList();
  std::vector<int> itemsBefore;
  itemsBefore.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& i : before) itemsBefore.push_back(rows_[static_cast<std::size_t>(i.row())]);
  resort();
  if (!before.isEmpty()) {
    std::vector<int> rowOfItem(items_.size());
    // Builds a map from item to new row, so each remembered index finds its item's new row.
    for (std::size_t r = 0; r < rows_.size(); ++r) rowOfItem[static_cast<std::size_t>(rows_[r])] = static_cast<int>(r);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k)
      after.push_back(index(rowOfItem[static_cast<std::size_t>(itemsBefore[static_cast<std::size_t>(k)])],
                            before[k].column()));
    // Persistent indexes are moved only when the view holds some.
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Rows in the category's order, then stably sorted: items with equal keys keep that order
// whichever way the column sorts.
void CategoryItemModel::resort() {
  rows_.resize(items_.size());
  // Filled with 0..n-1: the category's own order is the base for ties.
  std::iota(rows_.begin(), rows_.end(), 0);
  const bool descending = sortOrder_ == Qt::DescendingOrder;
  const auto by = [&](auto key) {
    std::stable_sort(rows_.begin(), rows_.end(), [&](int a, int b) {
      // Swapping the arguments reverses the order without making equal keys unequal, so the sort
      // stays stable in both directions.
      return descending ? key(b, a) : key(a, b);
    });
  };
  switch (sortColumn_) {
    case name:
      by([this](int a, int b) { return nameKeys_[static_cast<std::size_t>(a)].compare(nameKeys_[static_cast<std::size_t>(b)]) < 0; });
      break;
    case lastUsed:
      by([this](int a, int b) {
        // A missing last use counts as 0 and so sorts as the oldest.
        return items_[static_cast<std::size_t>(a)].lastUsedEpoch.value_or(0) <
               items_[static_cast<std::size_t>(b)].lastUsedEpoch.value_or(0);
      });
      break;
    case size:
      by([this](int a, int b) {
        return items_[static_cast<std::size_t>(a)].sizeBytes < items_[static_cast<std::size_t>(b)].sizeBytes;
      });
      break;
    default:
      // Any other stored column keeps the category's order.
      break;
  }
}

void CategoryItemModel::selectionChanged() {
  if (rows_.empty()) return;
  // Only the checkbox cells are redrawn when the selection changes.
  emit dataChanged(index(0, clean), index(rowCount() - 1, clean), {CheckedRole});
}

void CategoryItemModel::holdersChanged() {
  if (rows_.empty()) return;
  // Holders affect several columns, so the whole table is marked.
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
}

// ---- CategoryItemDelegate

namespace {

// Inset on both sides of the name, last-used and size cells.
constexpr int kCellPadding = 6;

QFont tagFont() {
  // A fixed-width face at the small caption size for the toolchain capsule.
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(ui::font(ui::TextStyle::caption2).pixelSize());
  return f;
}

// The small capsule with a toolchain's name beside an item's name.
QRectF paintToolchainTag(QPainter& p, const QPointF& leftCentre, const QString& name, qreal maxWidth,
                         const QPalette& palette) {
  const QFont f = tagFont();
  const QFontMetricsF fm(f);
  // The width is ceil(advance) + 11, capped by the room the name cell allowed: an advance of 20.4
  // gives 32.
  const qreal width = std::min(std::ceil(fm.horizontalAdvance(name)) + 11, maxWidth);
  // The capsule is vertically centred on leftCentre.y and starts at leftCentre.x.
  const QRectF capsule(leftCentre.x(), leftCentre.y() - (fm.height() + 2) / 2, width, fm.height() + 2);
  QPainterPath shape;
  shape.addRoundedRect(capsule, 4, 4);
  // A filled rounded capsule with 4-pixel corners goes under the text.
  p.fillPath(shape, ui::labelColor(ui::LabelStyle::quaternary, palette));
  p.setFont(f);
  p.setPen(ui::labelColor(ui::LabelStyle::secondary, palette));
  p.drawText(capsule.adjusted(5, 1, -5, -1), Qt::AlignCenter | Qt::TextDontClip,
             fm.elidedText(name, Qt::ElideRight, std::max<qreal>(0, capsule.width() - 9)));
  return capsule;
}

}  // namespace

int CategoryItemDelegate::rowHeight() {
  const int name = QFontMetrics(ui::font(ui::TextStyle::body, QFont::Medium)).height();
  const int line = QFontMetrics(ui::font(ui::TextStyle::caption)).height();
  // This must match the name cell's layout: padding 2, the name, a gap of 1, the line, padding 2,
  // plus 8 between rows. Heights of 16 and 13 give 42.
  return 2 + name + 1 + line + 2 + 8;
}

QSize CategoryItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Returned for every index; the vertical header is also fixed to this height.
  return QSize(option.rect.width(), rowHeight());
}

void CategoryItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  using namespace ui;
  using category_detail::CleanCell;
  using category_detail::ExplanatoryLine;
  // State is restored at the end, so each cell starts from the same painter settings.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  const QPalette& pal = option.palette;
  const QFont body = font(TextStyle::body);
  if (isFocusRow(option, index)) {
    // The focus band is painted first, so the content paints over it.
    paintFocusRow(*painter, r, pal, index.column() == 0, index.column() == index.model()->columnCount() - 1);
  }

  switch (index.column()) {
    case CategoryItemModel::clean: {
      // The clean cell's kind arrives as an int and is cast back to the enum.
      const auto cell = static_cast<CleanCell>(index.data(CategoryItemModel::CleanCellRole).toInt());
      if (cell == CleanCell::locked) {
        // A 13-pixel lock, centred in the cell.
        Symbols::paint(*painter, QRectF(r.center().x() - 6.5, r.center().y() - 6.5, 13, 13), QStringLiteral("lock"),
                       labelColor(LabelStyle::tertiary, pal));
        break;
      }
      const bool checked = cell == CleanCell::checkbox && index.data(CategoryItemModel::CheckedRole).toBool();
      // A 14-pixel box, centred like the lock; a held item gets an inert box that is never
      // checked.
      paintCheckBox(*painter, QRectF(r.center().x() - 6.5, r.center().y() - 6.5, 14, 14), checked,
                    cell == CleanCell::checkbox, pal);
      break;
    }
    case CategoryItemModel::name: {
      const QRect cell = r.adjusted(kCellPadding, 2, -kCellPadding, -2);
      const QFont nameFont = font(TextStyle::body, QFont::Medium);
      const QFont lineFont = font(TextStyle::caption);
      const QFontMetrics nameMetrics(nameFont);
      const QFontMetrics lineMetrics(lineFont);
      const QString line = index.data(CategoryItemModel::LineRole).toString();
      // With no line the block is just the name, so a lone name sits in the middle of the row.
      const int blockHeight = nameMetrics.height() + (line.isEmpty() ? 0 : 1 + lineMetrics.height());
      // The block's top is half its height above the centre, moved down one pixel.
      const int top = cell.center().y() - blockHeight / 2 + 1;

      const QString tag = index.data(CategoryItemModel::TagRole).toString();
      // No room without a tag; otherwise the capsule's full width, at most half the cell.
      const int tagRoom =
          tag.isEmpty() ? 0
                        : std::min(cell.width() / 2,
                                   static_cast<int>(std::ceil(QFontMetricsF(tagFont()).horizontalAdvance(tag))) + 11);
      // Six pixels separate the name from the tag; the name's room can shrink to zero but not
      // below.
      const int nameRoom = std::max(0, cell.width() - (tagRoom > 0 ? tagRoom + 6 : 0));
      const QString nameText = nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, nameRoom);
      painter->setFont(nameFont);
      painter->setPen(labelColor(LabelStyle::primary, pal));
      const QRect nameRect(cell.left(), top, nameRoom, nameMetrics.height());
      painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, nameText);
      if (!tag.isEmpty()) {
        // Placed after the elided text's real width, so a short name has its tag right beside it.
        const int x = cell.left() + nameMetrics.horizontalAdvance(nameText) + 6;
        paintToolchainTag(*painter, QPointF(x, nameRect.center().y() + 0.5), tag, tagRoom, pal);
      }
      if (!line.isEmpty()) {
        const auto tint = static_cast<ExplanatoryLine::Tint>(index.data(CategoryItemModel::LineTintRole).toInt());
        // Middle elision for folder paths, right elision for the other lines.
        const auto elide = static_cast<Qt::TextElideMode>(index.data(CategoryItemModel::LineElideRole).toInt());
        painter->setFont(lineFont);
        painter->setPen(tint == ExplanatoryLine::Tint::orange ? textColor(SystemColor::orange, pal)
                                                              : labelColor(LabelStyle::secondary, pal));
        // The line is as tall as its font: an underscore below it is drawn, not cut.
        painter->drawText(QRect(cell.left(), top + nameMetrics.height() + 1, cell.width(), lineMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                          lineMetrics.elidedText(line, elide, cell.width()));
      }
      break;
    }
    case CategoryItemModel::reveal:
      Symbols::paint(*painter, QRectF(r.center().x() - 6.5, r.center().y() - 6.5, 13, 13),
                     QStringLiteral("magnifyingglass"), labelColor(LabelStyle::secondary, pal));
      break;
    case CategoryItemModel::lastUsed:
      painter->setFont(body);
      painter->setPen(labelColor(LabelStyle::secondary, pal));
      // Plain body text, elided at the right.
      painter->drawText(r.adjusted(kCellPadding, 0, -kCellPadding, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                        QFontMetrics(body).elidedText(index.data().toString(), Qt::ElideRight,
                                                      r.width() - 2 * kCellPadding));
      break;
    case CategoryItemModel::size:
      painter->setFont(body);
      painter->setPen(labelColor(LabelStyle::primary, pal));
      // The figure is painted right-aligned, four pixels further in on the right than the left
      // padding.
      paintFigure(*painter, r.adjusted(kCellPadding, 0, -kCellPadding - 4, 0), Qt::AlignRight | Qt::AlignVCenter,
                  index.data().toString());
      break;
    default:
      break;
  }
  painter->restore();
}

// ---- CategoryDetailView

namespace {

// Creates a label with a text style and, when they are given, a tint and a weight.
QLabel* label(const QString& text, ui::TextStyle style, QWidget* parent,
              std::optional<ui::LabelStyle> tint = std::nullopt, std::optional<QFont::Weight> weight = std::nullopt) {
  auto* l = new QLabel(text, parent);
  ui::setTextStyle(l, style, weight);
  if (tint) ui::setLabelStyle(l, *tint);
  return l;
}

// A one-pixel plain horizontal line; a plain QFrame draws its line in WindowText, which is set to
// the separator colour.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  QPalette pal = line->palette();
  pal.setColor(QPalette::WindowText, ui::separatorColor(pal));
  line->setPalette(pal);
  return line;
}

// The footer's strip, on the bar's material: the window colour a shade apart.
class FooterBar final : public QWidget {
 public:
  explicit FooterBar(QWidget* parent) : QWidget(parent) {}

 protected:
  // Fills the whole strip; the buttons and the label are laid out on top of it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ui::barColor(palette()));
  }
};

}  // namespace

CategoryDetailView::CategoryDetailView(AppState& state, std::string categoryKey, QWidget* parent)
    : QWidget(parent), state_(state), categoryKey_(std::move(categoryKey)) {
  setObjectName(QStringLiteral("CategoryDetailView"));
  // These default actions can be replaced through the public members; copy goes through the
  // state's pasteboard.
  reveal = [](const QString& path) { platform::revealInFileManager(path.toStdString()); };
  copy = [this](const QString& text) { state_.pasteboard().setPlainText(text.toStdString()); };

  // The outer column holds the content and the empty view; refresh shows exactly one of them.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  outer->addWidget(content_);

  // Header.
  auto* header = new QWidget(content_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(20, 14, 20, 14);
  headerRow->setSpacing(12);
  // The badge is made once from the key's spec, and refresh does not change it.
  const CategorySpec spec = CategorySpec::spec(categoryKey_);
  badge_ = new ui::SymbolTile(qs(spec.symbol), spec.color, 34, 8, 16, header);
  headerRow->addWidget(badge_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = label(QString(), ui::TextStyle::title3, header, std::nullopt, QFont::DemiBold);
  summary_ = new ui::ElidedLabel(QString(), header);
  summary_->setElideMode(Qt::ElideRight);
  ui::setTextStyle(summary_, ui::TextStyle::callout);
  ui::setLabelStyle(summary_, ui::LabelStyle::secondary);
  texts->addWidget(title_);
  texts->addWidget(summary_);
  // refresh hides the insight row when there is nothing to say.
  insight_ = new QWidget(header);
  auto* insightRow = new QHBoxLayout(insight_);
  insightRow->setContentsMargins(0, 1, 0, 0);
  insightRow->setSpacing(6);
  insightLabel_ = label(QString(), ui::TextStyle::callout, insight_, ui::LabelStyle::secondary);
  ui::markFigure(insightLabel_);
  selectIt_ = new QPushButton(tr("Select it"), insight_);
  selectIt_->setFlat(true);
  selectIt_->setCursor(Qt::PointingHandCursor);
  ui::setTextStyle(selectIt_, ui::TextStyle::callout);
  selectIt_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"));
  // "Select it" picks the same 30-day set that the insight measured.
  connect(selectIt_, &QPushButton::clicked, this, [this] { state_.selectStale(categoryKey_, 30); });
  insightRow->addWidget(insightLabel_);
  insightRow->addWidget(selectIt_);
  insightRow->addStretch(1);
  texts->addWidget(insight_);
  headerRow->addLayout(texts, 1);
  auto* figures = new QVBoxLayout;
  figures->setSpacing(2);
  total_ = label(QString(), ui::TextStyle::title3, header, std::nullopt, QFont::DemiBold);
  count_ = label(QString(), ui::TextStyle::callout, header, ui::LabelStyle::secondary);
  total_->setAlignment(Qt::AlignRight);
  count_->setAlignment(Qt::AlignRight);
  total_->setObjectName(QStringLiteral("categoryTotal"));
  count_->setObjectName(QStringLiteral("categoryCount"));
  ui::markFigure(total_);
  ui::markFigure(count_);
  figures->addWidget(total_);
  figures->addWidget(count_);
  figures->addStretch(1);
  headerRow->addLayout(figures);
  column->addWidget(header);
  column->addWidget(divider(content_));

  // The table.
  model_ = new CategoryItemModel(state_, this);
  table_ = new QTableView(content_);
  table_->setObjectName(QStringLiteral("categoryItemTable"));
  table_->setModel(model_);
  // The delegate is parented to the table and lives as long as the table does.
  table_->setItemDelegate(new CategoryItemDelegate(table_));
  // No view selection: ticks live in the state, and a click only reports its cell.
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setAlternatingRowColors(true);
  table_->setFrameShape(QFrame::NoFrame);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Right clicks arrive as customContextMenuRequested and go to showContextMenu.
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  table_->verticalHeader()->hide();
  // Every row is as tall as the others: the view never measures rows one by one.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The default section size is the delegate's fixed row height.
  table_->verticalHeader()->setDefaultSectionSize(CategoryItemDelegate::rowHeight());
  QHeaderView* columns = table_->horizontalHeader();
  columns->setMinimumSectionSize(24);
  columns->setSectionsClickable(true);
  columns->setSortIndicatorShown(true);
  columns->setHighlightSections(false);
  columns->setStretchLastSection(false);
  // Clean is fixed at 40 pixels and reveal at 24; name takes the rest; last used and size start at
  // 110 and 90 and can be dragged.
  columns->setSectionResizeMode(CategoryItemModel::clean, QHeaderView::Fixed);
  columns->resizeSection(CategoryItemModel::clean, 40);
  columns->setSectionResizeMode(CategoryItemModel::name, QHeaderView::Stretch);
  columns->setSectionResizeMode(CategoryItemModel::reveal, QHeaderView::Fixed);
  columns->resizeSection(CategoryItemModel::reveal, 24);
  columns->setSectionResizeMode(CategoryItemModel::lastUsed, QHeaderView::Interactive);
  columns->resizeSection(CategoryItemModel::lastUsed, 110);
  columns->setSectionResizeMode(CategoryItemModel::size, QHeaderView::Interactive);
  columns->resizeSection(CategoryItemModel::size, 90);
  // The arrow starts on the page's order; the model is not told, since it already sorts the same
  // way.
  columns->setSortIndicator(sortOrder_.column, sortOrder_.order);
  ui::useSortChevrons(columns);
  // Sorting is driven only from here: sorting is not enabled on the view, so only headerClicked
  // calls the model's sort.
  connect(columns, &QHeaderView::sectionClicked, this, &CategoryDetailView::headerClicked);
  // From the keyboard: the arrows walk the rows, Space ticks the current one, Return reveals
  // it and the menu key opens its menu.
  auto* keys = new ui::RowKeys(table_);
  connect(keys, &ui::RowKeys::toggleRequested, this,
          [this](const QModelIndex& index) { clicked(model_->index(index.row(), CategoryItemModel::clean)); });
  connect(keys, &ui::RowKeys::activateRequested, this,
          [this](const QModelIndex& index) { clicked(model_->index(index.row(), CategoryItemModel::reveal)); });
  connect(keys, &ui::RowKeys::menuRequested, this, [this](const QModelIndex& index, const QPoint& globalPos) {
    if (QMenu* menu = contextMenuFor(index.row(), this)) {
      // The menu deletes itself once closed, since nothing else keeps it.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(globalPos);
    }
  });
  // Mouse clicks use the same handler as the keys.
  connect(table_, &QTableView::clicked, this, &CategoryDetailView::clicked);
  connect(table_, &QTableView::customContextMenuRequested, this, &CategoryDetailView::showContextMenu);
  column->addWidget(table_, 1);
  column->addWidget(divider(content_));

  // Footer.
  auto* footer = new FooterBar(content_);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(20, 10, 20, 10);
  footerRow->setSpacing(12);
  selectAll_ = new QPushButton(footer);
  ui::setTextStyle(selectAll_, ui::TextStyle::callout);
  connect(selectAll_, &QPushButton::clicked, this, [this] {
    // Without the category there is nothing to toggle.
    const CategoryResult* result = state_.category(categoryKey_);
    if (!result) return;
    // When everything is selected, everything is turned off; when anything less is selected,
    // everything is selected.
    const bool all = state_.selectedItems(categoryKey_).size() == result->items.size();
    state_.setAll(categoryKey_, !all);
  });
  selectStale_ = new QToolButton(footer);
  selectStale_->setText(tr("Select Stale"));
  selectStale_->setIcon(ui::Symbols::icon(QStringLiteral("clock.arrow.circlepath")));
  selectStale_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  selectStale_->setPopupMode(QToolButton::InstantPopup);
  selectStale_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  ui::setTextStyle(selectStale_, ui::TextStyle::callout);
  staleMenu_ = new QMenu(selectStale_);
  // One action per choice, in the rules' order; refresh fills in their texts and enabled states.
  for (const int64_t days : {30, 90, 180}) {
    QAction* action = staleMenu_->addAction(QString());
    // The day count is also stored on the action as its data.
    action->setData(static_cast<qlonglong>(days));
    // days is captured by value, so each action keeps its own choice.
    connect(action, &QAction::triggered, this, [this, days] { state_.selectStale(categoryKey_, days); });
  }
  // The ages are measured from the moment the menu opens.
  connect(staleMenu_, &QMenu::aboutToShow, this, &CategoryDetailView::refresh);
  // InstantPopup: a press opens the menu instead of triggering an action.
  selectStale_->setMenu(staleMenu_);
  selection_ = label(QString(), ui::TextStyle::callout, footer, ui::LabelStyle::secondary);
  selection_->setObjectName(QStringLiteral("selectionSummary"));
  ui::markFigure(selection_);
  footerRow->addWidget(selectAll_);
  footerRow->addWidget(selectStale_);
  footerRow->addStretch(1);
  footerRow->addWidget(selection_);
  column->addWidget(footer);

  // Shown in place of the content whenever the state has no result for the key.
  empty_ = new ui::ContentUnavailableView(
      tr("All clean here"), QStringLiteral("checkmark.seal"),
      tr("Everything in this category has been cleaned or nothing was found."), this);
  outer->addWidget(empty_);

  // A category change reruns the whole refresh: the model, the header and the footer.
  connect(&state_, &AppState::categoriesChanged, this, &CategoryDetailView::refresh);
  connect(&state_, &AppState::selectionChanged, this, [this] {
    // A selection change touches only the tick cells and the footer.
    model_->selectionChanged();
    refreshFooter();
  });
  // A change in running programs repaints only the model; the footer does not depend on holders.
  connect(&state_, &AppState::processGenerationChanged, model_, &CategoryItemModel::holdersChanged);
  // Fills the page once, for the state as it is now.
  refresh();
}

CategoryDetailView::~CategoryDetailView() = default;

void CategoryDetailView::refresh() {
  // A missing result hides the content, shows the empty view and empties the model before
  // returning.
  const CategoryResult* result = state_.category(categoryKey_);
  content_->setVisible(result != nullptr);
  empty_->setVisible(result == nullptr);
  model_->setResult(result);
  if (!result) return;

  // One clock reading serves both the insight and the menu, so both judge ages at the same
  // instant.
  const double now = state_.clock().secondsSince1970();
  title_->setText(qs(result->displayName));
  summary_->setText(qs(result->summary));
  total_->setText(Format::fileSize(result->totalBytes));
  // The count covers every item in the result, ticked or not.
  count_->setText(Format::itemCount(static_cast<int64_t>(result->items.size())));
  const auto insight = category_detail::staleInsight(*result, now);
  insight_->setVisible(insight.has_value());
  insightLabel_->setText(insight.value_or(QString()));

  const auto options = category_detail::staleOptions(*result, now);
  const QList<QAction*> actions = staleMenu_->actions();
  // The loop is bounded by both lists; with three options and three actions, every action is
  // updated.
  for (std::size_t i = 0; i < options.size() && i < static_cast<std::size_t>(actions.size()); ++i) {
    actions[static_cast<qsizetype>(i)]->setText(options[i].title);
    actions[static_cast<qsizetype>(i)]->setEnabled(options[i].enabled);
  }
  refreshFooter();
}

void CategoryDetailView::refreshFooter() {
  const CategoryResult* result = state_.category(categoryKey_);
  // When the category is gone the footer keeps its old text, which is hidden along with the
  // content.
  if (!result) return;
  const std::vector<Item> selected = state_.selectedItems(categoryKey_);
  selectAll_->setText(category_detail::selectAllTitle(selected.size(), result->items.size()));
  selection_->setText(category_detail::selectionSummary(selected, result->items.size()));
}

void CategoryDetailView::headerClicked(int column) {
  if (CategoryItemModel::sortable(column)) {
    // Starting from size descending, clicking Size gives size ascending and clicking Name gives
    // name ascending; a second click on Name gives name descending.
    if (sortOrder_.column == column) {
      sortOrder_.order = sortOrder_.order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
      sortOrder_ = SortOrder{column, Qt::AscendingOrder};
    }
    // The model is sorted only for a sortable column.
    model_->sort(sortOrder_.column, sortOrder_.order);
  }
  // The header flips its arrow on any click by itself; it shows the page's order only.
  table_->horizontalHeader()->setSortIndicator(sortOrder_.column, sortOrder_.order);
}

void CategoryDetailView::clicked(const QModelIndex& index) {
  // An invalid index gives row -1 and so no item.
  const Item* item = model_->itemAt(index.row());
  if (!item) return;
  if (index.column() == CategoryItemModel::clean) {
    // A locked item is never chosen here, and a held one waits for its program to quit.
    if (category_detail::cleanCell(*item, state_.holder(*item)) != category_detail::CleanCell::checkbox) return;
    // The state receives a copy rather than the model's element, which a later setResult may
    // replace.
    const Item chosen = *item;
    state_.toggle(chosen);
  } else if (index.column() == CategoryItemModel::reveal) {
    // Revealing does nothing if the reveal action was cleared.
    if (reveal) reveal(qs(item->path));
  }
}

// Hands the item's path to the shared never-clean flow, with this page as its widget.
void CategoryDetailView::neverCleanItem(const Item& item) { views::neverCleanThis(state_, item.path, this); }

QMenu* CategoryDetailView::contextMenuFor(int row, QWidget* parent) {
  const Item* item = model_->itemAt(row);
  // No item at that row means no menu, so callers must check for null.
  if (!item) return nullptr;
  // The actions capture the item by value, so they still work if the model resets while the menu
  // is open.
  const Item chosen = *item;
  // The given parent owns the menu; the page's own callers also set it to delete itself on close.
  auto* menu = new QMenu(parent);
  connect(menu->addAction(tr("Reveal in Finder")), &QAction::triggered, this, [this, chosen] {
    if (reveal) reveal(qs(chosen.path));
  });
  connect(menu->addAction(tr("Copy Path")), &QAction::triggered, this, [this, chosen] {
    if (copy) copy(qs(chosen.path));
  });
  menu->addSeparator();
  connect(menu->addAction(tr("Never Clean This")), &QAction::triggered, this,
          [this, chosen] { neverCleanItem(chosen); });
  return menu;
}

void CategoryDetailView::showContextMenu(const QPoint& pos) {
  // pos is in the viewport's coordinates, so it maps to an index directly and to the screen
  // through the viewport.
  const QModelIndex index = table_->indexAt(pos);
  if (!index.isValid()) return;
  QMenu* menu = contextMenuFor(index.row(), this);
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(table_->viewport()->mapToGlobal(pos));
}

// isHidden, unlike isVisible, reflects the page's own choice even before the page is on screen.
bool CategoryDetailView::showsEmptyState() const { return !empty_->isHidden() && content_->isHidden(); }

// Returns the insight only while its row is shown, and an empty string otherwise.
QString CategoryDetailView::insightText() const { return insight_->isHidden() ? QString() : insightLabel_->text(); }
QString CategoryDetailView::selectionSummaryText() const { return selection_->text(); }
// Returns the header's formatted count and total exactly as they are displayed.
QString CategoryDetailView::itemCountText() const { return count_->text(); }
QString CategoryDetailView::totalText() const { return total_->text(); }

}  // namespace velloran
