#pragma once
// The fake agent's scenario folder for one test: the scripts it replays per command word, the
// files its steps wait for, and the records of its runs (see fake_agent/fake_agent.cpp).
// Creating one points VELLORAN_AGENT at the fake agent and VELLORAN_FAKE_AGENT_DIR here.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <algorithm>
#include <string>
#include <vector>

namespace velloran_test {

class FakeAgentScenario {
 public:
  explicit FakeAgentScenario(const char* fakeAgentPath) {
    qputenv("VELLORAN_FAKE_AGENT_DIR", dir_.path().toUtf8());
    qputenv("VELLORAN_AGENT", fakeAgentPath);
  }

  bool isValid() const { return dir_.isValid(); }
  QString filePath(const QString& name) const { return dir_.filePath(name); }

  // "line" steps for every event given.
  static std::vector<std::string> lines(const std::vector<std::string>& events) {
    std::vector<std::string> steps;
    for (const std::string& e : events) steps.push_back("line " + e);
    return steps;
  }

  // The steps the fake agent replays for `command`; read when a run starts.
  void script(const QString& command, const std::vector<std::string>& steps) const {
    writeFile(command + ".script", steps);
  }
  // The steps of the `run`-th run of `command` only (counted from 1), in place of script()'s.
  void scriptRun(const QString& command, int run, const std::vector<std::string>& steps) const {
    writeFile(command + ".script." + QString::number(run), steps);
  }

  // A file of the scenario, one line per element.
  void writeFile(const QString& name, const std::vector<std::string>& contents) const {
    QFile f(dir_.filePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(f.fileName()));
    for (const std::string& line : contents) f.write(QByteArray::fromStdString(line + "\n"));
  }

  // Lets a "wait-for NAME" step go on.
  void release(const QString& name) const { writeFile(name, {}); }

  // The runs of `command` so far, in no particular order.
  QList<QJsonObject> runsOf(const QString& command) const {
    QList<QJsonObject> out;
    for (const QFileInfo& info : QDir(dir_.filePath("runs")).entryInfoList({"*.json"}, QDir::Files)) {
      QFile f(info.filePath());
      if (!f.open(QIODevice::ReadOnly)) continue;
      const QJsonObject run = QJsonDocument::fromJson(f.readAll()).object();
      if (run["command"].toString() == command) out << run;
    }
    return out;
  }

  // Whether `count` runs of `command` have ended normally.
  bool completedRuns(const QString& command, int count) const {
    const QList<QJsonObject> runs = runsOf(command);
    return runs.size() == count &&
           std::all_of(runs.begin(), runs.end(), [](const QJsonObject& run) { return run["completed"].toBool(); });
  }

  // Whether the application terminated this run (the fake agent notes the signal it got).
  bool terminated(const QJsonObject& run) const {
    return QFile::exists(dir_.filePath("runs/" + QString::number(run["pid"].toInt()) + ".terminated"));
  }

  // The request a run read on its standard input, parsed (null until read).
  static QJsonObject requestOf(const QJsonObject& run) {
    return QJsonDocument::fromJson(run["stdin"].toString().toUtf8()).object();
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace velloran_test
