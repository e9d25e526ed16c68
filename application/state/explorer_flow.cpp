// The explorer: one folder's children by size from the agent's "browse", and moving one of
// them to the Trash from there.

#include <algorithm>
#include <limits>
#include <utility>

#include <QTimer>

#include "agent_client.hpp"
#include "app_state.hpp"
#include "clock.hpp"
#include "flow_task.hpp"
#include "history_store.hpp"
#include "state_rules.hpp"
#include "system_sound.hpp"

namespace velloran {
namespace {

// Children of one folder that fit before the list of entries has to grow.
constexpr size_t kReservedEntries = 1 << 18;

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

// What one Move to Trash from the explorer learnt from the agent.
struct AppState::ExplorerTrash {
  std::string path;
  bool answered = false;  // a "delete_result" arrived; the fields below are the last one's
  bool ok = false;
  uint64_t sizeFreed = 0;
  std::optional<std::string> error;
};

void AppState::browse(const std::string& path) {
  if (browseTask_) browseTask_->cancel();  // its child is terminated; nothing of it lands any more
  browseTask_.reset();
  const uint64_t generation = ++browseGeneration_;
  browseChangesPending_ = false;  // what the old browse folded is replaced below
  setBrowsePath(path);
  setBrowseEntries({});
  setBrowseTopFiles({});
  setBrowseTotalBytes(0);
  setBrowseError(std::nullopt);
  setBrowseActionError(std::nullopt);
  setBrowseLoading(true);
  // A reader of the changes above may have browsed elsewhere already; that browse stands.
  if (generation != browseGeneration_) return;
  if (demonstrationMode()) {
    loadMockBrowse(path);
    return;
  }
  // Room for the children of a very large folder, reserved before they stream in: growing the
  // list while they arrive would copy it whole now and then, one long pause each time. Only
  // the part the entries fill is ever touched, so a small folder costs no memory for it.
  browseEntries_.reserve(kReservedEntries);
  browseIndex_.reserve(kReservedEntries);

  browseTask_ = FlowTask::start(this, [this, path](FlowTask& task) {
    task.follow(
        AgentClient::browse(path), [this](FlowTask& step, const AgentEvent& event) { foldBrowseEvent(step, event); },
        // A browse replaced by a newer one never gets here: the newer one owns the indicator.
        [this](FlowTask& step) {
          flushBrowseChanges();
          if (!step.isCancelled()) setBrowseLoading(false);
        });
  });
}

// A reader of one change may start another browse; the checks of `task` between the changes
// of one event keep this browse from touching the new one's state.
//
// Entries come in tens of thousands: each is folded in constant time (found by path through
// the index, never by a scan) and announced with the others of its batch, once the events
// delivered together have all been folded. Every other event announces the entries before
// its own change, so readers always see the changes in the order of the events.
void AppState::foldBrowseEvent(FlowTask& task, const AgentEvent& event) {
  if (const auto* e = event.get<AgentEvent::BrowseEntry>()) {
    // One entry per path: a second report of a path replaces the first where it stands, and
    // the running total trades the old size for the new one.
    uint64_t total = browseTotalBytes_;
    const auto [at, added] = browseIndex_.try_emplace(e->entry.path, browseEntries_.size());
    if (!added) {
      BrowseEntry& listed = browseEntries_[at->second];
      total -= std::min(listed.sizeBytes, total);
      listed = e->entry;
      ++browseEntriesEdits_;
    } else {
      browseEntries_.push_back(e->entry);
    }
    browseTotalBytes_ = saturatingAdd(total, e->entry.sizeBytes);
    browseChangesPending_ = true;
    if (!browseFlushQueued_) {
      browseFlushQueued_ = true;
      QTimer::singleShot(0, this, [this] {
        browseFlushQueued_ = false;
        flushBrowseChanges();
      });
    }
    return;
  }
  flushBrowseChanges();
  if (task.isCancelled()) return;
  if (const auto* files = event.get<AgentEvent::BrowseFiles>()) {
    setBrowseTopFiles(files->files);
  } else if (const auto* finished = event.get<AgentEvent::BrowseFinished>()) {
    setBrowseTotalBytes(finished->totalBytes);
    if (!task.isCancelled()) setBrowseLoading(false);
  } else if (const auto* error = event.get<AgentEvent::Error>()) {
    setBrowseError(error->message);
    if (!task.isCancelled()) setBrowseLoading(false);
  }
}

void AppState::flushBrowseChanges() {
  if (!browseChangesPending_) return;
  browseChangesPending_ = false;
  const uint64_t generation = browseGeneration_;
  emit browseEntriesChanged();
  // The total changed with the entries, unless a reader of the entries browsed elsewhere.
  if (generation == browseGeneration_) emit browseTotalBytesChanged();
}

void AppState::trashFromExplorer(const BrowseEntry& entry) {
  auto run = std::make_shared<ExplorerTrash>();
  run->path = entry.path;
  if (demonstrationMode()) {
    // The sample rows name real places in the home folder: nothing is sent anywhere. The row
    // leaves the sample listing as if it had gone to the Trash.
    startUnkeptFlow([this, entry](FlowTask&) { demonstrateExplorerTrash(entry); });
    return;
  }
  startUnkeptFlow([this, run](FlowTask& task) {
    task.follow(
        AgentClient::deletePaths({run->path}, AgentClient::Permanent::no, AgentClient::Uninstall::no),
        [run](FlowTask&, const AgentEvent& event) {
          if (const auto* result = event.get<AgentEvent::DeleteResult>()) {
            run->answered = true;
            run->ok = result->ok;
            run->sizeFreed = result->sizeFreed;
            run->error = result->error;
          }
        },
        [this, run](FlowTask&) { finishExplorerTrash(*run); });
  });
}

void AppState::finishExplorerTrash(const ExplorerTrash& run) {
  const std::string name = state_rules::lastPathComponent(run.path);
  if (!run.answered || !run.ok) {
    // The entry stays listed; the page says why.
    setBrowseActionError(run.error ? *run.error : "Couldn't move " + name + " to the Trash");
    return;
  }
  // The size the agent freed, not the one listed: the folder may have changed since.
  const HistorySession session{HistorySession::newId(), HistoryDate::fromSecondsSince1970(clock_.secondsSince1970()),
                               run.sizeFreed, false, {HistoryItem{name, run.path, "Explored", run.sizeFreed}}};
  recordHistory(session);
  SystemSound::movedToTrash.play();
  if (browsePath_) browse(std::string(*browsePath_));
}

void AppState::demonstrateExplorerTrash(const BrowseEntry& entry) {
  const std::string name = state_rules::lastPathComponent(entry.path);
  recordHistory(HistorySession{HistorySession::newId(), HistoryDate::fromSecondsSince1970(clock_.secondsSince1970()),
                               entry.sizeBytes, false, {HistoryItem{name, entry.path, "Explored", entry.sizeBytes}}});
  SystemSound::movedToTrash.play();
  // Listing the folder again would bring the sample back; it is taken out of the list instead.
  std::vector<BrowseEntry> entries = browseEntries_;
  if (std::erase_if(entries, [&](const BrowseEntry& e) { return e.path == entry.path; }) == 0) return;
  setBrowseEntries(std::move(entries));
  setBrowseTotalBytes(browseTotalBytes_ - std::min(browseTotalBytes_, entry.sizeBytes));
}

}  // namespace velloran
