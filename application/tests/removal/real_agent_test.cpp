// The state's clean, emptying of the Trash and uninstall with the real agent on a fake home and
// a fake system.

#include <sys/stat.h>

#include <QScopeGuard>
#include <algorithm>
#include <map>
#include <utility>

#include "agent_sandbox.hpp"
#include "delete_answers.hpp"
#include "other_user.hpp"
#include "removal_fixture.hpp"

namespace {

// The allocated bytes that removing everything below `top` gives back to the volume: each file
// once however many of its links lie there, and only a file whose every link lies there (one
// still linked from elsewhere keeps its blocks). Worked out here, never by running du.
uint64_t bytesThatGo(const fs::path& top) {
  struct File {
    nlink_t links = 0;   // all of them
    nlink_t inside = 0;  // those below `top`
    uint64_t bytes = 0;
  };
  std::map<std::pair<dev_t, ino_t>, File> files;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    File& file = files[{st.st_dev, st.st_ino}];
    file.links = st.st_nlink;
    file.bytes = static_cast<uint64_t>(st.st_blocks) * 512;
    ++file.inside;
  }
  uint64_t total = 0;
  for (const auto& [id, file] : files)
    if (file.inside == file.links) total += file.bytes;
  return total;
}

}  // namespace

class RealAgentTest : public RemovalFixture {
  Q_OBJECT

 private slots:
  void cleanAndEmptyTheTrashWithTheRealAgent() {
    velloran_test::AgentSandbox sandbox;
    const fs::path home = sandbox.home();
    const fs::path cache = home / "Library" / "Caches" / "com.example.demo";
    const fs::path download = home / "Downloads" / "installer.dmg";
    for (const fs::path& file : {cache / "blob", download}) velloran_test::AgentSandbox::writeBlocks(file, 8);
    if (::geteuid() == 0) {
      // What the superuser owns needs elevation; the user owns these.
      for (const fs::path& p : {home, home / "Library", home / "Library" / "Caches", cache, cache / "blob",
                                download.parent_path(), download}) {
        QVERIFY(::chown(p.c_str(), 65534, 65534) == 0);
      }
    }
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);

    makeState();
    AppStateProbe::setCategories(*state_,
                                 {category("user_cache", "User Caches", {item(cache.string(), 512 * 1024, true)}),
                                  category("installer", "Installers", {item(download.string(), 512 * 1024, false)})});
    AppStateProbe::setSelection(*state_, {cache.string(), download.string()});
    state_->beginReview();
    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    const auto* cleaned = state_->cleanPhase()->get<CleanPhase::Finished>();
    QVERIFY2(cleaned->failed == 0, cleaned->failReason ? cleaned->failReason->c_str() : "");
    QVERIFY(cleaned->freed > 0 && cleaned->trashedBytes > 0);
    QVERIFY(!fs::exists(cache) && !fs::exists(download));
    QVERIFY(state_->categories().empty() && state_->selection().empty());
    QCOMPARE(state_->history().size(), size_t{2});
    QVERIFY(state_->disk().has_value());
    QVERIFY(state_->trash() && state_->trash()->readable);
    QCOMPARE(state_->trash()->paths.size(), size_t{1});
    QVERIFY(fs::exists(state_->trash()->paths[0]));
    QCOMPARE(played(), std::vector<std::string>{kMoveToTrash});

