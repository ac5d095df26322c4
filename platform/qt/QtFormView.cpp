#include "platform/qt/QtFormView.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QSignalBlocker>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtMemoList.h"
#include "platform/qt/QtSessionBus.h"

namespace quarvel {

namespace {

// Sizes are multiplied by dpi / 120: at 96 DPI the scale is 0.8, at 144 it is 1.2.
constexpr double kDesignDpi = 120.0;
constexpr int kDesignFontHeight = 13;

// A label that reports a click, for the web link; where it takes the focus, Enter and Space press
// it too, and it shows the focus as a button does.
class LinkLabel : public QLabel {
  public:
    std::function<void()> onClick;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        if (onClick && rect().contains(event->position().toPoint())) onClick();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (onClick && event->modifiers() == Qt::NoModifier &&
            (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            onClick();
            return;
        }
        QLabel::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QLabel::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLabel::focusOutEvent(event);
        update();
    }
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (!hasFocus()) return;
        QStylePainter painter(this);
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
    }
};

// A push button that Enter presses as Space does, as on Windows.
class PushButton : public QPushButton {
  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            event->modifiers() == Qt::NoModifier) {
            // Shows the button going down and up and then emits clicked, so Enter takes the same
            // path as the mouse.
            animateClick();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

QFont WindowFont(double scale) {
    // Tahoma where installed; else a sans-serif about as narrow, so the captions fit the
    // layout made for Tahoma; else the system's sans-serif, all at the same height.
    const QStringList families = QFontDatabase::families();
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // In order of preference; the first one installed wins, and with none the system font chosen
    // above stays.
    for (const char* family : {"Tahoma", "Liberation Sans", "Arimo"}) {
        if (families.contains(QLatin1String(family))) {
            font = QFont(QLatin1String(family));
            break;
        }
    }
    // In pixels, not points, because the scale already holds the density: 13 gives 10 at 0.8 and
    // 16 at 1.2. Qt refuses a pixel size of 0, hence the lower bound. It is set after the loop,
    // which may have replaced the whole font.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(kDesignFontHeight * scale))));
    return font;
}

}  // namespace

QtFormView::QtFormView(WindowModel& model, double dpi) : model_(model) {
    const bool screensOwn = dpi <= 0;
    if (screensOwn) dpi = screen() ? screen()->logicalDotsPerInchY() : 96.0;
    scale_ = dpi / kDesignDpi;
    // Laid out for its screen, the window is never larger than the screen's work area with the
    // frame a window manager adds (its size is not known before the window is shown: a title
    // bar and borders are allowed for).
    if (screensOwn && screen()) {
        const QRect area = screen()->availableGeometry();
        const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
        scale_ = FittingScale(scale_, model.clientWidth, model.clientHeight, 8, titleBar + 8,
                              area.width(), area.height());
    }
    font_ = WindowFont(scale_);

    setWindowTitle(ToQString(model.caption));
    // Fixed size, system menu and minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Scaled(model.clientWidth), Scaled(model.clientHeight));
    setFont(font_);
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));  // button face
    setPalette(windowPalette);
    setAutoFillBackground(true);

    for (const auto& control : model.Controls()) Create(*control);
    for (const auto& control : model.Controls()) {
        QWidget* field = control->labelFor.empty() ? nullptr : Widget(control->labelFor);
        if (!field) continue;
        static_cast<QLabel*>(Widget(control->name))->setBuddy(field);
        field->setAccessibleName(ToQString(control->caption));
    }
    SetTabOrder();
    setAcceptDrops(true);
    // Ctrl+V anywhere in the window: an editable field that has the focus takes it first.
    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this, [this] {
        if (onText) onText(FromQString(QGuiApplication::clipboard()->text()));
    });
    model_.SetObserver(this);
}

QtFormView::~QtFormView() {
    // The model may outlive the window and must not call it any more. That also means no
    // BusyChanged(false) will come, so a busy cursor still set, which belongs to the whole
    // application, is taken off here.
    model_.SetObserver(nullptr);
    if (model_.busy) QGuiApplication::restoreOverrideCursor();
}

int QtFormView::Scaled(int designPixels) const {
    // Rounds to the nearest pixel: at 0.8, 13 becomes 10 (10.4) and 17 becomes 14 (13.6).
    return static_cast<int>(std::lround(designPixels * scale_));
}

QWidget* QtFormView::Widget(const std::string& name) const {
    auto it = widgets_.find(name);
    return it == widgets_.end() ? nullptr : it->second;
}

