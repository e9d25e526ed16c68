#pragma once
// A place for a test to run the real Velloran program as a child: a temporary folder holding
// the system locations, an empty folder of fake tools (first on PATH, so that no tool of the
// machine's is reached unnoticed) and a private runtime folder; and the environment that puts
// the program there, with a home folder of the test's and the fake agent.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace velloran_test {

class ProgramSandbox {
 public:
  ProgramSandbox() {
    for (const char* folder : {"system", "fake-tools", "runtime"}) QDir(root_.path()).mkpath(folder);
    QFile::setPermissions(root_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  bool isValid() const { return root_.isValid(); }
  QString filePath(const QString& name) const { return root_.filePath(name); }

  // The machine's environment without any VELLORAN_, XDG_, LC_ or QT_ setting, with `home` as
  // the home folder and the fake agent (`fakeAgent`) playing the scripts in `scriptsDir`. The
  // caller adds the display platform and its own switches.
  QProcessEnvironment environment(const QString& home, const QString& fakeAgent, const QString& scriptsDir) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys()) {
      if (name.startsWith(QLatin1String("VELLORAN_")) || name.startsWith(QLatin1String("XDG_")) ||
          name.startsWith(QLatin1String("LC_")) || name.startsWith(QLatin1String("QT_"))) {
        env.remove(name);
      }
    }
    env.insert("LANG", "C.UTF-8");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", root_.filePath("runtime"));
    env.insert("VELLORAN_SYSTEM_ROOT", root_.filePath("system"));
    // Nothing but the agent is started by the application; the empty tool folder first on the
    // path keeps any later tool from reaching the machine's own unnoticed.
    env.insert("PATH", root_.filePath("fake-tools") + ":" + env.value("PATH"));
    env.insert("VELLORAN_AGENT", fakeAgent);
    env.insert("VELLORAN_FAKE_AGENT_DIR", scriptsDir);
    return env;
  }

 private:
  QTemporaryDir root_;
};

// The program at `program` as a child, to be started with `env` in `home` with an empty standard
// input; killed and waited for when the test leaves while it still runs.
class ProgramRun {
 public:
  ProgramRun(const QString& program, const QProcessEnvironment& env, const QString& home) {
    process.setProgram(program);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    process.setStandardInputFile(QProcess::nullDevice());
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  ~ProgramRun() {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished();
  }

  QProcess process;
};

}  // namespace velloran_test