    state_->emptyTrash();
    WAIT_FOR(cleanFinished() && state_->trash()->paths.empty());
    const auto* emptied = state_->cleanPhase()->get<CleanPhase::Finished>();
    QVERIFY2(emptied->failed == 0, emptied->failReason ? emptied->failReason->c_str() : "");
    QCOMPARE(emptied->trashedBytes, uint64_t{0});
    QVERIFY(fs::is_empty(home / ".Trash"));
    QCOMPARE(state_->history().size(), size_t{2});
  }

  // Emptying a Trash that holds two links of one file (each an item of the Trash), a folder
  // with a link to a file the user keeps elsewhere, and a plain file: "Freed" is what the
  // volume gains, the shared file counted once and the kept one not at all, and the history
  // records nothing with another figure.
  void emptyingTheTrashFreesWhatTheVolumeGains() {
    velloran_test::AgentSandbox sandbox;
    const fs::path home = sandbox.home();
    const fs::path trash = home / ".Trash";
    const fs::path report = trash / "report.bin";
    const fs::path reportCopy = trash / "report copy.bin";
    const fs::path kept = home / "Documents" / "keep.bin";
    const fs::path keptLink = trash / "old" / "keep-link";
    const fs::path plain = trash / "old" / "notes.bin";
    velloran_test::AgentSandbox::writeBlocks(report, 16);  // 1 MiB
    fs::create_hard_link(report, reportCopy);
    velloran_test::AgentSandbox::writeBlocks(kept, 8);
    velloran_test::AgentSandbox::writeBlocks(plain, 4);
    fs::create_hard_link(kept, keptLink);
    giveToUser(home);
    const uint64_t gained = bytesThatGo(trash);
    QVERIFY(gained >= (16 + 4) * 64 * 1024);  // real blocks, not a sparse file
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);

    makeState();
    AppStateProbe::readTrash(*state_);
    WAIT_FOR(state_->trash() && state_->trash()->paths.size() == 3);
    QVERIFY(state_->trash()->readable);
    state_->emptyTrash();
    WAIT_FOR(cleanFinished() && state_->trash()->paths.empty());
    const auto* emptied = state_->cleanPhase()->get<CleanPhase::Finished>();
    QVERIFY2(emptied->failed == 0, emptied->failReason ? emptied->failReason->c_str() : "");
    QVERIFY(fs::is_empty(trash));
    QVERIFY(fs::exists(kept));
    QCOMPARE(emptied->freed, gained);
    QCOMPARE(emptied->trashedBytes, uint64_t{0});
    QVERIFY(state_->history().empty());
    QCOMPARE(played(), std::vector<std::string>{kEmptyTrash});
  }

  // A clean of caches that share a file, one of them holding a link to a file the user keeps
  // elsewhere: what the outcome says was freed, and what the history records, is what the volume
  // gains.
  void aCleanFreesAndRecordsWhatTheVolumeGains() {
    velloran_test::AgentSandbox sandbox;
    const fs::path home = sandbox.home();
    const fs::path caches = home / "Library" / "Caches";
    const fs::path a = caches / "com.example.a", b = caches / "com.example.b", c = caches / "com.example.c";
    const fs::path kept = home / "Documents" / "keep.bin";
    velloran_test::AgentSandbox::writeBlocks(a / "model.bin", 16);  // 1 MiB
    fs::create_directories(b);
    fs::create_hard_link(a / "model.bin", b / "model.bin");
    velloran_test::AgentSandbox::writeBlocks(b / "own.bin", 4);
    velloran_test::AgentSandbox::writeBlocks(kept, 8);
    fs::create_directories(c);
    fs::create_hard_link(kept, c / "keep-link");
    velloran_test::AgentSandbox::writeBlocks(c / "own.bin", 2);
    giveToUser(home);
    const uint64_t gained = bytesThatGo(caches);
    QVERIFY(gained >= (16 + 4 + 2) * 64 * 1024);  // real blocks, the kept file not among them
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);

    makeState();
    std::vector<Item> items;
    for (const fs::path& p : {a, b, c}) items.push_back(item(p.string(), 1024 * 1024, true));
    AppStateProbe::setCategories(*state_, {category("user_cache", "User Caches", items)});
    AppStateProbe::setSelection(*state_, {a.string(), b.string(), c.string()});
    state_->beginReview();
    state_->confirmClean();
    WAIT_FOR(cleanFinished());
    const auto* cleaned = state_->cleanPhase()->get<CleanPhase::Finished>();
    QVERIFY2(cleaned->failed == 0, cleaned->failReason ? cleaned->failReason->c_str() : "");
    QVERIFY(!fs::exists(a) && !fs::exists(b) && !fs::exists(c) && fs::exists(kept));
    QCOMPARE(cleaned->freed, gained);
    QCOMPARE(cleaned->trashedBytes, uint64_t{0});
    QCOMPARE(state_->history().size(), size_t{1});
    QCOMPARE(state_->history().front().freedBytes, gained);
  }

  // The whole uninstall through the real agent, on a fake system that holds one bundle and
  // what it left in the home folder.
  void uninstallWithTheRealAgent() {
    velloran_test::AgentSandbox sandbox;
    const fs::path bundle = sandbox.root() / "system" / "Applications" / "Foo.app";
    writeBundle(bundle, "com.example.foo", "Foo");
    const fs::path support = sandbox.home() / "Library" / "Application Support" / "com.example.foo";
    fs::create_directories(support);
    std::ofstream(support / "settings.json") << "{}\n";
    giveToUser(sandbox.home());
    giveToUser(bundle);
    const velloran_test::SandboxEnvironment sandboxed(sandbox, VELLORAN_AGENT_PATH);
    makeState();
    state_->loadAppsIfNeeded();
    WAIT_FOR(state_->installedApps().size() == 1);
    QCOMPARE(state_->installedApps().front().name, std::string("Foo"));
    QCOMPARE(state_->installedApps().front().path, bundle.string());

    state_->requestUninstall({state_->installedApps().front()});
    WAIT_FOR(state_->uninstallStep() && !state_->uninstallStep()->is<UninstallStep::Loading>());
    QVERIFY2(state_->uninstallStep()->is<UninstallStep::Review>(), qPrintable(stepText(state_->uninstallStep())));
    const auto& plans = state_->uninstallStep()->get<UninstallStep::Review>()->plans;
    QCOMPARE(plans.size(), size_t{1});
    QVERIFY(std::any_of(plans[0].entries.begin(), plans[0].entries.end(),
                        [&](const FootprintEntry& e) { return e.path == bundle.string(); }));
    state_->confirmUninstall();
    WAIT_FOR(uninstallFinished());
    const auto* finished = state_->uninstallStep()->get<UninstallStep::Finished>();
    QVERIFY2(finished->failed == 0, qPrintable(stepText(state_->uninstallStep())));
    QCOMPARE(finished->uninstalledNames, std::vector<std::string>{"Foo"});
    QVERIFY(finished->freed > 0);
    QVERIFY(!fs::exists(bundle));
    QVERIFY(!fs::is_empty(sandbox.home() / ".Trash"));
    QVERIFY(state_->installedApps().empty());
    QCOMPARE(state_->history().size(), size_t{1});
    QCOMPARE(played(), std::vector<std::string>{kMoveToTrash});
  }

  // A bundle the user may not move (it lies where only an administrator writes) stays
  // installed with its data, which is never sent, and the outcome says so with the agent's
  // reason, never "uninstalled".
  void anUninstallThatLeavesTheBundleSaysSo() {
    velloran_test::AgentSandbox sandbox;
    const fs::path applications = sandbox.root() / "system" / "Applications";
    const fs::path bundle = applications / "Foo.app";
    writeBundle(bundle, "com.example.foo", "Foo");
    const fs::path support = sandbox.home() / "Library" / "Application Support" / "Foo";
    fs::create_directories(support);
    std::ofstream(support / "settings.json") << "{}\n";
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(applications, readOnly);
    const auto writable =
        qScopeGuard([&] { fs::permissions(applications, fs::perms::owner_write, fs::perm_options::add); });
    std::string agent = VELLORAN_AGENT_PATH;
    if (velloran_test::other_user::neededHere()) {
      // The superuser writes anywhere: the agent runs as the unprivileged user, from a copy in
      // the sandbox that user can reach wherever the build tree lies.
      fs::permissions(sandbox.root(), readOnly | fs::perms::owner_write);
      giveToUser(sandbox.home());
      const fs::path copy = velloran_test::other_user::copyProgram(VELLORAN_AGENT_PATH, sandbox.root() / "program");
      // The temporary folder itself may lie where that user cannot go.
      for (const auto& [place, mode] : {std::pair{copy, X_OK}, std::pair{sandbox.home(), W_OK | X_OK}}) {
        if (const auto refusal = velloran_test::other_user::refusal(place, mode)) QSKIP(refusal->c_str());
      }
      const fs::path wrapper = sandbox.root() / "agent-as-user";
      const uid_t user = velloran_test::other_user::kId;
      std::ofstream(wrapper) << "#!/bin/sh\nexec setpriv --reuid=" << user << " --regid=" << user << " --clear-groups '"
                             << copy.string() << "' \"$@\"\n";
      fs::permissions(wrapper, readOnly | fs::perms::owner_write);
      agent = wrapper.string();
    }
    const velloran_test::SandboxEnvironment sandboxed(sandbox, agent);
    makeState();
    state_->loadAppsIfNeeded();
    WAIT_FOR(state_->installedApps().size() == 1);
    state_->requestUninstall({state_->installedApps().front()});
    WAIT_FOR(state_->uninstallStep() && !state_->uninstallStep()->is<UninstallStep::Loading>());
    QVERIFY2(state_->uninstallStep()->is<UninstallStep::Review>(), qPrintable(stepText(state_->uninstallStep())));
    const auto& planned = state_->uninstallStep()->get<UninstallStep::Review>()->plans.front().entries;
    QVERIFY2(std::any_of(planned.begin(), planned.end(),
                         [&](const FootprintEntry& e) { return e.path == support.string(); }),
             "the plan does not list the application's support folder");
    state_->confirmUninstall();
    WAIT_FOR(uninstallFinished());
    const auto* finished = state_->uninstallStep()->get<UninstallStep::Finished>();
    QCOMPARE(finished->keptNames, std::vector<std::string>{"Foo"});
    QVERIFY(finished->uninstalledNames.empty());
    QCOMPARE(finished->failed, int64_t{1});  // the bundle; its data was never sent
    QCOMPARE(finished->freed, uint64_t{0});
    // The agent's own reason, not the words for a run that never answered.
    QVERIFY2(std::any_of(finished->failures.begin(), finished->failures.end(),
                         [&](const UninstallFailure& f) {
                           return f.path == bundle.string() && f.reason && !f.reason->empty() &&
                                  *f.reason != DeleteAnswers::kNoAnswer;
                         }),
             qPrintable(stepText(state_->uninstallStep())));
    QVERIFY(fs::exists(bundle / "Contents" / "Info.plist"));
    QVERIFY(fs::exists(support / "settings.json"));
    QVERIFY(!fs::exists(sandbox.home() / ".Trash") || fs::is_empty(sandbox.home() / ".Trash"));
    QCOMPARE(state_->installedApps().size(), size_t{1});
    QVERIFY(state_->history().empty());
    QVERIFY(played().empty());
  }
};

int runRealAgentTest(int argc, char** argv) {
  RealAgentTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "real_agent_test.moc"
