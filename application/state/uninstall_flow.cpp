// Removing installed applications with everything they left on the disk: the list of
// applications, a plan per application for review, and the move of every planned path to the
// Trash.

#include <QtGlobal>
#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "agent_client.hpp"
#include "app_state.hpp"
#include "app_state_flows.hpp"
#include "clock.hpp"
#include "delete_answers.hpp"
#include "flow_task.hpp"
#include "history_store.hpp"
#include "state_rules.hpp"
#include "system_sound.hpp"

namespace velloran {

// One removal from confirmation to outcome.
struct AppState::Flows::UninstallRun {
  explicit UninstallRun(std::vector<UninstallPlan> reviewed) : plans(std::move(reviewed)) {
    for (const UninstallPlan& plan : plans) {
      for (const FootprintEntry& entry : plan.entries) {
        owners[entry.path] = plan.app.name;  // a path of two plans goes to the later one
        paths.push_back(entry.path);
      }
    }
  }

  std::vector<UninstallPlan> plans;
  std::map<std::string, std::string> owners;  // application name by path
  std::vector<std::string> paths;             // plan by plan, in entry order

  int64_t done = 0;
  int64_t total = 0;  // the paths sent or still to be sent
  uint64_t freed = 0;
  int64_t failed = 0;
  std::vector<std::string> sent;  // the paths of the "delete" requests, in the order sent
  std::set<std::string> removed;
  std::set<std::string> answered;                             // paths a "delete_result" spoke of
  std::map<std::string, std::optional<std::string>> refused;  // path → the agent's reason
  std::optional<std::string> firstError;                      // of an "error" event, or the client's
};

// What one "delete" request of an uninstall freed and failed: the agent's own totals when it
// gave them ("delete_finished"), else the sums of its results.
struct AppState::Flows::UninstallBatch {
  std::vector<std::string> paths;
  uint64_t freed = 0;
  int64_t failed = 0;
  bool agentTotals = false;
};

namespace {

// The agent's kind words for the entries that are the application itself.
constexpr std::string_view kApplicationKind = "Application";
constexpr std::string_view kLinkOnlyKind = "Link only (the app itself stays where it is)";

// Whether the application left the disk: the path it was listed under went, and so did every
// entry the plan names as the application itself (a link in an Applications folder and the
// bundle it leads to). A plan that can remove only a link leaves the application where it is.
bool applicationRemoved(const UninstallPlan& plan, const std::set<std::string>& removed) {
  if (removed.count(plan.app.path) == 0) return false;
  return std::none_of(plan.entries.begin(), plan.entries.end(), [&](const FootprintEntry& entry) {
    return entry.kind == kLinkOnlyKind || (entry.kind == kApplicationKind && removed.count(entry.path) == 0);
  });
}

// The entries that are the application itself: its link and bundle, and the path it is listed
// under whatever the plan calls it.
bool isApplicationEntry(const UninstallPlan& plan, const FootprintEntry& entry) {
  return entry.kind == kApplicationKind || entry.kind == kLinkOnlyKind || entry.path == plan.app.path;
}

// The first request: every plan's application entries, plan by plan.
std::vector<std::string> applicationPaths(const std::vector<UninstallPlan>& plans) {
  std::vector<std::string> paths;
  for (const UninstallPlan& plan : plans) {
    for (const FootprintEntry& entry : plan.entries) {
      if (isApplicationEntry(plan, entry)) paths.push_back(entry.path);
    }
  }
  return paths;
}

// The second request: the rest of the plans whose application went, plan by plan. An
// application that stayed keeps all of its data, also what another plan lists too: its
// settings must not go while it is still installed.
std::vector<std::string> dataOfRemovedApplications(const std::vector<UninstallPlan>& plans,
                                                   const std::set<std::string>& removed) {
  std::set<std::string> kept;
  for (const UninstallPlan& plan : plans) {
    if (applicationRemoved(plan, removed)) continue;
    for (const FootprintEntry& entry : plan.entries) kept.insert(entry.path);
  }
  std::vector<std::string> paths;
  for (const UninstallPlan& plan : plans) {
    if (!applicationRemoved(plan, removed)) continue;
    for (const FootprintEntry& entry : plan.entries) {
      if (!isApplicationEntry(plan, entry) && kept.count(entry.path) == 0) paths.push_back(entry.path);
    }
  }
  return paths;
}

}  // namespace

void AppState::loadAppsIfNeeded() {
  if (!installedApps_.empty()) return;
  flows_.start([this](FlowTask& task) {
    task.follow(
        AgentClient::run("apps"),
        [this](FlowTask&, const AgentEvent& event) {
          if (const auto* list = event.get<AgentEvent::AppList>()) setInstalledApps(list->apps);
        },
        [this](FlowTask&) {
          // Screenshots of the plan review open one right after the list arrives.
          if (!qEnvironmentVariableIsSet("VELLORAN_SHOT_UNINSTALL_REVIEW")) return;
          const auto count = std::min<size_t>(2, installedApps_.size());
          requestUninstall({installedApps_.begin(), installedApps_.begin() + static_cast<std::ptrdiff_t>(count)});
        });
  });
}

void AppState::requestUninstall(std::vector<InstalledApp> apps) {
  if (apps.empty()) return;
  // A plan that arrives late may find the sheet closed, or showing another request: only the
  // request that is still loading may fill it, so the user never confirms the removal of
  // files of an application other than the one under review.
  const uint64_t request = ++uninstallRequest_;
  std::vector<std::string> args;
  for (const InstalledApp& app : apps) args.push_back(app.path);
  setUninstallStep(UninstallStep::of(UninstallStep::Loading{apps}));

  struct Planning {
    std::vector<UninstallPlan> plans;
    std::optional<std::string> firstError;
  };
  auto planning = std::make_shared<Planning>();
  flows_.start([this, request, apps = std::move(apps), args = std::move(args), planning](FlowTask& task) {
    task.follow(
        AgentClient::run("uninstall-plan", args),
        [planning](FlowTask&, const AgentEvent& event) {
          if (const auto* plan = event.get<AgentEvent::UninstallPlan>()) {
            planning->plans.push_back(plan->plan);
          } else if (const auto* error = event.get<AgentEvent::Error>(); error && !planning->firstError) {
            planning->firstError = error->message;
          }
        },
        [this, request, apps, planning](FlowTask&) {
          if (request != uninstallRequest_ || !uninstallStep_ || !uninstallStep_->is<UninstallStep::Loading>()) return;
          if (planning->plans.empty()) {
            // Said where the user asked for it: this is no failure of the scan.
            std::vector<std::string> names;
            for (const InstalledApp& app : apps) names.push_back(app.name);
            setUninstallStep(UninstallStep::of(UninstallStep::Unplanned{std::move(names), planning->firstError}));
            return;
          }
          std::set<std::string> planned;
          for (const UninstallPlan& plan : planning->plans) planned.insert(plan.app.path);
          std::vector<std::string> dropped;
          for (const InstalledApp& app : apps) {
            if (planned.count(app.path) == 0) dropped.push_back(app.name);
          }
          setUninstallStep(UninstallStep::of(
              UninstallStep::Review{std::move(planning->plans), std::move(dropped), planning->firstError}));
        });
  });
}

void AppState::confirmUninstall() {
  if (!uninstallStep_) return;
  const auto* review = uninstallStep_->get<UninstallStep::Review>();
  if (review == nullptr) return;

  auto run = std::make_shared<Flows::UninstallRun>(review->plans);
  run->total = static_cast<int64_t>(run->paths.size());
  setUninstallStep(UninstallStep::of(UninstallStep::Working{0, run->total}));
  // The application goes first. Only when it has gone does the rest of its plan follow, so an
  // application that stays (its bundle cannot be moved, say) keeps its settings and data.
  flows_.start([this, run](FlowTask& task) {
    Flows::uninstallBatch(*this, task, run, applicationPaths(run->plans), [this, run](FlowTask& next) {
      std::vector<std::string> data = dataOfRemovedApplications(run->plans, run->removed);
      // What stays with an application that stayed is not sent, and not counted.
      if (const auto total = static_cast<int64_t>(run->sent.size() + data.size()); total != run->total) {
        run->total = total;
        setUninstallStep(UninstallStep::of(UninstallStep::Working{run->done, run->total}));
      }
      Flows::uninstallBatch(*this, next, run, std::move(data),
                            [this, run](FlowTask&) { Flows::finishUninstall(*this, *run); });
    });
  });
}

void AppState::Flows::uninstallBatch(AppState& self, FlowTask& task, std::shared_ptr<UninstallRun> run,
                                     std::vector<std::string> paths, std::function<void(FlowTask&)> next) {
  if (paths.empty()) {
    next(task);
    return;
  }
  run->sent.insert(run->sent.end(), paths.begin(), paths.end());
  auto batch = std::make_shared<UninstallBatch>();
  batch->paths = std::move(paths);
  task.follow(
      AgentClient::deletePaths(batch->paths, AgentClient::Permanent::no, AgentClient::Uninstall::yes),
      [&self, run, batch](FlowTask&, const AgentEvent& event) {
        if (const auto* result = event.get<AgentEvent::DeleteResult>()) {
          run->answered.insert(result->path);
          if (result->ok) {
            batch->freed += result->sizeFreed;
            run->removed.insert(result->path);
          } else {
            ++batch->failed;
            run->refused.try_emplace(result->path, result->error);
          }
          ++run->done;
          self.setUninstallStep(UninstallStep::of(UninstallStep::Working{run->done, run->total}));
        } else if (const auto* finished = event.get<AgentEvent::DeleteFinished>()) {
          batch->freed = finished->freedBytes;
          batch->failed = finished->failCount;
          batch->agentTotals = true;
        } else if (const auto* error = event.get<AgentEvent::Error>(); error && !run->firstError) {
          run->firstError = error->message;
        }
      },
      [run, batch, next = std::move(next)](FlowTask& step) {
        // The agent's own totals stand; without them, a path it never answered for was not
        // removed.
        int64_t unanswered = 0;
        if (!batch->agentTotals) {
          const std::set<std::string> distinct(batch->paths.begin(), batch->paths.end());
          for (const std::string& path : distinct) unanswered += run->answered.count(path) == 0 ? 1 : 0;
        }
        run->freed += batch->freed;
        run->failed += batch->failed + unanswered;
        next(step);
      });
}

void AppState::Flows::finishUninstall(AppState& self, const UninstallRun& run) {
  // Every path the agent did not say it removed is still where it was: refused with the
  // agent's reason, or never answered (the agent stopped or could not start), with the first
  // error text there was. A path never sent (the data of an application that stayed) is no
  // failure: it stayed with its application, as the outcome says.
  std::vector<UninstallFailure> failures;
  for (const std::string& path : run.sent) {
    if (run.removed.count(path) != 0) continue;
    if (std::any_of(failures.begin(), failures.end(), [&](const UninstallFailure& f) { return f.path == path; })) {
      continue;  // a path two plans share is reported once
    }
    if (const auto refused = run.refused.find(path); refused != run.refused.end()) {
      failures.push_back({path, refused->second});
    } else if (run.answered.count(path) == 0) {
      failures.push_back({path, run.firstError.value_or(DeleteAnswers::kNoAnswer)});
    }
  }

  HistorySession session{
      HistorySession::newId(), HistoryDate::fromSecondsSince1970(self.clock_.secondsSince1970()), run.freed, false, {}};
  for (const UninstallPlan& plan : run.plans) {
    for (const FootprintEntry& entry : plan.entries) {
      if (run.removed.count(entry.path) == 0) continue;
      const auto owner = run.owners.find(entry.path);
      session.items.push_back(HistoryItem{state_rules::lastPathComponent(entry.path), entry.path,
                                          "Uninstalled " + (owner != run.owners.end() ? owner->second : "app"),
                                          entry.sizeBytes});
    }
  }
  if (!session.items.empty()) self.recordHistory(std::move(session));

  std::vector<InstalledApp> apps = self.installedApps_;
  for (const UninstallPlan& plan : run.plans) {
    if (run.removed.count(plan.app.path) == 0) continue;
    std::erase_if(apps, [&](const InstalledApp& app) { return app.path == plan.app.path; });
  }
  self.setInstalledApps(std::move(apps));

  if (!run.removed.empty()) {
    SystemSound::movedToTrash.play();
    emit self.removedFromDisk();
  }
  const std::string summary =
      run.plans.size() == 1 ? run.plans.front().app.name : std::to_string(run.plans.size()) + " apps";
  UninstallStep::Finished finished{summary, run.freed, run.failed, {}, {}, std::move(failures)};
  for (const UninstallPlan& plan : run.plans) {
    (applicationRemoved(plan, run.removed) ? finished.uninstalledNames : finished.keptNames).push_back(plan.app.name);
  }
  self.setUninstallStep(UninstallStep::of(std::move(finished)));
}

}  // namespace velloran
