#pragma once
// The file manager's Reveal: shows one item in a file manager window ("Reveal in Finder").

#include <string>

namespace velloran::platform {

// Asks the file manager to show the item at `path`; returns at once and reports nothing.
void revealInFileManager(const std::string& path);

}  // namespace velloran::platform
