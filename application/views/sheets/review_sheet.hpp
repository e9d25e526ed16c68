#pragma once
// The sheet every clean of the selection passes through: it lists what is about to go,
// grouped by category with each category's evidence, says how it will go (deleted directly
// or moved to the Trash), starts the clean, shows its progress and reports the outcome, from
// which it offers to empty the Trash.
//
// It keeps nothing of its own but whether the Empty-Trash confirmation is up: everything it
// shows is read from the state whenever a property it reads changes. Its presenter shows it
// while the state's cleanPhase is set and closes it when the sheet sets the phase to none.
// While a clean runs it offers no control and cannot be dismissed.

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include "app_state_types.hpp"

class QPushButton;
class QVBoxLayout;

namespace velloran {

class AppState;

class ReviewSheet : public QDialog {
  Q_OBJECT

 public:
  explicit ReviewSheet(AppState& state, QWidget* parent = nullptr);

  // The footer's text, symbol and action for the coming clean.
  struct Footer {
    QString text;
    QString symbol;
    QString action;
  };
  static Footer footer(bool permanentDelete, size_t scratchPaths, size_t selectedPaths);

  // A group's line on what its removal leaves behind: the evidence's own words, except where
  // they promise the Trash to items that are about to be deleted permanently.
  static QString afterEffectLine(const Evidence& evidence, bool permanentDelete);

  // Escape: closes the sheet while reviewing or finished; ignored while a clean runs.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void refresh();
  void buildReviewing(QVBoxLayout* layout);
  void buildWorking(QVBoxLayout* layout, const CleanPhase::Working& working);
  void buildFinished(QVBoxLayout* layout, const CleanPhase::Finished& finished);
  QWidget* groupView(const CategoryResult& category, const std::vector<Item>& items);
  QWidget* permanentWarning();
  void askToEmptyTrash();
  bool working() const;

  AppState& state_;
  QWidget* content_ = nullptr;
  QPointer<QMessageBox> confirmation_;  // set while confirmEmptyTrash holds
};

}  // namespace velloran
