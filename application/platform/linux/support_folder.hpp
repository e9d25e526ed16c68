#pragma once
// Where the user's Application Support folder is. On macOS it is "~/Library/Application
// Support"; the Linux stand-in uses the same path below the home folder, because the agent
// reads its configuration files from there on both systems.

#include <string>

namespace velloran::platform {

// The user's home folder: HOME when it is set and not empty, else the password database's
// entry for this user, else "/".
std::string homeFolder();

// The user's Application Support folder ("<home>/Library/Application Support").
std::string applicationSupportFolder();

}  // namespace velloran::platform
