#pragma once
// The explorer: one folder's children by size from the agent's "browse", and moving one of
// them to the Trash from there. Its own state object, beside the application state, whose
// history records each Move to Trash and whose removals elsewhere mark the listing outdated.
//
// A folder may have hundreds of thousands of children. They stream in and are announced once
// per batch (the events delivered together); the listing's generation and edit counters let
// the page tell a fresh list from one that only grew at its end, so it never redoes a whole
// list for a batch.

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "announced.hpp"
#include "records.hpp"
#include "unkept_flows.hpp"

namespace velloran {

class AppState;
struct AgentEvent;
class FlowTask;

// The order the explorer lists a folder's children in: by the space they take, largest first,
// or by the Finder's name order.
enum class ExplorerSort { size, name };

// What the explorer shows.
struct ExplorerListing {
  std::optional<std::string> path;  // the folder of the latest browse
  // Kept with the folder: leaving the page and coming back finds both as the user left them.
  ExplorerSort sort = ExplorerSort::size;
  // One entry per path, in the order the paths first arrived.
  std::vector<BrowseEntry> entries;
  // Grows with every assignment of a whole new list of entries.
  uint64_t entriesGeneration = 0;
  // Grows whenever an entry is replaced where it stands (a path reported twice).
  uint64_t entriesEdits = 0;
  std::vector<BrowseFile> topFiles;  // the largest files below the folder
  // The entries' running sum while they stream in (rows may share files, so it may run above
  // the folder's size), then the agent's total, which counts each file once.
  uint64_t totalBytes = 0;
  bool loading = false;
  std::optional<std::string> error;        // of the browse
  std::optional<std::string> actionError;  // why the last Move to Trash failed
  // The application removed something since the folder was listed (a clean, the Trash emptied,
  // an uninstall, a developer-tool removal): rows may name what is gone. The next browse of any
  // folder clears it.
  bool outdated = false;
};

class ExplorerState final : public QObject {
  Q_OBJECT

 public:
  // `app` records the Moves to Trash in its history; it must outlive this state.
  explicit ExplorerState(AppState& app, QObject* parent = nullptr);
  ~ExplorerState() override;

  const ExplorerListing& listing() const { return listing_.get(); }

  // Lists `path`; cancels the browse before it, none of whose events lands any more.
  void browse(const std::string& path);
  // Lists the folder again when the application has removed something since it was listed;
  // the sort stays. The page calls it as it shows, and while it shows.
  void relistIfOutdated();
  void setSort(ExplorerSort sort);
  // Moves the entry to the Trash, records it in the history as "Explored" and lists its
  // folder again; a failure explains itself in listing().actionError.
  void trashFromExplorer(const BrowseEntry& entry);

 signals:
  // Any part of listing() changed: once per batch of entries, once per other event.
  void changed();

 private:
  friend struct ExplorerStateProbe;  // the tests' view of the private operations

  struct ExplorerTrash;

  // A whole new list of entries (a new generation, the path index built anew).
  void setEntries(std::vector<BrowseEntry> entries);
  // Emits changed() when anything changed since the last announcement.
  void announce();
  void foldBrowseEvent(FlowTask& task, const AgentEvent& event);
  void finishExplorerTrash(const ExplorerTrash& run);
  void demonstrateExplorerTrash(const BrowseEntry& entry);

  AppState& app_;
  Announced<ExplorerListing> listing_;
  uint64_t browseGeneration_ = 0;                        // grows with every browse()
  std::unordered_map<std::string, size_t> browseIndex_;  // path → position in the entries
  bool flushQueued_ = false;                             // an announcement of folded entries is due
  std::shared_ptr<FlowTask> browseTask_;
  UnkeptFlows flows_{this};
};

}  // namespace velloran
