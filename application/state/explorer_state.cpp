// The explorer: one folder's children by size from the agent's "browse", and moving one of
// them to the Trash from there.

#include "explorer_state.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <QTimer>

#include "agent_client.hpp"
#include "app_state.hpp"
#include "clock.hpp"
#include "demonstration.hpp"
#include "flow_task.hpp"
#include "history_session.hpp"
#include "state_rules.hpp"
#include "system_sound.hpp"

namespace velloran {
using state_rules::saturatingAdd;

namespace {

// Children of one folder that fit before the list of entries has to grow.
constexpr size_t kReservedEntries = 1 << 18;

}  // namespace

// What one Move to Trash from the explorer learnt from the agent.
struct ExplorerState::ExplorerTrash {
  std::string path;
  bool answered = false;  // a "delete_result" arrived; the fields below are the last one's
  bool ok = false;
  uint64_t sizeFreed = 0;
  std::optional<std::string> error;
};

ExplorerState::ExplorerState(AppState& app, QObject* parent) : QObject(parent), app_(app) {
  // What the application removed elsewhere may still be listed here, and a Move to Trash of
  // such a row would fail: the folder is listed again when the page next shows it.
  connect(&app_, &AppState::removedFromDisk, this, [this] {
    if (!listing().path) return;
    listing_.set(&ExplorerListing::outdated, true);
    announce();
  });
}

// The running browse's child is terminated with the state.
ExplorerState::~ExplorerState() {
  if (browseTask_) browseTask_->cancel();
}

void ExplorerState::announce() {
  if (listing_.takeChange()) emit changed();
}

void ExplorerState::setEntries(std::vector<BrowseEntry> entries) {
  if (listing().entries == entries) return;
  ExplorerListing& listing = listing_.edit();
  listing.entries = std::move(entries);
  ++listing.entriesGeneration;
  browseIndex_.clear();
  for (size_t i = 0; i < listing.entries.size(); ++i) browseIndex_.emplace(listing.entries[i].path, i);
}

void ExplorerState::browse(const std::string& path) {
  if (browseTask_) browseTask_->cancel();  // its child is terminated; nothing of it lands any more
  browseTask_.reset();
  const uint64_t generation = ++browseGeneration_;
  listing_.set(&ExplorerListing::path, path);
  setEntries({});
  listing_.set(&ExplorerListing::topFiles, {});
  listing_.set(&ExplorerListing::totalBytes, 0);
  listing_.set(&ExplorerListing::error, std::nullopt);
  listing_.set(&ExplorerListing::actionError, std::nullopt);
  listing_.set(&ExplorerListing::outdated, false);
  listing_.set(&ExplorerListing::loading, true);
  announce();
  // A reader of the change may have browsed elsewhere already; that browse stands.
  if (generation != browseGeneration_) return;
  if (demonstrationMode()) {
    SampleListing sample = sampleListing(path);
    setEntries(std::move(sample.entries));
    listing_.set(&ExplorerListing::topFiles, std::move(sample.topFiles));
    listing_.set(&ExplorerListing::totalBytes, sample.totalBytes);
    listing_.set(&ExplorerListing::loading, false);
    announce();
    return;
  }
  // Room for the children of a very large folder, reserved before they stream in: growing the
  // list while they arrive would copy it whole now and then, one long pause each time. Only
  // the part the entries fill is ever touched, so a small folder costs no memory for it.
  listing_.untracked().entries.reserve(kReservedEntries);
  browseIndex_.reserve(kReservedEntries);

  browseTask_ = FlowTask::start(this, [this, path](FlowTask& task) {
    task.follow(
        AgentClient::browse(path), [this](FlowTask& step, const AgentEvent& event) { foldBrowseEvent(step, event); },
        // A browse replaced by a newer one never gets here: the newer one owns the indicator.
        [this](FlowTask& step) {
          announce();
          if (step.isCancelled()) return;
          listing_.set(&ExplorerListing::loading, false);
          announce();
        });
  });
}

void ExplorerState::relistIfOutdated() {
  if (listing().outdated && listing().path) browse(std::string(*listing().path));
}

void ExplorerState::setSort(ExplorerSort sort) {
  listing_.set(&ExplorerListing::sort, sort);
  announce();
}

// A reader of one change may start another browse; the check of `task` after an announcement
// keeps this browse from touching the new one's state.
//
// Entries come in tens of thousands: each is folded in constant time (found by path through
// the index, never by a scan) and announced with the others of its batch, once the events
// delivered together have all been folded. Every other event announces the entries before
// its own change, so readers always see the changes in the order of the events.
void ExplorerState::foldBrowseEvent(FlowTask& task, const AgentEvent& event) {
  if (const auto* e = event.get<AgentEvent::BrowseEntry>()) {
    // One entry per path: a second report of a path replaces the first where it stands, and
    // the running total trades the old size for the new one.
    ExplorerListing& listing = listing_.edit();
    uint64_t total = listing.totalBytes;
    const auto [at, added] = browseIndex_.try_emplace(e->entry.path, listing.entries.size());
    if (!added) {
      BrowseEntry& listed = listing.entries[at->second];
      total -= std::min(listed.sizeBytes, total);
      listed = e->entry;
      ++listing.entriesEdits;
    } else {
      listing.entries.push_back(e->entry);
    }
    listing.totalBytes = saturatingAdd(total, e->entry.sizeBytes);
    if (!flushQueued_) {
      flushQueued_ = true;
      QTimer::singleShot(0, this, [this] {
        flushQueued_ = false;
        announce();
      });
    }
    return;
  }
  announce();
  if (task.isCancelled()) return;
  if (const auto* files = event.get<AgentEvent::BrowseFiles>()) {
    listing_.set(&ExplorerListing::topFiles, files->files);
  } else if (const auto* finished = event.get<AgentEvent::BrowseFinished>()) {
    listing_.set(&ExplorerListing::totalBytes, finished->totalBytes);
    listing_.set(&ExplorerListing::loading, false);
  } else if (const auto* error = event.get<AgentEvent::Error>()) {
    listing_.set(&ExplorerListing::error, error->message);
    listing_.set(&ExplorerListing::loading, false);
  }
  announce();
}

void ExplorerState::trashFromExplorer(const BrowseEntry& entry) {
  auto run = std::make_shared<ExplorerTrash>();
  run->path = entry.path;
  if (demonstrationMode()) {
    // The sample rows name real places in the home folder: nothing is sent anywhere. The row
    // leaves the sample listing as if it had gone to the Trash.
    flows_.start([this, entry](FlowTask&) { demonstrateExplorerTrash(entry); });
    return;
  }
  flows_.start([this, run](FlowTask& task) {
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

void ExplorerState::finishExplorerTrash(const ExplorerTrash& run) {
  const std::string name = state_rules::lastPathComponent(run.path);
  if (!run.answered || !run.ok) {
    // The entry stays listed; the page says why.
    listing_.set(&ExplorerListing::actionError, run.error ? *run.error : "Couldn't move " + name + " to the Trash");
    announce();
    return;
  }
  // The size the agent freed, not the one listed: the folder may have changed since.
  app_.recordHistory(HistorySession{HistorySession::newId(),
                                    HistoryDate::fromSecondsSince1970(app_.clock().secondsSince1970()),
                                    run.sizeFreed,
                                    false,
                                    {HistoryItem{name, run.path, "Explored", run.sizeFreed}}});
  SystemSound::movedToTrash.play();
  if (listing().path) browse(std::string(*listing().path));
}

void ExplorerState::demonstrateExplorerTrash(const BrowseEntry& entry) {
  const std::string name = state_rules::lastPathComponent(entry.path);
  app_.recordHistory(HistorySession{HistorySession::newId(),
                                    HistoryDate::fromSecondsSince1970(app_.clock().secondsSince1970()),
                                    entry.sizeBytes,
                                    false,
                                    {HistoryItem{name, entry.path, "Explored", entry.sizeBytes}}});
  SystemSound::movedToTrash.play();
  // Listing the folder again would bring the sample back; it is taken out of the list instead,
  // and so are the largest files that lay inside it.
  std::vector<BrowseEntry> entries = listing().entries;
  if (std::erase_if(entries, [&](const BrowseEntry& e) { return e.path == entry.path; }) == 0) return;
  // A sample listing's total is the sum of its rows, which share nothing.
  const uint64_t total = listing().totalBytes;
  setEntries(std::move(entries));
  listing_.set(&ExplorerListing::totalBytes, total - std::min(total, entry.sizeBytes));
  std::vector<BrowseFile> files = listing().topFiles;
  std::erase_if(files, [&](const BrowseFile& f) { return state_rules::isSameOrBelow(f.path, entry.path); });
  listing_.set(&ExplorerListing::topFiles, std::move(files));
  announce();
}

}  // namespace velloran
