#pragma once
// Data that must not be cleaned although it lies where caches and leftovers usually live:
// machine-learning models, compiled neural-engine caches, system settings and notes, the
// user's keychains, mail, messages and other personal data, and the containers of
// system-critical applications and of applications whose data is precious.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_core::safety {

// Uninstalling removes an application together with its data, so it skips the tests that
// exist only to keep such data: the neural-engine cache tests and the data-protected
// application test. Everything else holds in both modes.
enum class ForUninstall : bool { no = false, yes = true };

// The reason `path` (display text) holds protected application data, or absent. Reads a
// few file-system entries next to the path (model stores and neural-engine caches inside
// it). Validation passes its own uninstall mode; every other caller passes `no`.
std::optional<std::string> check_protected_in(std::string_view path, ForUninstall for_uninstall);

// The same tests on the text alone, without looking inside the path for a model store or a
// neural-engine cache, for an entry that a walk meets inside a folder that passes them (a walk
// meets every entry below a folder anyway, and so judges those stores by their own paths).
// `path` is the folder's text, "/" and the entry's name, `lower` is text::lower_case of `path`,
// and `folder`, `folder_lower` are the lengths of the folder's part in each (0 and 0 judge the
// whole text as it stands). The answer is the one the whole text gives, found without reading it
// all again: what fires for the entry but not for its folder shows where the name was added, so
// only that end is searched, and the whole text is read only when something shows there. A walk
// deep down a tree keeps each entry's judgement about as cheap as its name, however long the path
// grows.
std::optional<std::string> check_protected_text_below(std::string_view path, std::string_view lower, size_t folder,
                                                      size_t folder_lower, ForUninstall for_uninstall);

// True when `fragment` occurs in `path` followed by "/" or by the end of the text (any
// occurrence counts), so a fragment that begins with "/" matches whole components only.
// Callers lower-case both sides where the comparison ignores case.
bool fragment_matches(std::string_view path, std::string_view fragment);

// The bundle identifier of the container `path` lies in: the component right after
// "/Library/Containers/", else after "/Library/Group Containers/"; absent when the path has
// neither. It may be empty.
std::optional<std::string> extract_bundle_id(std::string_view path);

// Whether the identifier starts with one of the listed prefixes, ignoring case.
bool is_system_critical(std::string_view bundle_id);
bool is_data_protected(std::string_view bundle_id);

}  // namespace velloran_core::safety
