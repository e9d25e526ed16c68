/*
 * Lays, inside one FakeSystem, the smallest files, folders, environment and fake tools each
 * cleanup category must find, and returns what that category should report. Each layer function
 * writes under the fake home or system root and returns an Expected; most also build the JSON
 * records the items must carry through `record`. `fixtures()` pairs each category with its layer,
 * and `lay_all` runs them all in table order against the same FakeSystem, so fixtures that share a
 * folder are laid side by side. `app_remnant` installs the ten application bundles first, so the
 * scan has installed apps to compare the removed one against.
 */
#include "support/fake_home.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace velloran_test::fake_home {
namespace {

using namespace std::chrono_literals;

// 1,048,576 bytes, so `2 * kMiB` asks for 2,097,152 bytes.
constexpr uint64_t kMiB = 1024 * 1024;

// Wall-clock time `days` whole days back, as 24-hour steps: 10 gives a point 240 hours before now,
// the age `set_mtime` stamps on an entry.
std::chrono::system_clock::time_point days_ago(int days) {
  return std::chrono::system_clock::now() - std::chrono::hours(24) * days;
}

// Splices the identifier and name into the plist text as they are, with no escaping, so neither
// may hold XML's special characters.
std::string info_plist(const std::string& bundle_id, const std::string& name) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>" +
         bundle_id + "</string><key>CFBundleName</key><string>" + name + "</string></dict></plist>\n";
}

// The record fields an item must carry: its path, description, risk, owner, evidence and
// preselection, and the browser that holds it where there is one.
nlohmann::json record(const fs::path& path, Category category, const std::string& description,
                      std::optional<velloran_core::types::Owner> owner = std::nullopt,
                      std::optional<velloran_core::types::Owner> held_by = std::nullopt) {
  namespace types = velloran_core::types;
  // Absent owners become JSON null, and so does an owner's missing bundle identifier; the kind
  // goes in as its word.
  const auto owner_json = [](const std::optional<types::Owner>& o) {
    if (!o) return nlohmann::json(nullptr);
    return nlohmann::json{{"name", o->name},
                          {"bundle_id", o->bundle_id ? nlohmann::json(*o->bundle_id) : nlohmann::json(nullptr)},
                          {"kind", types::owner_kind_word(o->kind)}};
  };
  // The evidence texts come from the category and, where there is an owner, its name, the same way
  // the agent derives them, so the record matches without copying the sentences here.
  const auto evidence =
      types::SafetyEvidence::for_item(category, owner ? std::optional<std::string_view>(owner->name) : std::nullopt);
  // `preselected` is true only when the category is preselected and its risk word is "low"; any
  // other risk leaves the item unselected.
  nlohmann::json j{{"path", path.string()},
                   {"category", types::key(category)},
                   {"description", description},
                   {"risk", types::info(category).risk_word},
                   {"owner", owner_json(owner)},
                   {"evidence",
                    {{"safe_because", evidence.safe_because},
                     {"after_effect", evidence.after_effect},
                     {"regenerates", evidence.regenerates}}},
                   {"preselected", types::info(category).preselected && types::info(category).risk_word == "low"}};
  // `held_by` is added only when given, so records without a holding browser do not list that
  // field.
  if (held_by) j["held_by"] = owner_json(held_by);
  return j;
}

}  // namespace

// With the default count of 10 this writes Installed1.app to Installed10.app, each with identifier
// com.example.installedN; a count of 0 writes nothing.
void install_applications(FakeSystem& sys, int count) {
  for (int i = 1; i <= count; ++i) {
    const std::string name = "Installed" + std::to_string(i);
    write_file(sys.system_root() / "Applications" / (name + ".app") / "Contents" / "Info.plist",
               info_plist("com.example.installed" + std::to_string(i), name));
  }
}

Expected system_cache(FakeSystem& sys) {
  const fs::path folder = sys.system_root() / "Library/Caches/ExampleSharedCache";
  write_blocks(folder / "data.bin", 2 * kMiB);
  return {Category::SystemCache, {folder}, {record(folder, Category::SystemCache, "Cache: ExampleSharedCache")}};
}

Expected user_cache(FakeSystem& sys) {
  const fs::path folder = sys.home() / "Library/Caches/ExampleUserCache";
  write_blocks(folder / "data.bin", 2 * kMiB);
  // Beside Firefox's profile cache (browser data), Firefox's folder holds an ordinary cache.
  const fs::path beside = sys.home() / "Library/Caches/Firefox/other";
  write_blocks(beside / "data.bin", 3 * kMiB);
  return {
      Category::UserCache,
      {folder, beside},
      {record(folder, Category::UserCache, "Cache: ExampleUserCache"),
       record(beside, Category::UserCache, "Cache: other",
              velloran_core::types::Owner{"Firefox", "org.mozilla.firefox", velloran_core::types::OwnerKind::App})}};
}

