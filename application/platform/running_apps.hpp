#pragma once
// Which applications are running, by bundle identifier, and word of every launch and quit.
// The state uses it to keep items held by a running application out of the selection.

#include <QObject>

#include <string>

namespace velloran::platform {

class RunningApps : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Whether at least one running application has this bundle identifier.
  virtual bool isRunning(const std::string& bundleId) const = 0;

  // Asks every running application with this bundle identifier to quit, the ordinary way (it
  // may refuse or ask to save first); never forces it. A quit shows up as terminated().
  virtual void requestQuit(const std::string& bundleId) = 0;

 signals:
  // Some application started or quit; which one does not matter to the state.
  void launched();
  void terminated();
};

}  // namespace velloran::platform
