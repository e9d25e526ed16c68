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
#include "demonstration.hpp"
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
  uint64_t freed = 0;
  int64_t failed = 0;
  bool agentTotals = false;  // "delete_finished" gave freed and failed
  std::set<std::string> removed;
  std::set<std::string> answered;                             // paths a "delete_result" spoke of
  std::map<std::string, std::optional<std::string>> refused;  // path → the agent's reason
  std::optional<std::string> firstError;                      // of an "error" event, or the client's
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
  const auto total = static_cast<int64_t>(run->paths.size());
  setUninstallStep(UninstallStep::of(UninstallStep::Working{0, total}));
  if (demonstrationMode()) {
    // The plans describe real applications: nothing is sent to the agent, and the outcome is
    // the one a removal of every planned path would have, kept in memory only.
    flows_.start([this, run](FlowTask&) {
      std::set<std::string> answered;
      for (const UninstallPlan& plan : run->plans) {
        for (const FootprintEntry& entry : plan.entries) {
          if (!answered.insert(entry.path).second) continue;
          run->freed += entry.sizeBytes;
          run->removed.insert(entry.path);
        }
      }
      run->answered = std::move(answered);
      run->done = static_cast<int64_t>(run->paths.size());
      Flows::finishUninstall(*this, *run);
    });
    return;
  }

  flows_.start([this, run, total](FlowTask& task) {
    task.follow(
        AgentClient::deletePaths(run->paths, AgentClient::Permanent::no, AgentClient::Uninstall::yes),
        [this, run, total](FlowTask&, const AgentEvent& event) {
          if (const auto* result = event.get<AgentEvent::DeleteResult>()) {
            run->answered.insert(result->path);
            if (result->ok) {
              run->freed += result->sizeFreed;
              run->removed.insert(result->path);
            } else {
              ++run->failed;
              run->refused.try_emplace(result->path, result->error);
            }
            ++run->done;
            setUninstallStep(UninstallStep::of(UninstallStep::Working{run->done, total}));
          } else if (const auto* finished = event.get<AgentEvent::DeleteFinished>()) {
            run->freed = finished->freedBytes;
            run->failed = finished->failCount;
            run->agentTotals = true;
          } else if (const auto* error = event.get<AgentEvent::Error>(); error && !run->firstError) {
            run->firstError = error->message;
          }
        },
        [this, run](FlowTask&) { Flows::finishUninstall(*this, *run); });
  });
}

void AppState::Flows::finishUninstall(AppState& self, const UninstallRun& run) {
  // Every path the agent did not say it removed is still where it was: refused with the
  // agent's reason, or never answered (the agent stopped or could not start), with the first
  // error text there was.
  std::vector<UninstallFailure> failures;
  int64_t unanswered = 0;
  for (const std::string& path : run.paths) {
    if (run.removed.count(path) != 0) continue;
    if (std::any_of(failures.begin(), failures.end(), [&](const UninstallFailure& f) { return f.path == path; })) {
      continue;  // a path two plans share is reported once
    }
    if (const auto refused = run.refused.find(path); refused != run.refused.end()) {
      failures.push_back({path, refused->second});
    } else if (run.answered.count(path) == 0) {
      ++unanswered;
      failures.push_back({path, run.firstError.value_or(DeleteAnswers::kNoAnswer)});
    }
  }
  // The agent's own totals stand; without them, a path it never answered for was not removed.
  const int64_t failed = run.agentTotals ? run.failed : run.failed + unanswered;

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

  if (!run.removed.empty()) SystemSound::movedToTrash.play();
  const std::string summary =
      run.plans.size() == 1 ? run.plans.front().app.name : std::to_string(run.plans.size()) + " apps";
  UninstallStep::Finished finished{summary, run.freed, failed, {}, {}, std::move(failures)};
  for (const UninstallPlan& plan : run.plans) {
    (applicationRemoved(plan, run.removed) ? finished.uninstalledNames : finished.keptNames).push_back(plan.app.name);
  }
  self.setUninstallStep(UninstallStep::of(std::move(finished)));
}

}  // namespace velloran
