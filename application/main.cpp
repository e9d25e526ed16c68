#include <QApplication>

// The application has no window yet: it sets itself up and exits.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velloran"));
  return 0;
}
