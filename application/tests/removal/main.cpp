// The state's removals without any window: review and clean (directly and to the Trash),
// the history they record, the Trash and its emptying, "Never Clean This", and the uninstall
// flow, against the fake agent (and the real one on a fake home); one Qt Test class each, in
// one program.

#include <QGuiApplication>

int runCleanTest(int argc, char** argv);
int runTrashTest(int argc, char** argv);
int runNeverCleanTest(int argc, char** argv);
int runUninstallFlowTest(int argc, char** argv);
int runDemonstrationTest(int argc, char** argv);
int runRealAgentTest(int argc, char** argv);

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  int failures = 0;
  failures += runCleanTest(argc, argv);
  failures += runTrashTest(argc, argv);
  failures += runNeverCleanTest(argc, argv);
  failures += runUninstallFlowTest(argc, argv);
  failures += runDemonstrationTest(argc, argv);
  failures += runRealAgentTest(argc, argv);
  return failures == 0 ? 0 : 1;
}
