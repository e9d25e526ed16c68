// The sheets' tests, one Qt Test class per sheet, in one program on the offscreen platform.

#include <QApplication>

int runReviewSheetTest(int argc, char** argv);
int runOverviewTest(int argc, char** argv);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failures = 0;
  failures += runReviewSheetTest(argc, argv);
  failures += runOverviewTest(argc, argv);
  return failures == 0 ? 0 : 1;
}
