// "Copy Diagnostic Report": the agent's plain-text report onto the pasteboard, and a flag the
// development page shows for a moment.

#include <deque>
#include <memory>
#include <string>

#include "agent_client.hpp"
#include "app_state.hpp"
#include "flow_task.hpp"
#include "pasteboard.hpp"

namespace velloran {

// One copy's reports: each is copied, shown for a moment, and only then the next one.
struct AppState::DiagnosticsCopy {
  std::deque<std::string> waiting;
  bool showing = false;
};

// No guard: each call runs its own agent. Failures copy nothing and say nothing.
void AppState::copyDiagnostics() {
  auto copy = std::make_shared<DiagnosticsCopy>();
  flows_.start([this, copy](FlowTask& task) {
    task.follow(
        AgentClient::run("diagnostics"),
        [this, copy](FlowTask&, const AgentEvent& event) {
          const auto* diagnostics = event.get<AgentEvent::Diagnostics>();
          if (diagnostics == nullptr) return;
          copy->waiting.push_back(diagnostics->report);
          if (!copy->showing) showCopiedDiagnostics(copy);
        },
        [](FlowTask&) {});
  });
}

void AppState::showCopiedDiagnostics(std::shared_ptr<DiagnosticsCopy> copy) {
  if (copy->waiting.empty()) {
    copy->showing = false;
    return;
  }
  copy->showing = true;
  pasteboard_.setPlainText(copy->waiting.front());
  copy->waiting.pop_front();
  setDiagnosticsCopied(true);
  // Another copy may lower the flag before this one's time is up; each lowers it once.
  QTimer::singleShot(diagnosticsCopiedFor_, Qt::PreciseTimer, this, [this, copy] {
    setDiagnosticsCopied(false);
    showCopiedDiagnostics(copy);
  });
}

}  // namespace velloran
