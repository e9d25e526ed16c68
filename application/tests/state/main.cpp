// The application's state objects without any window, one Qt Test class each, in one program.

#include <QGuiApplication>

int runAppStateTest(int argc, char** argv);
int runExplorerStateTest(int argc, char** argv);
int runInventoryStateTest(int argc, char** argv);
int runSpaceMapStateTest(int argc, char** argv);

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  int failures = 0;
  failures += runAppStateTest(argc, argv);
  failures += runExplorerStateTest(argc, argv);
  failures += runInventoryStateTest(argc, argv);
  failures += runSpaceMapStateTest(argc, argv);
  return failures == 0 ? 0 : 1;
}
