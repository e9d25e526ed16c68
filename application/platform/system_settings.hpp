#pragma once
// The system's privacy settings, where the user grants Full Disk Access. The overview's
// banner, onboarding and the settings window all open the same page.

namespace velloran::platform {

// Asks the workspace to show the Full Disk Access page of the privacy settings; returns at
// once and reports nothing (the access re-check notices a grant when the user comes back).
void openFullDiskAccessSettings();

}  // namespace velloran::platform
