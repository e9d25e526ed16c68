// The destructive half of the state: the review of the selection, the clean (directly and to
// the Trash), its history, the Trash and its emptying, and items the user never wants cleaned.

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "agent_client.hpp"
#include "app_state.hpp"
#include "app_state_flows.hpp"
#include "clock.hpp"
#include "delete_answers.hpp"
#include "demonstration.hpp"
#include "flow_task.hpp"
#include "history_store.hpp"
#include "state_rules.hpp"
#include "system_sound.hpp"
#include "whitelist_store.hpp"

namespace velloran {

// One clean from confirmation to outcome.
struct AppState::Flows::CleanRun {
  std::vector<std::string> permanentBatch;  // deleted directly, sent first
  std::vector<std::string> trashBatch;      // moved to the Trash
  int64_t total = 0;
  std::map<std::string, HistoryItem> historyItems;  // by path, from the results at confirmation

  int64_t done = 0;
  int64_t failed = 0;
  std::optional<std::string> failReason;
  uint64_t freed = 0;    // deleted directly
  uint64_t trashed = 0;  // moved to the Trash
  std::set<std::string> removed;
};

namespace {

bool working(const std::optional<CleanPhase>& phase) { return phase && phase->is<CleanPhase::Working>(); }

// The sample volume after `freed` bytes were deleted for good.
DiskInfo demonstrationDisk(DiskInfo disk, uint64_t freed) {
  const uint64_t gained = std::min(freed, disk.usedBytes);
  disk.usedBytes -= gained;
  disk.freeBytes = disk.freeBytes > UINT64_MAX - gained ? UINT64_MAX : disk.freeBytes + gained;
  return disk;
}

// The first failure with a text gives the reason; a failure without one leaves room for the next.
void noteFailure(std::optional<std::string>& reason, const std::optional<std::string>& text) {
  if (!reason && text && !text->empty()) reason = *text;
}

}  // namespace

void AppState::beginReview() {
  if (!selection_.empty()) setCleanPhase(CleanPhase::reviewing());
}

std::set<std::string> AppState::selectedScratchPaths() const {
  std::set<std::string> scratch;
  for (const CategoryResult& c : categories_) {
    for (const Item& item : c.items) {
      if (item.evidence.regenerates && selection_.count(item.path) != 0) scratch.insert(item.path);
    }
  }
  return scratch;
}

void AppState::confirmClean() {
  if (working(cleanPhase_)) return;  // a second confirmation would clean the same paths again

  auto run = std::make_shared<Flows::CleanRun>();
  const std::set<std::string> scratch = selectedScratchPaths();
  for (const std::string& path : selection_) {
    const bool direct = permanentDelete_ || scratch.count(path) != 0;
    (direct ? run->permanentBatch : run->trashBatch).push_back(path);
  }
  run->total = static_cast<int64_t>(selection_.size());
  // A path found in several categories is recorded once, under the first.
  for (const CategoryResult& c : categories_) {
    for (const Item& item : c.items) {
      if (selection_.count(item.path) == 0) continue;
      run->historyItems.try_emplace(item.path, HistoryItem{item.name, item.path, c.displayName, item.sizeBytes});
    }
  }
  setCleanPhase(CleanPhase::working(0, run->total));
  if (demonstrationMode()) {
    flows_.start([this, run](FlowTask&) { Flows::demonstrateClean(*this, *run); });
    return;
  }
  flows_.start([this, run](FlowTask& task) { Flows::cleanBatch(*this, task, run, AgentClient::Permanent::yes); });
}

// One session for a batch that removed something: the removed items of the results, largest
// first; a removed path that was no item of the results is in none.
void AppState::Flows::recordCleanBatch(AppState& self, const CleanRun& run, const std::set<std::string>& removed,
                                       uint64_t bytes, bool permanent) {
  if (removed.empty()) return;
  HistorySession session{
      HistorySession::newId(), HistoryDate::fromSecondsSince1970(self.clock_.secondsSince1970()), bytes, permanent, {}};
  for (const std::string& path : removed) {
    const auto found = run.historyItems.find(path);
    if (found != run.historyItems.end()) session.items.push_back(found->second);
  }
  std::stable_sort(session.items.begin(), session.items.end(),
                   [](const HistoryItem& a, const HistoryItem& b) { return a.sizeBytes > b.sizeBytes; });
  self.recordHistory(std::move(session));
}

void AppState::recordHistory(HistorySession session) {
  if (!demonstrationMode()) {
    setHistory(HistoryStore::append(session));
    return;
  }
  // The demonstration's removals are shown in the history, never written to the user's file.
  std::vector<HistorySession> history = history_;
  history.insert(history.begin(), std::move(session));
  if (history.size() > HistoryStore::kMaxSessions) history.resize(HistoryStore::kMaxSessions);
  setHistory(std::move(history));
}

// The outcome of a clean, once every request has ended and the totals are read again.
void AppState::Flows::showCleanOutcome(AppState& self, const CleanRun& run) {
  removeItems(self, run.removed);
  std::set<std::string> selection = self.selection_;
  for (const std::string& path : run.removed) selection.erase(path);
  self.setSelection(std::move(selection));
  self.setCleanPhase(CleanPhase::finished(run.freed, run.trashed, run.failed, run.failReason));
}

// Demonstration mode cleans the sample results only: no agent runs, and nothing on the disk is
// read or touched. Every chosen item goes at its listed size, the volume's totals gain what was
// deleted directly, and what went to the Trash waits in a sample Trash the sheet can empty.
void AppState::Flows::demonstrateClean(AppState& self, CleanRun& run) {
  const auto sizeOf = [&run](const std::string& path) {
    const auto found = run.historyItems.find(path);
    return found != run.historyItems.end() ? found->second.sizeBytes : uint64_t{0};
  };
  for (const bool permanent : {true, false}) {
    const std::vector<std::string>& paths = permanent ? run.permanentBatch : run.trashBatch;
    const std::set<std::string> removed(paths.begin(), paths.end());
    uint64_t bytes = 0;
    for (const std::string& path : removed) bytes += sizeOf(path);
    recordCleanBatch(self, run, removed, bytes, permanent);
    run.removed.insert(removed.begin(), removed.end());
    (permanent ? run.freed : run.trashed) += bytes;
  }
  run.done = run.total;
  if (!run.removed.empty()) (run.trashed > 0 ? SystemSound::movedToTrash : SystemSound::trashEmptied).play();
  if (self.disk_) self.setDisk(demonstrationDisk(*self.disk_, run.freed));
  if (run.trashed > 0) {
    TrashInfo trash = self.trash_ && self.trash_->readable ? *self.trash_ : TrashInfo{true, 0, {}};
    trash.bytes += run.trashed;
    trash.paths.insert(trash.paths.end(), run.trashBatch.begin(), run.trashBatch.end());
    self.setTrash(std::move(trash));
  }
  showCleanOutcome(self, run);
}

// One "delete" request; the permanent batch runs to its end before the Trash batch starts.
void AppState::Flows::cleanBatch(AppState& self, FlowTask& task, std::shared_ptr<CleanRun> run,
                                 AgentClient::Permanent batch) {
  const bool permanent = batch == AgentClient::Permanent::yes;
  const std::vector<std::string>& paths = permanent ? run->permanentBatch : run->trashBatch;
  if (paths.empty()) {
    if (permanent) {
      cleanBatch(self, task, std::move(run), AgentClient::Permanent::no);
    } else {
      finishClean(self, task, std::move(run));
    }
    return;
  }

  struct Tally {
    explicit Tally(size_t sent) : answers(sent) {}
    DeleteAnswers answers;
    std::set<std::string> removed;
    uint64_t bytes = 0;
  };
  auto tally = std::make_shared<Tally>(paths.size());
  task.follow(
      AgentClient::deletePaths(paths, batch, AgentClient::Uninstall::no),
      [&self, run, tally](FlowTask&, const AgentEvent& event) {
        tally->answers.note(event);
        const auto* result = event.get<AgentEvent::DeleteResult>();
        if (result == nullptr) return;  // the totals of "delete_finished" are not needed
        if (result->ok) {
          tally->bytes += result->sizeFreed;
          tally->removed.insert(result->path);
        } else {
          ++run->failed;
          noteFailure(run->failReason, result->error);
        }
        ++run->done;
        self.setCleanPhase(CleanPhase::working(run->done, run->total));
      },
      [&self, run, tally, permanent](FlowTask& step) {
        if (const auto unanswered = static_cast<int64_t>(tally->answers.unanswered()); unanswered > 0) {
          run->failed += unanswered;
          run->done += unanswered;  // the next batch's progress goes on from here
          noteFailure(run->failReason, tally->answers.reason());
        }
        recordCleanBatch(self, *run, tally->removed, tally->bytes, permanent);
        run->removed.insert(tally->removed.begin(), tally->removed.end());
        (permanent ? run->freed : run->trashed) += tally->bytes;
        if (permanent) {
          cleanBatch(self, step, run, AgentClient::Permanent::no);
        } else {
          finishClean(self, step, run);
        }
      });
}

void AppState::Flows::finishClean(AppState& self, FlowTask& task, std::shared_ptr<CleanRun> run) {
  if (!run->removed.empty()) {
    (run->trashed > 0 ? SystemSound::movedToTrash : SystemSound::trashEmptied).play();
    emit self.removedFromDisk();
  }
  self.refreshDisk(task, [&self, run](FlowTask& afterStatus) {
    const auto show = [&self, run](FlowTask&) { showCleanOutcome(self, *run); };
    if (run->trashed > 0) {
      refreshTrashThen(self, afterStatus, show);
    } else {
      show(afterStatus);
    }
  });
}

void AppState::announceRemoval() { emit removedFromDisk(); }

// "status" for the volume's totals after a removal; Full Disk Access is not touched.
void AppState::refreshDisk(FlowTask& task, std::function<void(FlowTask&)> next) {
  task.follow(
      AgentClient::run("status"),
      [this](FlowTask&, const AgentEvent& event) {
        const auto* status = event.get<AgentEvent::Status>();
        if (status != nullptr && status->disk) setDisk(*status->disk);
      },
      std::move(next));
}

void AppState::Flows::refreshTrashThen(AppState& self, FlowTask& task, std::function<void(FlowTask&)> next) {
  task.follow(
      AgentClient::run("trash"),
      [&self](FlowTask&, const AgentEvent& event) {
        if (const auto* status = event.get<AgentEvent::TrashStatus>()) self.setTrash(status->trash);
      },
      std::move(next));
}

void AppState::emptyTrash() {
  if (working(cleanPhase_)) return;  // the same paths would be deleted twice
  if (!trash_ || !trash_->readable || trash_->paths.empty()) return;

  struct Emptying {
    explicit Emptying(std::vector<std::string> trashPaths)
        : paths(std::move(trashPaths)), total(static_cast<int64_t>(paths.size())), answers(paths.size()) {}
    std::vector<std::string> paths;
    int64_t total;
    DeleteAnswers answers;
    uint64_t freed = 0;  // what the agent says it deleted
    bool removedAny = false;
    int64_t done = 0;
    int64_t failed = 0;
    std::optional<std::string> failReason;
  };
  auto run = std::make_shared<Emptying>(trash_->paths);
  setCleanPhase(CleanPhase::working(0, run->total));
  if (demonstrationMode()) {
    // Only the sample Trash a demonstration clean filled: the user's own is never read or
    // emptied here.
    flows_.start([this](FlowTask&) {
      const uint64_t freed = trash_ ? trash_->bytes : 0;
      SystemSound::trashEmptied.play();
      if (disk_) setDisk(demonstrationDisk(*disk_, freed));
      setTrash(TrashInfo{true, 0, {}});
      setCleanPhase(CleanPhase::finished(freed, 0, 0, std::nullopt));
    });
    return;
  }

  flows_.start([this, run](FlowTask& task) {
    task.follow(
        AgentClient::deletePaths(run->paths, AgentClient::Permanent::yes, AgentClient::Uninstall::no),
        [this, run](FlowTask&, const AgentEvent& event) {
          run->answers.note(event);
          const auto* result = event.get<AgentEvent::DeleteResult>();
          if (result == nullptr) return;
          if (result->ok) {
            run->freed += result->sizeFreed;
            run->removedAny = true;
          } else {
            ++run->failed;
            noteFailure(run->failReason, result->error);
          }
          ++run->done;
          setCleanPhase(CleanPhase::working(run->done, run->total));
        },
        [this, run](FlowTask& step) {
          if (const auto unanswered = static_cast<int64_t>(run->answers.unanswered()); unanswered > 0) {
            run->failed += unanswered;
            noteFailure(run->failReason, run->answers.reason());
          }
          SystemSound::trashEmptied.play();
          if (run->removedAny) emit removedFromDisk();
          refreshDisk(step, [this, run](FlowTask& afterStatus) {
            // What the agent deleted, not the change of the volume's free space: other work
            // writes to the disk meanwhile, and the system may hold on to some of the space.
            Flows::refreshTrashThen(*this, afterStatus, [this, run](FlowTask&) {
              setCleanPhase(CleanPhase::finished(run->freed, 0, run->failed, run->failReason));
            });
          });
        });
  });
}

std::optional<std::string> AppState::neverClean(const std::string& path) {
  if (demonstrationMode()) {
    // The demonstration's paths are samples: the user's own whitelist is never written with them.
    std::vector<std::string> paths = protectedPaths_;
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    setProtectedPaths(std::move(paths));
  } else {
    const conf_file::Change change = WhitelistStore::add(path);
    if (!change) return change.failure;
    setProtectedPaths(WhitelistStore::load());
  }
  // The agent's delete does not read the whitelist: what is protected now must not stay
  // chosen for the next clean. That is the path itself and everything below it, as the next
  // scan will leave them out, and any chosen item that holds the path, which would take it
  // along (that item stays in the results, unchosen).
  std::set<std::string> covered;
  std::set<std::string> unchosen;
  for (const std::string& chosen : selection_) {
    if (state_rules::isSameOrBelow(chosen, path)) covered.insert(chosen);
    if (state_rules::isSameOrBelow(path, chosen)) unchosen.insert(chosen);
  }
  for (const CategoryResult& c : categories_) {
    for (const Item& item : c.items) {
      if (state_rules::isSameOrBelow(item.path, path)) covered.insert(item.path);
    }
  }
  if (!covered.empty() || !unchosen.empty()) {
    std::set<std::string> selection = selection_;
    for (const std::string& p : covered) selection.erase(p);
    for (const std::string& p : unchosen) selection.erase(p);
    setSelection(std::move(selection));
  }
  if (!covered.empty()) Flows::removeItems(*this, covered);
  return std::nullopt;
}

// Every category loses the given paths and shows the sum of what it keeps; a category left
// empty disappears. One assignment.
void AppState::Flows::removeItems(AppState& self, const std::set<std::string>& paths) {
  std::vector<CategoryResult> kept;
  kept.reserve(self.categories_.size());
  for (const CategoryResult& c : self.categories_) {
    CategoryResult remaining = c;
    std::erase_if(remaining.items, [&](const Item& item) { return paths.count(item.path) != 0; });
    if (remaining.items.empty()) continue;
    remaining.totalBytes = 0;
    for (const Item& item : remaining.items) remaining.totalBytes += item.sizeBytes;
    kept.push_back(std::move(remaining));
  }
  self.setCategories(std::move(kept));
}

}  // namespace velloran