Expected logs(FakeSystem& sys) {
  const fs::path folder = sys.home() / "Library/Logs/ExampleApp";
  write_blocks(folder / "run.log", 64 * 1024);
  // The agent's own log folder is a log folder like any other.
  const fs::path own = sys.home() / "Library/Logs/Velloran";
  return {Category::Logs,
          {folder, own},
          {record(folder, Category::Logs, "Log: ExampleApp"), record(own, Category::Logs, "Log: Velloran")}};
}

Expected temp_files(FakeSystem& sys) {
  const fs::path temp = sys.root() / "user-temp";
  fs::create_directories(temp);
  // Points the scan at this folder instead of the system's temporary folder.
  sys.env["VELLORAN_USER_TEMP_DIR"] = temp.string();
  // Without a list of open files nothing temporary is offered; this one names none of ours.
  sys.add_tool("lsof", "p1\nn/nowhere/else\n", 0);
  const fs::path entry = temp / "render-output";
  write_blocks(entry / "frame.bin", 2 * kMiB);
  // The file's time is set first and the folder's last, because writing the file changes the
  // folder's time; reversed, the folder would look new.
  set_mtime(entry / "frame.bin", days_ago(10));
  set_mtime(entry, days_ago(10));
  // The expected path is the resolved one, so a temp root reached through a link still matches the
  // path the scan reports.
  const fs::path reported = fs::canonical(temp) / "render-output";
  nlohmann::json expected = record(reported, Category::TempFiles, "Temporary item \u2014 render-output");
  // Replaces the category's generic evidence with the age-specific texts; the "10 days" matches
  // `days_ago(10)` above.
  expected["evidence"] = {{"safe_because", "Temporary data unchanged for 10 days and open in no app"},
                          {"after_effect", "Nothing \u2014 macOS would delete it at the next restart"},
                          {"regenerates", true}};
  return {Category::TempFiles, {reported}, {expected}};
}

Expected browser_data(FakeSystem& sys) {
  using velloran_core::types::Owner;
  using velloran_core::types::OwnerKind;
  const fs::path chrome = sys.home() / "Library/Application Support/Google/Chrome/Default/Cache";
  write_blocks(chrome / "data_1", 2 * kMiB);
  // Safari keeps its cache among the user caches; it is browser data all the same, offered once.
  const fs::path safari = sys.home() / "Library/Caches/com.apple.Safari";
  write_blocks(safari / "Cache.db", 3 * kMiB);
  const fs::path firefox = sys.home() / "Library/Caches/Firefox/Profiles";
  write_blocks(firefox / "abc.default/cache2/entries.bin", 2 * kMiB);
  const Owner chrome_app{"Google Chrome", "com.google.Chrome", OwnerKind::App};
  const Owner firefox_app{"Firefox", "org.mozilla.firefox", OwnerKind::App};
  return {Category::BrowserData,
          {chrome, safari, firefox},
          {record(chrome, Category::BrowserData, "Cache \u2014 Google Chrome", chrome_app, chrome_app),
           record(safari, Category::BrowserData, "com.apple.Safari \u2014 Safari",
                  Owner{"Safari", "com.apple.Safari", OwnerKind::System},
                  Owner{"Safari", "com.apple.Safari", OwnerKind::App}),
           record(firefox, Category::BrowserData, "Profiles \u2014 Firefox", firefox_app, firefox_app)}};
}

