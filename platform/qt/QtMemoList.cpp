#include "platform/qt/QtMemoList.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtSessionBus.h"

namespace quarvel {

namespace {

// The list's frame line drawn once more above its inside. At a fractional scale (1.5, say) a
// list whose place falls between device pixels loses the style's frame lines: the inside,
// rounded outwards, covers the right and bottom ones, and the top and left ones fall outside
// the pixels the list may paint. This one is drawn one device pixel wide on the outermost
// whole pixels that the list owns.
class FrameAbove : public QWidget {
  public:
    explicit FrameAbove(QWidget* list) : QWidget(list) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const qreal ratio = devicePixelRatioF();
        const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0))) * ratio;
        // The first and last whole device pixels inside, in this widget's coordinates.
        auto first = [&](qreal at) { return (std::ceil(at - 0.01) - at) / ratio; };
        auto last = [&](qreal at, int size) {
            return (std::floor(at + size * ratio + 0.01) - 1 - at) / ratio;
        };
        const QRectF line(QPointF(first(origin.x()), first(origin.y())),
                          QPointF(last(origin.x(), width()), last(origin.y(), height())));
        QPainter painter(this);
        // A one-pixel pen, as the style's own frame line (a darker shade of the window's).
        painter.setPen(QPen(palette().color(QPalette::Window).darker(140), 0));
        painter.drawRect(line);
    }
};

}  // namespace

int LinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(lines_.size())) return {};
    if (role == Qt::DisplayRole) return ToQString(lines_[static_cast<std::size_t>(index.row())]);
    if (role == Qt::SizeHintRole) return rowSize_;
    // Centred in its row, which leaves room for the accents above and the tails below.
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void LinesModel::Reset(QSize rowSize) {
    beginResetModel();
    rowSize_ = rowSize;
    endResetModel();
}

QtMemoList::QtMemoList(const TextLines& lines, QWidget* parent)
    : QListView(parent), lines_(lines), model_(lines) {
    setModel(&model_);
    // Every row is as high and as wide as the widest: the view then lays out a hundred thousand
    // rows at once and draws only those it shows.
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    frameAbove_ = new FrameAbove(this);
}

void QtMemoList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    frameAbove_->setGeometry(rect());
    frameAbove_->raise();
}

void QtMemoList::LinesChanged() {
    // The widest line is looked for by its length: measuring every line would cost more than
    // the listing itself. A little room is left for letters wider than the average.
    std::size_t longest = 0;
    for (std::size_t i = 1; i < lines_.size(); ++i) {
        if (lines_[i].size() > lines_[longest].size()) longest = i;
    }
    const QFontMetrics metrics(font());
    int width = 0;
    if (!lines_.empty()) {
        width =
            metrics.horizontalAdvance(ToQString(lines_[longest])) + 2 * metrics.averageCharWidth();
    }
    // Rows as high as the letters' ink: a font's accents over capitals and some tails reach
    // past its ascent and descent, and a row of the font's height (whose text the view centres)
    // cuts them. Measured as the view lays a row's text out.
    QTextLayout layout(QStringLiteral("Ä"), font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const QRectF letters = metrics.tightBoundingRect(QStringLiteral("ÄÅÉÖÜÇÊgjpqy|"));
    const qreal overshoot =
        std::max({0.0, -letters.top() - line.ascent() + 1, letters.bottom() - line.descent() + 1});
    const int height = static_cast<int>(std::ceil(line.height() + 2 * overshoot));
    model_.Reset(QSize(width, std::max(metrics.lineSpacing(), height)));
    // A new text shows from its start, as in a text box given new text.
    SetCaret(0);
}

void QtMemoList::SetCaret(int position) {
    int row = 0;
    for (int start = 0; row + 1 < static_cast<int>(lines_.size()); ++row) {
        start += static_cast<int>(lines_[static_cast<std::size_t>(row)].size()) + 1;
        if (start > position) break;
    }
    clearSelection();
    if (!lines_.empty())
        selectionModel()->setCurrentIndex(model_.index(row), QItemSelectionModel::NoUpdate);
    if (row == 0) {
        scrollToTop();
    } else {
        scrollTo(model_.index(row));
    }
    horizontalScrollBar()->setValue(0);
}

QString QtMemoList::Text() const {
    QStringList all;
    all.reserve(static_cast<qsizetype>(lines_.size()));
    for (const auto& line : lines_) all << ToQString(line);
    return all.join(QLatin1Char('\n'));
}

QString QtMemoList::SelectedText() const {
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList selected;
    for (const QModelIndex& row : rows) selected << row.data().toString();
    return selected.join(QLatin1Char('\n'));
}

void QtMemoList::CopySelection() const {
    QString text = SelectedText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void QtMemoList::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        return;
    }
    QListView::keyPressEvent(event);
}

void QtMemoList::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    FillMenu(menu);
    menu.exec(event->globalPos());
}

void QtMemoList::FillMenu(QMenu& menu) {
    QAction* copy = menu.addAction(QStringLiteral("Copy"), this, [this] { CopySelection(); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selectionModel()->hasSelection());
    QAction* all = menu.addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!lines_.empty());
    if (contentPath) {
        // Once a download is complete: its files in the file manager.
        const QString path = contentPath();
        menu.addSeparator();
        QAction* open = menu.addAction(QStringLiteral("Open Folder"), this,
                                       [path] { ShowInFileManager(path); });
        open->setEnabled(!path.isEmpty());
    }
}

}  // namespace quarvel
