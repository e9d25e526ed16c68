// The sheets' and pages' tests, one Qt Test class each, in one program on the offscreen
// platform. Under a display (xvfb-run) the program only takes the real-window pictures:
// those of the sheets and the space map, or with VELLORAN_VIEWS_TEST=development those of
// the development page.

#include <QApplication>

int runReviewSheetTest(int argc, char** argv);
int runOverviewTest(int argc, char** argv);
int runAgreementViewTest(int argc, char** argv);
int runOnboardingViewTest(int argc, char** argv);
int runSpaceMapLayoutTest(int argc, char** argv);
int runDiskBreakdownTest(int argc, char** argv);
int runSpaceMapPageTest(int argc, char** argv);
int runSheetWindowShots(int argc, char** argv);
int runSpaceMapWindowShots(int argc, char** argv);
int runExploreTest(int argc, char** argv);
int runCategoryDetailTest(int argc, char** argv);
int runDevelopmentRecordsTest(int argc, char** argv);
int runDevelopmentFrameTest(int argc, char** argv);
int runDevelopmentSectionsTest(int argc, char** argv);
int runDevelopmentPageShots(int argc, char** argv);
int runHistoryViewTest(int argc, char** argv);
int runUninstallTest(int argc, char** argv);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (qgetenv("VELLORAN_VIEWS_TEST") == "development") return runDevelopmentPageShots(argc, argv) == 0 ? 0 : 1;
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    int failures = runSheetWindowShots(argc, argv);
    failures += runSpaceMapWindowShots(argc, argv);
    char shots[] = "screenshotsUnderXvfb";  // the explorer's pictures only
    char* exploreArgs[] = {argv[0], shots, nullptr};
    failures += runExploreTest(2, exploreArgs);
    return failures == 0 ? 0 : 1;
  }
  int failures = 0;
  failures += runReviewSheetTest(argc, argv);
  failures += runOverviewTest(argc, argv);
  failures += runAgreementViewTest(argc, argv);
  failures += runOnboardingViewTest(argc, argv);
  failures += runSpaceMapLayoutTest(argc, argv);
  failures += runDiskBreakdownTest(argc, argv);
  failures += runSpaceMapPageTest(argc, argv);
  failures += runExploreTest(argc, argv);
  failures += runCategoryDetailTest(argc, argv);
  failures += runDevelopmentRecordsTest(argc, argv);
  failures += runDevelopmentFrameTest(argc, argv);
  failures += runDevelopmentSectionsTest(argc, argv);
  failures += runDevelopmentPageShots(argc, argv);
  failures += runHistoryViewTest(argc, argv);
  failures += runUninstallTest(argc, argv);  // last: it sets the style and stops the sheet's motion
  return failures == 0 ? 0 : 1;
}
