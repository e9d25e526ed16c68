#pragma once
// "Never Clean This", one action for the category page and the explorer: the path goes on the
// whitelist and leaves the selection and the results at once, with everything below it. A
// whitelist that cannot take the path says so in the same alert on both pages, so nothing the
// user protected comes back unnoticed at the next scan.

#include <string>

class QMessageBox;
class QWidget;

namespace velloran {

class AppState;

namespace views {

// Protects `path`; when the whitelist could not take it, opens a window-modal warning on
// `page` and returns it (it deletes itself when closed), else returns null.
QMessageBox* neverCleanThis(AppState& state, const std::string& path, QWidget* page);

}  // namespace views
}  // namespace velloran