void QtFormView::Create(Control& control) {
    if (!control.visible) return;  // the timer and the dialog are not widgets
    QWidget* parent = control.parent.empty() ? this : Widget(control.parent);
    QWidget* widget = nullptr;
    switch (control.kind) {
        case ControlKind::Label: {
            auto* label = new LinkLabel;
            label->setAlignment(
                (control.alignment == Alignment::Right ? Qt::AlignRight : Qt::AlignLeft) |
                Qt::AlignVCenter);
            if (control.linkStyle) {
                QFont linkFont = font_;
                linkFont.setUnderline(true);
                label->setFont(linkFont);
                QPalette p = label->palette();
                p.setColor(QPalette::WindowText, QColor(0, 0, 255));
                label->setPalette(p);
                label->setCursor(Qt::PointingHandCursor);
            }
            label->onClick = [&control] {
                if (control.onClick) control.onClick();
            };
            widget = label;
            break;
        }
        case ControlKind::GroupBox:
            widget = new QGroupBox;
            break;
        case ControlKind::Edit: {
            auto* edit = new QLineEdit;
            edit->setReadOnly(control.readOnly);
            if (!control.readOnly) {
                QObject::connect(edit, &QLineEdit::textEdited, edit,
                                 [this, &control](const QString& text) {
                                     model_.SetText(control, FromQString(text));
                                 });
            }
            if (!control.enterPresses.empty()) {
                QObject::connect(edit, &QLineEdit::returnPressed, edit, [this, &control] {
                    // A button that is disabled is not pressed.
                    if (auto* button = qobject_cast<QPushButton*>(Widget(control.enterPresses)))
                        button->animateClick();
                });
            }
            widget = edit;
            break;
        }
        case ControlKind::Memo: {
            auto* memo = new QtMemoList(control.lines);
            if (control.offersOpenFolder)
                memo->contentPath = [this] { return ToQString(model_.contentPath); };
            widget = memo;
            break;
        }
        case ControlKind::Button: {
            auto* button = new PushButton;
            button->setAutoDefault(false);
            button->setDefault(false);
            QObject::connect(button, &QPushButton::clicked, button, [&control] {
                if (control.onClick) control.onClick();
            });
            widget = button;
            break;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar;
            bar->setRange(control.minimum, control.maximum);
            bar->setTextVisible(false);
            bar->setFocusPolicy(Qt::NoFocus);
            widget = bar;
            break;
        }
        case ControlKind::Timer:
        case ControlKind::OpenDialog:
            return;
    }
    widget->setObjectName(QString::fromStdString(control.name));
    widget->setParent(parent);
    if (control.kind != ControlKind::Label || !control.linkStyle) widget->setFont(font_);
    if (control.tabOrder < 0 && control.kind != ControlKind::GroupBox)
        widget->setFocusPolicy(Qt::NoFocus);
    else if (control.kind == ControlKind::Label)
        widget->setFocusPolicy(Qt::StrongFocus);  // a link Tab reaches
    widgets_[control.name] = widget;
    ApplyText(control, widget);
    ApplyColor(control, widget);
    widget->setEnabled(control.enabled);
    Place(control, widget);
    widget->show();
}

void QtFormView::Place(const Control& control, QWidget* widget) {
    QRect r(Scaled(control.bounds.left), Scaled(control.bounds.top), Scaled(control.bounds.width),
            Scaled(control.bounds.height));
    if (control.kind == ControlKind::Label) {
        // Labels size themselves to their caption; a right-aligned one keeps its right edge.
        int width =
            QFontMetrics(widget->font()).horizontalAdvance(static_cast<QLabel*>(widget)->text()) +
            1;
        // The right edge is scaled as one sum, so that rounding does not move it. At 0.8, left 8
        // and width 8 give 6 + 6 = 12 when scaled apart, but 13 for 16 together; a right-aligned
        // label ends at 13 whatever its caption.
        int right = Scaled(control.bounds.left + control.bounds.width);
        r.setWidth(width);
        if (control.alignment == Alignment::Right) r.moveLeft(right - width);
        // Never lower than the font, or a tight design height would cut the letters.
        r.setHeight(std::max(r.height(), QFontMetrics(widget->font()).height()));
    }
    widget->setGeometry(r);
}

void QtFormView::ApplyText(const Control& control, QWidget* widget) {
    // What is written here comes from the model, so the widget sends no signals about it.
    QSignalBlocker block(widget);
    switch (control.kind) {
        case ControlKind::Label:
            static_cast<QLabel*>(widget)->setText(ToQString(control.caption));
            break;
        case ControlKind::GroupBox:
            static_cast<QGroupBox*>(widget)->setTitle(ToQString(control.caption));
            // Named by its own title: unnamed, a box inside another is read by the outer one's.
            widget->setAccessibleName(ToQString(control.caption));
            break;
        case ControlKind::Button:
            static_cast<QPushButton*>(widget)->setText(ToQString(control.caption));
            break;
        case ControlKind::Edit: {
            auto* edit = static_cast<QLineEdit*>(widget);
            QString text = ToQString(control.text);
            // After typing, the field already holds the model's text. Setting it again would throw
            // the cursor to the start in the middle of a word.
            if (edit->text() != text) {
                edit->setText(text);
                // A text longer than the field, such as a path, shows from its beginning.
                edit->setCursorPosition(0);
            }
            break;
        }
        case ControlKind::Memo:
            // The list was handed the control's lines when it was created, so it only needs
            // telling to measure and show them again.
            static_cast<QtMemoList*>(widget)->LinesChanged();
            break;
        case ControlKind::ProgressBar:
            static_cast<QProgressBar*>(widget)->setValue(control.position);
            break;
        default:
            break;
    }
}

