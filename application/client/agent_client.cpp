#include "agent_client.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include <filesystem>
#include <nlohmann/json.hpp>

namespace velloran::AgentClient {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAgentName = "velloran-agent";
constexpr int kFoldersSearched = 6;  // the executable's folder and its five nearest ancestors

// An existing regular file (after symbolic links) that this user may execute. A folder does
// not count, even though the execute test alone would accept one.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string absolute(const std::string& path) {
  std::error_code ec;
  const fs::path full = fs::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

// Removals are never cut short: their child gets its own process group and is left to
// finish when its stream is cancelled or dropped.
bool removesPaths(const std::string& command) { return command == "delete" || command == "remove-inventory"; }

// The request text, compact, keys in declaration order. A text that is not valid UTF-8
// cannot be written as JSON; rather than send an altered path, nothing is sent.
std::optional<std::string> encode(const nlohmann::ordered_json& request) {
  try {
    return request.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::unique_ptr<AgentStream> runWithRequest(const std::string& command, const nlohmann::ordered_json& request) {
  auto text = encode(request);
  if (!text) return AgentStream::failing(std::string(kCannotStart) + "the request holds text that is not valid UTF-8.");
  return run(command, {}, std::move(text));
}

}  // namespace

std::optional<std::string> locateAgent(const std::optional<std::string>& agentVariable,
                                       const std::string& executableFolder) {
  if (agentVariable && isExecutableFile(*agentVariable)) return absolute(*agentVariable);
  if (executableFolder.empty()) return std::nullopt;
  fs::path folder = fs::path(executableFolder).lexically_normal();
  if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path()) {
    folder = folder.parent_path();  // "…/bin/" names the same folder as "…/bin"
  }
  if (const std::string beside = (folder / kAgentName).string(); isExecutableFile(beside)) return beside;
  for (int i = 0; i < kFoldersSearched; ++i) {
    const std::string candidate = (folder / "target" / "release" / kAgentName).string();
    if (isExecutableFile(candidate)) return candidate;
    if (!folder.has_parent_path() || folder.parent_path() == folder) break;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

std::optional<std::string> agentURL() {
  std::optional<std::string> variable;
  if (qEnvironmentVariableIsSet("VELLORAN_AGENT")) variable = qgetenv("VELLORAN_AGENT").toStdString();
  std::string executableFolder;
  if (QCoreApplication::instance() != nullptr) {
    executableFolder = QCoreApplication::applicationDirPath().toStdString();
  }
  return locateAgent(variable, executableFolder);
}

std::unique_ptr<AgentStream> run(const std::string& command, const std::vector<std::string>& args,
                                 std::optional<std::string> input, const Environment& env, Qos qos) {
  // The state's flows show the sample data's outcomes without the agent; a removal asked for
  // all the same (the developer tools', whose inventory is real) fails with this reason, and
  // the user's disk stays as it is.
  if (removesPaths(command) && qEnvironmentVariableIsSet("VELLORAN_MOCK")) {
    return AgentStream::failing(kDemonstrationRemovesNothing);
  }
  const auto agent = agentURL();
  if (!agent) return AgentStream::failing(kMissingAgent);

  child_process::Spec spec;
  spec.program = *agent;
  spec.arguments.reserve(args.size() + 1);
  spec.arguments.push_back(command);
  spec.arguments.insert(spec.arguments.end(), args.begin(), args.end());
  spec.environment = child_process::environmentWith(env);
  spec.input = input ? child_process::Input::pipe : child_process::Input::none;
  spec.priority = qos == Qos::utility ? child_process::Priority::background : child_process::Priority::standard;
  const bool removal = removesPaths(command);
  spec.group = removal ? child_process::Group::own : child_process::Group::application;
  return AgentStream::start(spec, std::move(input),
                            removal ? AgentStream::OnCancel::letChildFinish : AgentStream::OnCancel::terminateChild,
                            kCannotStart);
}

std::unique_ptr<AgentStream> browse(const std::string& path) { return run("browse", {path}); }

std::unique_ptr<AgentStream> deletePaths(const std::vector<std::string>& paths, Permanent permanent,
                                         Uninstall uninstall) {
  nlohmann::ordered_json request;
  request["paths"] = paths;
  request["permanent"] = permanent == Permanent::yes;
  request["uninstall"] = uninstall == Uninstall::yes;
  return runWithRequest("delete", request);
}

std::unique_ptr<AgentStream> removeInventory(const std::string& kind, const std::string& id) {
  nlohmann::ordered_json request;
  request["kind"] = kind;
  request["id"] = id;
  return runWithRequest("remove-inventory", request);
}

}  // namespace velloran::AgentClient
