#pragma once
// The alerts and sheets that ask before something is removed ("Move to Trash?", "Permanently
// delete everything in the Trash?", a removal of the development page, an uninstall), and the
// names of what they remove.

#include <QString>

class QMessageBox;

namespace velloran::ui {

// Gives the alert's message a line of some forty characters: under a short title it would
// otherwise be squeezed into a column of short lines.
void giveMessageRoom(QMessageBox* box);

// Shows the alert's title and message as text, never as markup: they name files, folders and
// paths as the disk has them, and a file named "a<br>b" is shown so. Call it once the texts are
// set (the message's label comes with the message). The break opportunities of wholeName stay
// what they are, so a long name still wraps.
void showAsText(QMessageBox* box);

// A name (of a file, a folder, a path, an application) as a confirmation shows it: whole, never
// shortened. A wrapping label breaks it at its spaces and, inside a stretch without a space that
// is too long for a fair share of a line (a bundle identifier, a path), between any two of its
// characters: there it carries zero-width spaces, which show nothing. Hover texts and
// comparisons take the name itself, never this text: a name may hold zero-width spaces of its
// own.
QString wholeName(const QString& name);

}  // namespace velloran::ui
