#pragma once
// A test seam of the real program: with VELLORAN_TEST_PRESS naming a button (its object name),
// the button is pressed, as a click would press it, the first time a window that shows it
// appears, and "[test] pressed NAME" goes to standard error. Tests drive the program's own paths
// with it in a child process (its quit, say), where nothing else can reach its windows. Without
// the variable nothing is watched.

namespace velloran::TestPress {

// Starts watching the windows; call before the first window is shown.
void watch();

}  // namespace velloran::TestPress