Expected dev_tools(FakeSystem& sys) {
  const fs::path npx = sys.home() / ".npm/_npx/0a1b2c3d4e5f";
  // The package.json names the package the npx folder holds; the WorkspacePath written below names
  // a project file that is never created.
  write_file(npx / "package.json", R"({"dependencies":{"cowsay":"^1.6.0"}})");
  write_blocks(npx / "node_modules/cowsay/index.js", 2 * kMiB);
  const fs::path derived = sys.home() / "Library/Developer/Xcode/DerivedData/Demo-abcdefghijkl";
  write_file(derived / "info.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
             "<key>WorkspacePath</key><string>" +
                 (sys.home() / "Code/Demo/Demo.xcodeproj").string() + "</string></dict></plist>\n");
  write_blocks(derived / "Build/Intermediates.noindex/objects.bin", 2 * kMiB);
  const fs::path maven = sys.home() / ".m2/repository";
  write_blocks(maven / "org/example/lib.jar", 3 * kMiB);
  const fs::path vsix = sys.home() / "Library/Application Support/Code/CachedExtensionVSIXs";
  write_blocks(vsix / "publisher.tool-1.2.3", 2 * kMiB);

  using velloran_core::types::Owner;
  using velloran_core::types::OwnerKind;
  const auto tool = [](const char* name) { return Owner{name, std::nullopt, OwnerKind::DeveloperTool}; };
  // The paths follow the category's streaming order, derived data first. The VS Code item has no
  // owner but is held by the VS Code app.
  return {Category::DevTools,
          {derived, npx, maven, vsix},
          {record(derived, Category::DevTools, "Dev tools: Demo-abcdefghijkl", tool("Xcode")),
           record(npx, Category::DevTools, "Dev tools: 0a1b2c3d4e5f", tool("npm")),
           record(maven, Category::DevTools, "repository \u2014 Maven", tool("Maven")),
           record(vsix, Category::DevTools, "Downloaded extension packages \u2014 VS Code", std::nullopt,
                  Owner{"VS Code", "com.microsoft.VSCode", OwnerKind::App})}};
}

Expected app_remnant(FakeSystem& sys) {
  install_applications(sys);
  const fs::path folder = sys.home() / "Library/Application Support/com.removed.tool";
  write_blocks(folder / "store.db", 6 * kMiB);
  // An application's code cache is a user cache, but not inside a remnant: the remnant holds it.
  write_blocks(folder / "Code Cache/js/index", 3 * kMiB);
  // Set after every write inside, including the code cache, since each write would refresh the
  // folder's time; the remnant holds 6 + 3 = 9 MiB.
  set_mtime(folder, days_ago(40));
  return {
      Category::AppRemnant,
      {folder},
      {record(folder, Category::AppRemnant, "Left behind by an uninstalled app: com.removed.tool",
              velloran_core::types::Owner{"Removed Tool", "com.removed.tool", velloran_core::types::OwnerKind::App})}};
}

Expected build_artifact(FakeSystem& sys) {
  const fs::path project = sys.home() / "Code/demo-web";
  write_file(project / "package.json", R"({"name":"demo-web"})");
  write_blocks(project / "node_modules/left-pad/index.js", 6 * kMiB);
  // 1,280 files of 1 KiB: 1.25 MiB of lengths, but 5 MiB on disk (a block each), which is what
  // deleting the folder frees.
  const fs::path small = sys.home() / "Code/demo-small";
  write_file(small / "package.json", R"({"name":"demo-small"})");
  // `i / 64` spreads the files over 20 folders, m0 to m19, 64 each: 1280 × 1024 = 1,310,720 bytes
  // of lengths, but 1280 blocks of 4096 = 5,242,880 bytes on disk.
  for (int i = 0; i < 1280; ++i)
    write_file(small / "node_modules" / ("m" + std::to_string(i / 64)) / ("f" + std::to_string(i) + ".js"),
               std::string(1024, 'x'));
  // No items are given, so only the presence of each node_modules path is checked, not its fields.
  return {Category::BuildArtifact, {project / "node_modules", small / "node_modules"}};
}

Expected installer(FakeSystem& sys) {
  const fs::path image = sys.home() / "Downloads/Example-1.0.dmg";
  write_blocks(image, 3 * kMiB);
  return {Category::Installer, {image}};
}

Expected large_file(FakeSystem& sys) {
  const fs::path movie = sys.home() / "Movies/holiday.mov";
  // 104,857,600 bytes counted as taking space on disk.
  write_allocated(movie, 100 * kMiB);
  return {Category::LargeFile, {movie}};
}

// Every row is marked scanned, so the end-to-end scan asserts the items of all ten categories; the
// row order is the category order `lay_all` returns in.
const std::array<CategoryFixture, 10>& fixtures() {
  static const std::array<CategoryFixture, 10> rows = {{
      {Category::SystemCache, system_cache, true},
      {Category::UserCache, user_cache, true},
      {Category::Logs, logs, true},
      {Category::TempFiles, temp_files, true},
      {Category::BrowserData, browser_data, true},
      {Category::DevTools, dev_tools, true},
      {Category::AppRemnant, app_remnant, true},
      {Category::BuildArtifact, build_artifact, true},
      {Category::Installer, installer, true},
      {Category::LargeFile, large_file, true},
  }};
  return rows;
}

std::vector<Expected> lay_all(FakeSystem& sys) {
  std::vector<Expected> out;
  // Each row's layer runs once, in table order, all writing into the same FakeSystem.
  for (const auto& row : fixtures()) out.push_back(row.lay(sys));
  return out;
}

}  // namespace velloran_test::fake_home
