#include "confirmation.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QTextBoundaryFinder>

namespace velloran::ui {

namespace {

// A break opportunity that shows nothing.
constexpr QChar kBreak(0x200B);

// Stretches up to this many characters stay whole: a line of the narrowest message holds two
// of them, so moving one to the next line wastes little, and a short name is never parted.
constexpr qsizetype kLongStretch = 20;

}  // namespace

void giveMessageRoom(QMessageBox* box) {
  if (!box) return;
  // The message box sizes itself around its title and the narrowest its message can be; a
  // wider message widens the box with it.
  auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  if (!message) return;
  message->setMinimumWidth(40 * message->fontMetrics().averageCharWidth());
}

void showAsText(QMessageBox* box) {
  if (!box) return;
  box->setTextFormat(Qt::PlainText);
  for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
    if (auto* label = box->findChild<QLabel*>(QLatin1String(name))) label->setTextFormat(Qt::PlainText);
  }
}

QString wholeName(const QString& name) {
  QString out;
  out.reserve(name.size() * 2);
  for (qsizetype at = 0; at < name.size();) {
    if (name.at(at).isSpace()) {
      out += name.at(at++);
      continue;
    }
    qsizetype end = at;
    while (end < name.size() && !name.at(end).isSpace()) ++end;
    const QString stretch = name.mid(at, end - at);
    at = end;
    if (stretch.size() <= kLongStretch) {
      out += stretch;
      continue;
    }
    // Between characters as a reader counts them: an accented letter or an emoji stays whole.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, stretch);
    qsizetype from = 0;
    for (qsizetype to = characters.toNextBoundary(); to != -1; to = characters.toNextBoundary()) {
      if (from > 0) out += kBreak;
      out += stretch.mid(from, to - from);
      from = to;
    }
  }
  return out;
}

}  // namespace velloran::ui
