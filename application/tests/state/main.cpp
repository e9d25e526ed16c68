// The application's state objects without any window, one Qt Test class each, in one program.

#include <QGuiApplication>

int runAppStateStartUpTest(int argc, char** argv);
int runAppStateObservationTest(int argc, char** argv);
int runAppStateScanFlowTest(int argc, char** argv);
int runAppStateDemonstrationTest(int argc, char** argv);
int runAppStateSelectionTest(int argc, char** argv);
int runAppStateAccessRecheckTest(int argc, char** argv);
int runAppStateScheduledScanTest(int argc, char** argv);
int runAppStateRealAgentTest(int argc, char** argv);
int runExplorerStateTest(int argc, char** argv);
int runInventoryStateTest(int argc, char** argv);
int runSpaceMapStateTest(int argc, char** argv);

int main(int argc, char** argv) {
  // One QGuiApplication serves every test class below, since Qt allows only one application object
  // per process, and tests such as the diagnostics copy need it for the clipboard.
  QGuiApplication app(argc, argv);
  int failures = 0;
  // Each runner's result is added to the sum, so failures in one class never stop the classes
  // after it from running.
  failures += runAppStateStartUpTest(argc, argv);
  failures += runAppStateObservationTest(argc, argv);
  failures += runAppStateScanFlowTest(argc, argv);
  failures += runAppStateDemonstrationTest(argc, argv);
  failures += runAppStateSelectionTest(argc, argv);
  failures += runAppStateAccessRecheckTest(argc, argv);
  failures += runAppStateScheduledScanTest(argc, argv);
  failures += runAppStateRealAgentTest(argc, argv);
  failures += runExplorerStateTest(argc, argv);
  failures += runInventoryStateTest(argc, argv);
  failures += runSpaceMapStateTest(argc, argv);
  // The sum is reduced to 0 or 1 because an exit status keeps only its low 8 bits, so a total of
  // 256 failures would otherwise exit as success.
  return failures == 0 ? 0 : 1;
}