void QtFormView::ApplyColor(const Control& control, QWidget* widget) {
    // The other kinds keep the colours they have from the window or from Create.
    if (control.kind != ControlKind::Edit && control.kind != ControlKind::Memo) return;
    QPalette p = widget->palette();
    const QPalette standard = palette();
    QColor color = control.color == ColorRole::Window
                       ? QApplication::palette().color(QPalette::Base)
                       : standard.color(QPalette::Button);
    // Set for the disabled state as well, so that locking a field does not change its background.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, color);
    widget->setPalette(p);
}

void QtFormView::SetTabOrder() {
    const std::vector<Control*> order = model_.TabOrder();
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(Widget(order[i - 1]->name), Widget(order[i]->name));
}

void QtFormView::ControlChanged(const Control& control, Change change) {
    if (change == Change::RepaintAll) {
        repaint();
        return;
    }
    QWidget* widget = Widget(control.name);
    if (!widget) return;
    switch (change) {
        case Change::Caption:
            ApplyText(control, widget);
            if (control.kind == ControlKind::Label) Place(control, widget);
            break;
        case Change::Text:
        case Change::Lines:
        case Change::Position:
            ApplyText(control, widget);
            break;
        case Change::Selection:
            if (control.kind == ControlKind::Memo)
                static_cast<QtMemoList*>(widget)->SetCaret(control.selStart);
            break;
        case Change::Enabled:
            if (!control.enabled && focusHold_.Locking(widget, widget->hasFocus())) setFocus();
            widget->setEnabled(control.enabled);
            if (control.enabled && focusHold_.Unlocked(widget)) widget->setFocus();
            break;
        case Change::Color:
            ApplyColor(control, widget);
            break;
        case Change::RepaintNow:
            widget->repaint();
            break;
        case Change::RepaintAll:
            break;
    }
}

namespace {

// The one local file a drag carries, or nothing.
std::optional<QString> DraggedFile(const QMimeData* mime) {
    // Exactly one: a drag of several files is refused as a whole rather than cut down to its
    // first.
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return std::nullopt;
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile()) return std::nullopt;
    // The same form of path as the file dialog returns.
    return QDir::toNativeSeparators(url.toLocalFile());
}

}  // namespace

std::optional<QString> QtFormView::DraggedLink(const QMimeData* mime) const {
    if (!mime || !accepts) return std::nullopt;
    // The link as the page gave it: its text where the form takes that, else its one address.
    const QString text = mime->text().trimmed();
    if (accepts(FromQString(text), false)) return text;
    if (mime->hasUrls() && mime->urls().size() == 1) {
        const QString url = mime->urls().first().toString(QUrl::FullyEncoded);
        if (accepts(FromQString(url), false)) return url;
    }
    return std::nullopt;
}

void QtFormView::dragEnterEvent(QDragEnterEvent* event) {
    const std::optional<QString> file = DraggedFile(event->mimeData());
    if ((file && onDrop && accepts && accepts(FromQString(*file), true)) ||
        (onText && DraggedLink(event->mimeData())))
        event->acceptProposedAction();
}

void QtFormView::dropEvent(QDropEvent* event) {
    std::optional<QString> file = DraggedFile(event->mimeData());
    // The file goes first. If there is none, or the callback turns it down, the same data is tried
    // as a link, and the drop is accepted only when a callback has taken it.
    if (file && onDrop && onDrop(FromQString(*file))) {
        event->acceptProposedAction();
        return;
    }
    std::optional<QString> link = DraggedLink(event->mimeData());
    if (link && onText && onText(FromQString(*link))) event->acceptProposedAction();
}

void QtFormView::closeEvent(QCloseEvent* event) {
    // The window goes at once; stopping the tool may take it a moment after that.
    hide();
    // Has the window system carry out the hiding before onClose, which may block the event loop
    // that would otherwise do it.
    QGuiApplication::sync();
    if (onClose) onClose();
    event->accept();
}

void QtFormView::DisplayChanged(const JobDisplay& display) {
    setWindowTitle(ToQString(display.title));
    // In any other state the launcher's bar is hidden, whatever the percentage.
    const bool shown = display.progress == TaskbarProgress::Normal ||
                       display.progress == TaskbarProgress::Paused ||
                       display.progress == TaskbarProgress::Error;
    // The launcher takes a fraction: 45 percent is sent as 0.45.
    SendLauncherProgress(display.percent / 100.0, shown);
}

void QtFormView::BusyChanged(bool busy) {
    // Over the whole window, its fields included (which have their own cursor otherwise).
    if (busy) {
        // Override cursors are stacked, so each one set needs exactly one restore: true and false
        // must come in turn. The destructor makes up for a false that can no longer arrive.
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

void QtFormView::RunEnded(const RunNotice& notice) {
    // Only a user who is looking elsewhere needs telling.
    if (isActiveWindow()) return;
    // Marks the window's task bar entry as wanting attention, while the notification below carries
    // the text and the path.
    QApplication::alert(this);
    SendNotification(ToQString(notice.text), ToQString(notice.path));
}

}  // namespace quarvel
