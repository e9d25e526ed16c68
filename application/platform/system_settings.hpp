#pragma once
// The system's privacy settings, where the user grants Full Disk Access. The overview's
// banner, onboarding and the settings window all open the same page.

namespace velloran::platform {

// Asks the workspace to show the Full Disk Access page of the privacy settings; returns at
// once and reports nothing (the access re-check notices a grant when the user comes back).
void openFullDiskAccessSettings();

// Whether this system has such a page. Where it has none, the buttons that would open it are
// shown disabled with kNoFullDiskAccessSettings beside them, so no click goes unanswered.
bool hasFullDiskAccessSettings();
inline constexpr const char* kNoFullDiskAccessSettings = "This system has no Full Disk Access setting to open.";

}  // namespace velloran::platform
