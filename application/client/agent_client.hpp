#pragma once
// The application's only way to reach the agent: it finds the executable, starts one child
// per request and returns the child's events as a stream. Nothing stays running between
// requests and the client keeps no state. Every operation returns at once and may be called
// from the main thread; the stream starts its child before it is returned.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_stream.hpp"

namespace velloran::AgentClient {

// Scheduling class of the child: the scan runs below the default.
enum class Qos { standard, utility };

// Delete instead of moving to the Trash.
enum class Permanent { no, yes };
// The paths belong to an application being uninstalled (the agent checks them accordingly).
enum class Uninstall { no, yes };

using Environment = std::map<std::string, std::string>;

inline constexpr const char* kMissingAgent = "The cleaning engine is missing from the app bundle.";
inline constexpr const char* kCannotStart = "Couldn't start the cleaning engine: ";
// What "delete" and "remove-inventory" say in demonstration mode (VELLORAN_MOCK), where no
// removal ever reaches the agent.
inline constexpr const char* kDemonstrationRemovesNothing = "Demonstration mode removes nothing from this Mac.";

// The agent executable, looked up afresh: VELLORAN_AGENT when it names an executable file
// (relative to the current folder), else "velloran-agent" beside the application's own
// executable, else "target/release/velloran-agent" below the executable's folder or one of
// its five nearest ancestors, nearest first. Every candidate must be an executable regular
// file; others are skipped.
std::optional<std::string> agentURL();

// The same lookup with its two inputs given: the value of VELLORAN_AGENT (none when unset)
// and the folder that holds the application's executable.
std::optional<std::string> locateAgent(const std::optional<std::string>& agentVariable,
                                       const std::string& executableFolder);

// Starts `command` with `args`. `input`, when given, is written to the child's standard input
// by a background writer, which then closes it; without it the child reads the null device.
// `env` is laid over the application's environment (empty: inherited unchanged).
std::unique_ptr<AgentStream> run(const std::string& command, const std::vector<std::string>& args = {},
                                 std::optional<std::string> input = std::nullopt, const Environment& env = {},
                                 Qos qos = Qos::standard);

// "browse" of one folder.
std::unique_ptr<AgentStream> browse(const std::string& path);

// "delete" with its request {"paths", "permanent", "uninstall"}. Cancelling or dropping the
// stream stops the events but never the removal. In demonstration mode no agent starts.
std::unique_ptr<AgentStream> deletePaths(const std::vector<std::string>& paths, Permanent permanent,
                                         Uninstall uninstall);

// "remove-inventory" with its request {"kind", "id"}; left to finish like "delete".
std::unique_ptr<AgentStream> removeInventory(const std::string& kind, const std::string& id);

}  // namespace velloran::AgentClient
