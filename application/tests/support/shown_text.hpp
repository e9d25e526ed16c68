#pragma once
// What a label shows of its text, character for character. A label that takes its text for
// markup shows what the markup says (of a file named "<i></i>report<!--" only "report", and of
// everything after it nothing); any other shows its text as it is. And a text as the tests put
// it in, without the break opportunities a confirmation adds to a long name.

#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace velloran_test {

// Whether the label reads its text as markup.
inline bool showsAsMarkup(const QLabel* label) {
  return label->textFormat() != Qt::PlainText &&
         (label->textFormat() != Qt::AutoText || Qt::mightBeRichText(label->text()));
}

inline QString shownText(const QLabel* label) {
  if (!showsAsMarkup(label)) return label->text();
  QTextDocument document;
  if (label->textFormat() == Qt::MarkdownText) {
    document.setMarkdown(label->text());
  } else {
    document.setHtml(label->text());
  }
  return document.toPlainText();
}

// The text of the label named `name` inside `widget`; empty when there is none.
inline QString labelText(const QObject* widget, const char* name) {
  const auto* label = widget->findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text() : QString();
}

// The text less its zero-width spaces, the break opportunities that a confirmation puts into a
// long name so that it wraps. The tests' own names hold none, so what is left is the name as
// they put it in.
inline QString withoutBreaks(QString text) { return text.remove(QChar(0x200B)); }

}  // namespace velloran_test
