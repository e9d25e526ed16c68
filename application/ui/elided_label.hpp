#pragma once
// Text that is shortened with an ellipsis where it does not fit: a single-line label, and text
// broken into a few lines of given widths for delegates that paint it themselves.

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace velloran::ui {

// One line of text, shortened with an ellipsis where it does not fit (in the middle by
// default, as paths are). Its minimum width is that of the ellipsis alone, so layouts can
// squeeze it; its size hint is the whole text. It is as tall as the font's lines, so nothing
// below the baseline (an underscore) is cut off; shortened, it shows the whole text as its
// hover text unless it was given one of its own. Being painted, it has no label a screen reader
// could find: the whole text is its accessible name, as a label's text would be.
class ElidedLabel : public QWidget {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

  void setText(const QString& text);
  void setElideMode(Qt::TextElideMode mode);
  // The text as drawn at the current width, and whether it is shortened.
  QString displayedText() const;
  bool isElided() const { return displayedText() != text_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QString text_;
  Qt::TextElideMode mode_ = Qt::ElideMiddle;
};

// Text broken into at most `maxLines` lines of the given widths (the last width serves every
// further line), the last line shortened at its end with an ellipsis when the text goes on.
// Words wrap; a word longer than a line breaks inside it.
struct ElidedLines {
  QStringList lines;
  bool elided = false;
};
ElidedLines elidedLines(const QString& text, const QFont& font, const std::vector<int>& widths, int maxLines);

}  // namespace velloran::ui
