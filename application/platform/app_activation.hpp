#pragma once
// Word that the application has become the active one (the user came back to it, for instance
// from the system's privacy settings).

#include <QObject>

namespace velloran::platform {

class AppActivation : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void becameActive();
};

// The application's own activation as the GUI application reports it. Without a GUI
// application object (a command-line test) it never reports anything.
class GuiAppActivation final : public AppActivation {
  Q_OBJECT

 public:
  explicit GuiAppActivation(QObject* parent = nullptr);
};

}  // namespace velloran::platform
