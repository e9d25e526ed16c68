#pragma once
// The explorer list's model: the children of the folder in display order, then the section of
// its largest files. It is one model, never a widget per row: a folder may hold a hundred
// thousand children. It follows the state's entries as they stream in, sorting the new ones
// into place and telling the list about them in ranges.

#include <QAbstractListModel>
#include <QCollator>

#include <chrono>
#include <cstdint>
#include <vector>

#include "explore_rules.hpp"
#include "records.hpp"

namespace velloran {

class ExplorerState;

class ExplorerModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum class RowKind { entry, filesHeader, file };
  static constexpr int kMaxFiles = 5;

  explicit ExplorerModel(const ExplorerState& explorer, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  RowKind kindAt(int row) const;
  // The entry or largest file of a row, or null.
  const BrowseEntry* entryAt(int row) const;
  const BrowseFile* fileAt(int row) const;
  int entryCount() const { return static_cast<int>(order_.size()); }
  // Whether the rows belong to the state's current list of entries (perhaps not all of it yet),
  // not to a list the state has since replaced.
  bool followsCurrentList() const;

  // Reorders every row at once.
  void setSortMode(explore::SortMode mode);

  // Catches up with the state's entries and largest files: new entries are sorted into
  // place, changed ones moved, and the list told in ranges. Takes at most about `budget` over
  // new entries; says whether some are still waiting.
  bool sync(std::chrono::nanoseconds budget = std::chrono::nanoseconds::max());

 private:
  bool before(uint32_t a, uint32_t b) const;
  void resort();
  // Makes the sort keys of new entries from `from` on for about `budget`; the end of those done.
  size_t addKeys(size_t from, std::chrono::nanoseconds budget);
  void syncFiles();
  void reorder(std::vector<uint32_t> order);

  const ExplorerState& explorer_;
  explore::SortMode mode_ = explore::SortMode::size;
  QCollator collator_;
  std::vector<uint32_t> order_;             // indices into the state's entries, in display order
  std::vector<QCollatorSortKey> nameKeys_;  // per state entry, made as entries arrive
  std::vector<uint64_t> sizes_;             // per state entry, kept close together for sorting
  uint64_t seenGeneration_ = 0;
  uint64_t seenEdits_ = 0;
  int fileRows_ = 0;  // the section's rows, header included
  std::vector<BrowseFile> files_;
};

}  // namespace velloran
