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

// The user's Trash folder ("<home>/.Trash"): the folder the agent moves what goes to the Trash
// into, and lists as the Trash, on this system as on a Mac.
std::string trashFolder();

}  // namespace velloran::platform
