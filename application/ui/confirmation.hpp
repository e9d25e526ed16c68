#pragma once
// The alerts that ask before something is removed ("Move to Trash?", "Permanently delete
// everything in the Trash?", a removal of the development page).

class QMessageBox;

namespace velloran::ui {

// Gives the alert's message a line of some forty characters: under a short title it would
// otherwise be squeezed into a column of short lines.
void giveMessageRoom(QMessageBox* box);

}  // namespace velloran::ui
