#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QMenu>
#include <functional>
#include <string>
#include <vector>

#include "output/TextLines.h"

namespace quarvel {

// The lines of a memo as a list model, read in place from the window model: nothing is copied,
// and a view asks only for the rows it shows.
class LinesModel : public QAbstractListModel {
  public:
    explicit LinesModel(const TextLines& lines, QObject* parent = nullptr)
        : QAbstractListModel(parent), lines_(lines) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The lines have been replaced; rowSize is what each row needs to show the widest line.
    void Reset(QSize rowSize);

  private:
    const TextLines& lines_;
    QSize rowSize_;
};

// A read-only memo that stays quick with a hundred thousand lines: a list of its lines, one row
// each, whose rows can be selected and copied as text. Scroll bars come when the lines overflow.
class QtMemoList : public QListView {
  public:
    explicit QtMemoList(const TextLines& lines, QWidget* parent = nullptr);

    // The window model's lines have changed.
    void LinesChanged();
    // Puts the caret on the line that holds the given character position, nothing selected.
    void SetCaret(int position);
    // All the lines, or the selected ones, as text: one line each.
    QString Text() const;
    QString SelectedText() const;
    // The list's menu: Copy, Select All, and where contentPath is set, Open Folder.
    void FillMenu(QMenu& menu);

    // What of the download is on disk, or empty; set for the list that offers to show it.
    std::function<QString()> contentPath;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void CopySelection() const;

    const TextLines& lines_;
    LinesModel model_;
    QWidget* frameAbove_;
};

}  // namespace quarvel
