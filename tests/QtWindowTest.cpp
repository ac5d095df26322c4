// The Qt window made from the form definition, driven offscreen with scripted dialogs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>

#include "OpenForms.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtFormView.h"
#include "platform/qt/QtMemoList.h"
#include "support/FormFixture.h"
#include "support/SeedServer.h"
#include "support/Swarm.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using testing::U;

// How far apart two colours are: the sum of the channels' differences.
int ColorDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The real Qt desktop with the modal parts answered by a script. Message boxes are shown
// without their modal loop, saved as a picture and recorded.
class ScriptedQtDesktop : public QtDesktop {
  public:
    std::deque<std::optional<std::u16string>> fileAnswers;
    std::vector<std::u16string> messages;
    std::vector<std::u16string> openedUrls;
    std::string screenshotName;

    void OpenUrl(const std::u16string& url) override { openedUrls.push_back(url); }

    void ShowMessage(MessageIcon icon, const std::u16string& text) override {
        messages.push_back(text);
        QMessageBox box(BoxIcon(icon), QStringLiteral("Quarvel"), ToQString(text), QMessageBox::Ok,
                        window_);
        box.show();
        if (!screenshotName.empty())
            box.grab().save(QString::fromStdString(ScreenshotPath(screenshotName)));
        box.close();
    }
    std::optional<std::u16string> ChooseFile(const FileDialog&) override {
        if (fileAnswers.empty()) return std::nullopt;
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }

    static std::string ScreenshotPath(const std::string& name) {
        fs::create_directories(QUARVEL_SCREENSHOT_DIR);
        return std::string(QUARVEL_SCREENSHOT_DIR) + "/" + name + ".png";
    }
};

// A window as the program makes it, at a given density, in a test folder with the real tool.
struct QtWindow {
    explicit QtWindow(double dpi) : view(nullptr) {
        fixtureDir = fs::temp_directory_path() / ("quarvel-qt-" + std::to_string(getpid()) + "-" +
                                                  std::to_string(static_cast<int>(dpi)));
        fs::remove_all(fixtureDir);
        fs::create_directories(fixtureDir);
        fs::create_symlink(QUARVEL_ARIA2C, fixtureDir / "aria2c");
        testing::PrepareToolHome(fixtureDir);
        system.folder = U(fixtureDir.string() + "/");
        form = std::make_unique<TOpenForm>(desktop, system);
        view = std::make_unique<QtFormView>(form->Model, dpi);
        desktop.SetWindow(view.get());
        BindView(*view, *form);
        form->FormCreate();
        view->show();
    }
    ~QtWindow() {
        view->close();
        view.reset();
        form.reset();
        fs::remove_all(fixtureDir);
    }
    template <typename W>
    W* Get(const char* name) {
        auto* w = dynamic_cast<W*>(view->Widget(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    bool RunUntilIdle(int limitMs = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (form->Timer.enabled && timer.elapsed() < limitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return !form->Timer.enabled;
    }
    void Screenshot(const std::string& name) {
        QCoreApplication::processEvents();
        view->grab().save(QString::fromStdString(ScriptedQtDesktop::ScreenshotPath(name)));
    }

    fs::path fixtureDir;
    testing::TestSystem system;
    ScriptedQtDesktop desktop;
    std::unique_ptr<TOpenForm> form;
    std::unique_ptr<QtFormView> view;
};

// A torrent of one three-byte file.
fs::path WriteSmallTorrent(const fs::path& torrent, const std::string& name) {
    testing::TorrentLayout layout;
    layout.name = name;
    layout.singleFile = true;
    layout.files = {{name, "abc"}};
    testing::WriteFile(torrent, testing::MakeTorrent(layout));
    return torrent;
}

class QtWindowTest : public ::testing::TestWithParam<double> {};

TEST_P(QtWindowTest, EveryControlOfTheFormDefinitionAtItsScaledPlace) {
    const double dpi = GetParam();
    QtWindow w(dpi);
    const double scale = dpi / 120.0;
    EXPECT_EQ(w.view->windowTitle(), "Quarvel");
    EXPECT_EQ(w.view->width(), std::lround(570 * scale));
    EXPECT_EQ(w.view->height(), std::lround(657 * scale));
    EXPECT_FALSE(w.view->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.view->windowFlags() & Qt::WindowMinimizeButtonHint);

    for (const auto& c : w.form->Model.Controls()) {
        SCOPED_TRACE(c->name);
        QWidget* widget = w.view->Widget(c->name);
        if (!c->visible) {
            EXPECT_EQ(widget, nullptr);
            continue;
        }
        ASSERT_NE(widget, nullptr);
        QWidget* parent = c->parent.empty() ? w.view.get() : w.view->Widget(c->parent);
        EXPECT_EQ(widget->parentWidget(), parent);
        const QRect g = widget->geometry();
        const int left = std::lround(c->bounds.left * scale),
                  top = std::lround(c->bounds.top * scale);
        const int right = std::lround((c->bounds.left + c->bounds.width) * scale);
        EXPECT_EQ(g.top(), top);
        if (c->kind == ControlKind::Label) {
            auto* label = qobject_cast<QLabel*>(widget);
            EXPECT_EQ(label->text(), ToQString(c->caption));
            if (c->alignment == Alignment::Right) {
                EXPECT_EQ(g.x() + g.width(), right);  // keeps its right edge
            } else {
                EXPECT_EQ(g.x(), left);
            }
            EXPECT_GE(g.width(),
                      label->fontMetrics().horizontalAdvance(label->text()));  // nothing cut off
        } else {
            EXPECT_EQ(g.x(), left);
            EXPECT_EQ(g.width(), std::lround(c->bounds.width * scale));
            EXPECT_EQ(g.height(), std::lround(c->bounds.height * scale));
        }
        // Every control lies inside its parent.
        EXPECT_TRUE(parent->rect().contains(g))
            << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    }
    EXPECT_EQ(w.Get<QPushButton>("FileButton")->text(), "Browse");
    EXPECT_EQ(w.Get<QPushButton>("DownloadButton")->text(), "Download");
    EXPECT_EQ(w.Get<QGroupBox>("FolderGroupBox")->title(),
              "Output Folder (If the same files exists, it will be overwritten)");
    EXPECT_TRUE(w.Get<QLineEdit>("Edit1")->isReadOnly());
    EXPECT_FALSE(w.Get<QLineEdit>("FolderEdit")->isReadOnly());
    auto* memo = w.Get<QtMemoList>("Memo2");
    // Scroll bars when the lines overflow: a long file list must be readable.
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    auto* link = w.Get<QLabel>("Label13");
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(w.Get<QProgressBar>("ProgressBar")->maximum(), 100);
    EXPECT_FALSE(w.Get<QPushButton>("DownloadButton")->isDefault());
    w.Screenshot("empty-" + std::to_string(static_cast<int>(dpi)) + "dpi");
}

TEST_P(QtWindowTest, ListingOfAMultiFileTorrentThroughTheWidgets) {
    const double dpi = GetParam();
    QtWindow w(dpi);
    testing::TorrentLayout layout;
    layout.name = "Holiday photos";
    layout.files = {{"day one/beach.jpg", std::string(300000, 'a')},
                    {"day one/sunset é.jpg", std::string(200000, 'b')},
                    {"day two/market.jpg", std::string(120000, 'c')},
                    {"notes.txt", "hello"}};
    layout.trackerTiers = {{"http://127.0.0.1:6969/announce"}, {"udp://127.0.0.1:6970/announce"}};
    layout.comment = "Summer 2026";
    layout.createdBy = "quarvel tests";
    layout.creationDate = 1781000000;
    layout.pieceLength = 65536;
    fs::path torrent = w.fixtureDir / "holiday.torrent";
    testing::WriteFile(torrent, testing::MakeTorrent(layout));

    w.desktop.fileAnswers.push_back(U(torrent.string()));
    QTest::mouseClick(w.Get<QPushButton>("FileButton"), Qt::LeftButton);
    EXPECT_FALSE(w.Get<QPushButton>("FileButton")->isEnabled());  // locked while listing
    // Download waits for the details, and the cursor says the window is at work.
    EXPECT_FALSE(w.Get<QPushButton>("DownloadButton")->isEnabled());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_EQ(w.view->windowTitle(), "Reading holiday.torrent… — Quarvel");
    ASSERT_TRUE(w.RunUntilIdle());
    EXPECT_TRUE(w.desktop.messages.empty());
    EXPECT_TRUE(w.Get<QPushButton>("FileButton")->isEnabled());
    EXPECT_TRUE(w.Get<QPushButton>("DownloadButton")->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w.Get<QLineEdit>("FileEdit")->text(), QString::fromStdString(torrent.string()));
    EXPECT_EQ(w.Get<QLineEdit>("Edit1")->text(), "Holiday photos");
    EXPECT_EQ(w.Get<QLineEdit>("Edit9")->text(), "Summer 2026");
    EXPECT_EQ(w.Get<QLineEdit>("Edit7")->text(), "multi");
    EXPECT_EQ(w.Get<QtMemoList>("Memo1")->Text(),
              "http://127.0.0.1:6969/announce\nudp://127.0.0.1:6970/announce");
    EXPECT_TRUE(
        w.Get<QtMemoList>("Memo2")->Text().startsWith("Holiday photos/day one/beach.jpg - 292KB"));
    EXPECT_EQ(w.Get<QLineEdit>("FolderEdit")->text(),
              QString::fromStdString(torrent.string() + ".download/"));
    w.Screenshot("listing-" + std::to_string(static_cast<int>(dpi)) + "dpi");

    // The lists' rows can be selected and copied as text; the caret stands at the start.
    auto* files = w.Get<QtMemoList>("Memo2");
    EXPECT_EQ(files->currentIndex().row(), 0);
    EXPECT_FALSE(files->selectionModel()->hasSelection());
    files->setFocus();
    QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(files, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), files->Text());
    EXPECT_EQ(files->Text().count(QLatin1Char('\n')), 3);

    // Typing into the folder field reaches the window's logic.
    auto* folder = w.Get<QLineEdit>("FolderEdit");
    folder->selectAll();
    QTest::keyClicks(folder, "/tmp/typed");
    EXPECT_EQ(w.form->FolderEdit.text, u"/tmp/typed");
}

// A long file list scrolls both ways, down to its last line and out to the end of its longest.
TEST(QtMemo, LongListsScrollToTheirLastLineAndLongestPath) {
    QtWindow w(96);
    std::vector<std::u16string> lines;
    for (int i = 0; i < 100000; ++i)
        lines.push_back(U("folder " + std::to_string(i % 100) + "/file " + std::to_string(i)));
    lines[54321] += std::u16string(300, u'x');
    w.form->Model.SetLines(w.form->Memo2, lines);
    w.form->Model.SetSelection(w.form->Memo2, 0, 0);
    auto* memo = w.Get<QtMemoList>("Memo2");
    QCoreApplication::processEvents();
    EXPECT_EQ(memo->model()->rowCount(), 100000);
    EXPECT_TRUE(memo->verticalScrollBar()->isVisible());
    EXPECT_TRUE(memo->horizontalScrollBar()->isVisible());
    memo->scrollToBottom();
    memo->horizontalScrollBar()->setValue(memo->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    memo->grab();
    // The last line is in view, and the end of the longest line too once scrolled right.
    const QRect last = memo->visualRect(memo->model()->index(99999, 0));
    EXPECT_GE(last.top(), 0);
    EXPECT_LT(last.bottom(), memo->viewport()->height());
    EXPECT_LE(last.right(), memo->viewport()->width());
    EXPECT_GE(last.left() + last.width(),
              memo->fontMetrics().horizontalAdvance(ToQString(lines[54321])) + last.left());
}

// A row is as high as its letters: the accents over capitals (Ä, Å, É) and the tails under
// letters (g, Ç) are drawn whole, not cut by the row above or below. Read from the pixels: the
// topmost and bottommost ink of each row lies inside the row, with its own pixels between.
TEST(QtMemo, RowsHoldTheirLettersWhole) {
    QtWindow w(96);
    const std::vector<std::u16string> lines = {U("ÄÅÉÖÜ Ärger gjpq Ç"), U("ÇÊgjpq Ärger"),
                                               U("ÄÅÉÖÜ")};
    w.form->Model.SetLines(w.form->Memo2, lines);
    auto* memo = w.Get<QtMemoList>("Memo2");
    QCoreApplication::processEvents();
    const QImage image = memo->viewport()->grab().toImage();
    const QColor base = memo->palette().color(QPalette::Base);
    auto ink = [&](int x, int y) { return ColorDistance(image.pixelColor(x, y), base) > 60; };
    int whole = 0;  // rows the list shows whole
    for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
        SCOPED_TRACE(row);
        const QRect place = memo->visualRect(memo->model()->index(row, 0));
        if (place.bottom() >= image.height()) break;
        ++whole;
        int top = -1, bottom = -1;
        for (int y = place.top(); y <= place.bottom(); ++y)
            for (int x = place.left(); x < std::min(place.right(), image.width() - 1); ++x)
                if (ink(x, y)) {
                    if (top < 0) top = y;
                    bottom = y;
                }
        ASSERT_GE(top, 0);
        EXPECT_GT(top, place.top()) << "the accents are cut";
        EXPECT_LT(bottom, place.bottom()) << "the tails are cut";
    }
    EXPECT_GE(whole, 2);
}

// Laid out for its screen, the fixed window is never larger than the screen's work area: at
// QT_SCALE_FACTOR=2 on the offscreen screen (a ctest of its own) the form is drawn smaller, as a
// whole, with every control inside the window. Without that factor nothing changes.
TEST(QtWindowFit, NeverLargerThanTheScreensWorkArea) {
    WindowModel model = MakeMainWindow();
    QtFormView view(model);
    const QRect area = view.screen()->availableGeometry();
    view.show();
    QCoreApplication::processEvents();
    EXPECT_LE(view.frameGeometry().height(), area.height());
    EXPECT_LE(view.frameGeometry().width(), area.width());
    const double screenScale = view.screen()->logicalDotsPerInchY() / 120.0;
    EXPECT_LE(view.Scale(), screenScale);
    // The form keeps its proportions and holds its controls.
    EXPECT_NEAR(static_cast<double>(view.width()) / view.height(), 570.0 / 657.0, 0.01);
    const QRect download = view.Widget("DownloadButton")->geometry();
    const QPoint corner = view.Widget("DownloadButton")->mapTo(&view, download.bottomRight() -
                                                                          download.topLeft());
    EXPECT_LE(corner.y(), view.height());
    if (model.clientHeight * screenScale + 48 <= area.height())
        EXPECT_DOUBLE_EQ(view.Scale(), screenScale);  // it fits as it is
}

// The lists' frames are whole at any scale: at a fractional one (QT_SCALE_FACTOR=1.5, a ctest
// of its own) a list placed between device pixels lost its frame's lines on two sides.
TEST(QtMemo, TheFrameIsWholeAtAnyScale) {
    QtWindow w(120);
    w.form->Model.SetLines(w.form->Memo1, {u"http://127.0.0.1:6969/announce"});
    QCoreApplication::processEvents();
    for (const char* name : {"Memo1", "Memo2"}) {
        SCOPED_TRACE(name);
        auto* memo = w.Get<QtMemoList>(name);
        // As the window draws it (the list's place in it need not fall on whole pixels): the
        // list's device pixels, one more on each side for the rounding.
        const QImage window = w.view->grab().toImage();
        const double ratio = window.devicePixelRatio();
        const QPoint at = memo->mapTo(w.view.get(), QPoint(0, 0));
        const QRect device(
            QPoint(std::lround(at.x() * ratio) - 1, std::lround(at.y() * ratio) - 1),
            QSize(std::lround(memo->width() * ratio) + 2, std::lround(memo->height() * ratio) + 2));
        QImage image = window.copy(device);
        image.setDevicePixelRatio(ratio);
        const QColor inside = memo->palette().color(QPalette::Base);
        auto isLine = [&](int x, int y) {
            return ColorDistance(image.pixelColor(x, y), inside) > 90;
        };
        // A frame line within the outermost device pixels of each side (a frame's outermost
        // pixel may be a lighter edge).
        const int reach = static_cast<int>(std::ceil(image.devicePixelRatio())) + 2;
        auto lineNear = [&](int x, int y, int dx, int dy) {
            for (int i = 0; i < reach; ++i)
                if (isLine(x + i * dx, y + i * dy)) return true;
            return false;
        };
        const int right = image.width() - 1, bottom = image.height() - 1;
        EXPECT_TRUE(lineNear(image.width() / 2, 0, 0, 1)) << "top";
        EXPECT_TRUE(lineNear(image.width() / 2, bottom, 0, -1)) << "bottom";
        EXPECT_TRUE(lineNear(0, image.height() / 2, 1, 0)) << "left";
        EXPECT_TRUE(lineNear(right, image.height() / 2, -1, 0)) << "right";
    }
    w.Screenshot("lists-at-scale-" +
                 std::to_string(std::lround(w.view->devicePixelRatioF() * 100)));
}

TEST_P(QtWindowTest, LockingGreysTheTextControlsAndDisablesTheInputs) {
    QtWindow w(GetParam());
    w.form->SetControlsEnabled(false);
    const QColor buttonFace = w.view->palette().color(QPalette::Button);
    int greyed = 0, disabled = 0;
    for (const auto& c : w.form->Model.Controls()) {
        QWidget* widget = w.view->Widget(c->name);
        if (!widget) continue;
        if (!widget->isEnabled()) ++disabled;
        const QPalette::ColorGroup group =
            widget->isEnabled() ? QPalette::Active : QPalette::Disabled;
        if ((c->kind == ControlKind::Edit || c->kind == ControlKind::Memo) &&
            widget->palette().color(group, QPalette::Base) == buttonFace) {
            ++greyed;
        }
    }
    // The two lists stay usable, greyed: they can be read and scrolled while a run lasts.
    EXPECT_EQ(disabled, 13);
    EXPECT_EQ(greyed, 13);
    EXPECT_TRUE(w.Get<QtMemoList>("Memo1")->isEnabled());
    EXPECT_TRUE(w.Get<QtMemoList>("Memo2")->isEnabled());
    EXPECT_TRUE(w.Get<QPushButton>("DownloadButton")->isEnabled());
    w.Screenshot("locked-" + std::to_string(static_cast<int>(GetParam())) + "dpi");
    w.form->SetControlsEnabled(true);
    EXPECT_TRUE(w.Get<QLineEdit>("FileEdit")->isEnabled());
}

TEST_P(QtWindowTest, MessageBoxForADownloadWithoutTorrent) {
    QtWindow w(GetParam());
    w.desktop.screenshotName = "message-" + std::to_string(static_cast<int>(GetParam())) + "dpi";
    QTest::mouseClick(w.Get<QPushButton>("DownloadButton"), Qt::LeftButton);
    ASSERT_EQ(w.desktop.messages.size(), 1u);
    EXPECT_EQ(w.desktop.messages[0], u"Please input a torrent file.");
    EXPECT_TRUE(fs::exists(ScriptedQtDesktop::ScreenshotPath(w.desktop.screenshotName)));
}

TEST_P(QtWindowTest, AV2OnlyTorrentIsRefusedWithItsReason) {
    QtWindow w(GetParam());
    w.desktop.screenshotName = "refused-v2-" + std::to_string(static_cast<int>(GetParam())) + "dpi";
    testing::TorrentLayout layout;
    layout.name = "v2 only";
    layout.files = {{"a.bin", std::string(20000, 'a')}};
    layout.v2Only = true;
    fs::path torrent = w.fixtureDir / "v2.torrent";
    testing::WriteFile(torrent, testing::MakeTorrent(layout));
    w.desktop.fileAnswers.push_back(U(torrent.string()));
    QTest::mouseClick(w.Get<QPushButton>("FileButton"), Qt::LeftButton);
    ASSERT_TRUE(w.RunUntilIdle());
    ASSERT_EQ(w.desktop.messages.size(), 1u);
    EXPECT_EQ(w.desktop.messages[0], kV2OnlyText);
    EXPECT_EQ(w.Get<QLineEdit>("Edit1")->text(), "");
    EXPECT_EQ(w.Get<QLineEdit>("FolderEdit")->text(), "");
    EXPECT_TRUE(fs::exists(ScriptedQtDesktop::ScreenshotPath(w.desktop.screenshotName)));
}

TEST_P(QtWindowTest, TheDownloadNumberFieldShowsAWholeId) {
    QtWindow w(GetParam());
    auto* edit = w.Get<QLineEdit>("Edit14");
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    option.rect = edit->rect();
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // QLineEdit keeps two pixels free on either side of its text.
    EXPECT_LE(edit->fontMetrics().horizontalAdvance("8d8d8d"), contents.width() - 4);
    EXPECT_LT(w.view->Widget("Label17")->geometry().right(), edit->geometry().left());
    EXPECT_LT(edit->geometry().right(), w.view->Widget("Label12")->geometry().left());
}

TEST_P(QtWindowTest, KeyboardPressesButtonsAndALockedFocusComesBack) {
    QtWindow w(GetParam());
    QApplication::setActiveWindow(w.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.view.get()));
    fs::path torrent = WriteSmallTorrent(w.fixtureDir / "k.torrent", "k.bin");
    w.desktop.fileAnswers.push_back(U(torrent.string()));
    auto* browse = w.Get<QPushButton>("FileButton");
    auto* download = w.Get<QPushButton>("DownloadButton");
    browse->setFocus();
    QTest::keyClick(browse, Qt::Key_Enter);
    QTest::qWait(300);                                 // a pressed look first, as with a click
    EXPECT_NE(QApplication::focusWidget(), download);  // not while the run has it locked
    ASSERT_TRUE(w.RunUntilIdle());
    EXPECT_EQ(w.Get<QLineEdit>("Edit1")->text(), "k.bin");
    EXPECT_EQ(QApplication::focusWidget(), browse);

    // Enter on the download button presses it: a download starts, and a second press pauses it.
    download->setFocus();
    QTest::keyClick(download, Qt::Key_Return);
    QTest::qWait(300);
    EXPECT_EQ(download->text(), "Pause");
    EXPECT_TRUE(w.form->Timer.enabled);
    QTest::keyClick(download, Qt::Key_Return);
    QTest::qWait(300);
    EXPECT_EQ(download->text(), "Download");
    ASSERT_TRUE(w.RunUntilIdle());
}

// Closing hides the window first; only then is the tool stopped, which may take it a while.
TEST(QtClosing, TheWindowGoesBeforeTheToolIsStopped) {
    QtWindow w(96);
    fs::remove(w.fixtureDir / "aria2c");
    fs::create_symlink(QUARVEL_FAKE_TOOL, w.fixtureDir / "aria2c");
    fs::path script = w.fixtureDir / "slow.torrent";
    testing::WriteFile(script, "save-on-term 600\nreadouts 100000 30\n");
    w.form->Job.TorrentPath = U(script.string());
    w.form->Model.SetText(w.form->FolderEdit, U(w.fixtureDir.string()));
    w.form->DownloadButtonClick();
    ASSERT_TRUE(w.form->Timer.enabled);
    QElapsedTimer timer;
    timer.start();
    while (w.form->ProgressBar.position == 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    bool visibleWhileStopping = true;
    w.view->onClose = [&] {
        visibleWhileStopping = w.view->isVisible();
        w.form->FormDestroy();
    };
    timer.restart();
    w.view->close();
    EXPECT_FALSE(visibleWhileStopping);
    EXPECT_GE(timer.elapsed(), 500);  // the tool had its time to save its state
    EXPECT_TRUE(fs::exists(script.string() + ".saved"));
}

// A torrent from outside the window: the program's argument, or a file dropped onto it.
TEST(QtOpening, TheProgramsArgumentAndADroppedFile) {
    QtWindow w(96);
    fs::path torrent = WriteSmallTorrent(w.fixtureDir / "given é.torrent", "given.bin");

    w.form->OpenArguments({U(torrent.string())});
    ASSERT_TRUE(w.RunUntilIdle());
    EXPECT_EQ(w.Get<QLineEdit>("Edit1")->text(), "given.bin");
    EXPECT_EQ(w.Get<QLineEdit>("FolderEdit")->text(),
              QString::fromStdString(torrent.string() + ".download/"));
    EXPECT_TRUE(w.desktop.messages.empty());

    // More than one, or one that is not there: the window stays empty and says which.
    QtWindow other(120);  // a folder of its own
    other.form->OpenArguments({U(torrent.string()), U(torrent.string())});
    other.form->OpenArguments({U((other.fixtureDir / "gone.torrent").string())});
    EXPECT_EQ(other.desktop.messages,
              (std::vector<std::u16string>{u"Please open one torrent file at a time.",
                                           u"Cannot open file \"gone.torrent\"."}));
    EXPECT_TRUE(other.Get<QLineEdit>("FileEdit")->text().isEmpty());
    EXPECT_FALSE(other.form->Timer.enabled);

    // A drop does what Browse does, and is refused while a run has the controls locked.
    auto drop = [&](QtWindow& window, const fs::path& file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(window.view.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.view.get(), &dropped);
        return dropped.isAccepted();
    };
    other.desktop.messages.clear();
    ASSERT_TRUE(drop(other, torrent));
    EXPECT_FALSE(other.Get<QPushButton>("FileButton")->isEnabled());  // the listing runs
    EXPECT_FALSE(drop(other, torrent));
    ASSERT_TRUE(other.RunUntilIdle());
    EXPECT_EQ(other.Get<QLineEdit>("Edit1")->text(), "given.bin");
    EXPECT_TRUE(other.desktop.messages.empty());
}

// A magnet link dropped onto the window as a browser drags one, and pasted with Ctrl+V: its
// torrent fetched from a seeder on this machine, shown, and downloaded.
TEST(QtOpening, AMagnetLinkDroppedOrPasted) {
    QtWindow w(96);
    testing::TorrentLayout layout;
    layout.name = "linked.bin";
    layout.singleFile = true;
    layout.pieceLength = 256 * 1024;
    layout.files = {{layout.name, testing::RandomBytes(2 * 1024 * 1024 + 3, 51)}};
    testing::LocalTracker tracker(w.fixtureDir / "tracker", {testing::InfoHashHex(layout)});
    layout.trackerTiers = {{tracker.AnnounceUrl()}};
    const fs::path torrent = w.fixtureDir / "seed.torrent";
    testing::WriteFile(torrent, testing::MakeTorrent(layout));
    testing::WriteFile(w.fixtureDir / "seed" / layout.name, layout.files[0].content);
    testing::Seeder seeder(torrent, w.fixtureDir / "seed", w.fixtureDir / "seeder.log");
    const QString link = QStringLiteral("magnet:?xt=urn:btih:%1&dn=linked.bin&tr=%2")
                             .arg(QString::fromStdString(testing::InfoHashHex(layout)),
                                  QString::fromUtf8(QUrl::toPercentEncoding(
                                      QString::fromStdString(tracker.AnnounceUrl()))));
    const fs::path downloads = w.fixtureDir / "home" / "Downloads";

    QMimeData mime;
    mime.setText(link);
    mime.setUrls({QUrl(link)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.view.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.view.get(), &dropped);
    ASSERT_TRUE(dropped.isAccepted());
    EXPECT_EQ(w.Get<QLineEdit>("FileEdit")->text(), link);
    EXPECT_EQ(w.Get<QPushButton>("DownloadButton")->text(), "Pause");
    EXPECT_FALSE(w.Get<QPushButton>("FileButton")->isEnabled());
    QElapsedTimer timer;
    timer.start();
    bool titled = false;
    while (w.form->Timer.enabled && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!titled && w.view->windowTitle() == "Fetching metadata · linked.bin — Quarvel") {
            titled = true;
            w.Screenshot("magnet-fetching-96dpi");
        }
    }
    ASSERT_FALSE(w.form->Timer.enabled);
    EXPECT_TRUE(titled) << w.view->windowTitle().toStdString();
    EXPECT_TRUE(w.desktop.messages.empty());
    const fs::path saved = downloads / "linked.bin.torrent";
    EXPECT_EQ(w.Get<QLineEdit>("FileEdit")->text(), QString::fromStdString(saved.string()));
    EXPECT_EQ(w.Get<QLineEdit>("Edit1")->text(), "linked.bin");
    EXPECT_EQ(w.Get<QLineEdit>("FolderEdit")->text(),
              QString::fromStdString(saved.string() + ".download/"));
    w.Screenshot("magnet-listed-96dpi");
    QTest::mouseClick(w.Get<QPushButton>("DownloadButton"), Qt::LeftButton);
    ASSERT_TRUE(w.RunUntilIdle(90000));
    EXPECT_EQ(w.Get<QProgressBar>("ProgressBar")->value(), 100);
    EXPECT_EQ(testing::ReadFile(downloads / "linked.bin.torrent.download" / layout.name),
              layout.files[0].content);

    // Ctrl+V in an editable field pastes into it; elsewhere in the window it opens a link.
    auto* folder = w.Get<QLineEdit>("FolderEdit");
    QGuiApplication::clipboard()->setText(QStringLiteral("-extra"));
    folder->setFocus();
    folder->end(false);
    QTest::keyClick(folder, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(folder->text().endsWith("-extra"));
    EXPECT_FALSE(w.form->Timer.enabled);
    QGuiApplication::clipboard()->setText(link);
    auto* button = w.Get<QPushButton>("DownloadButton");
    button->setFocus();
    QTest::keyClick(button, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(w.form->Timer.enabled);
    // The same link again is the torrent saved for it before, listed again, not fetched.
    EXPECT_EQ(w.Get<QLineEdit>("FileEdit")->text(), QString::fromStdString(saved.string()));
    ASSERT_TRUE(w.RunUntilIdle(60000));
    EXPECT_EQ(w.Get<QLineEdit>("Edit1")->text(), "linked.bin");
    EXPECT_FALSE(fs::exists(downloads / "linked.bin (2).torrent"));
}

TEST(QtOpening, DialogsStartWhereTheUserWasLast) {
    const fs::path dir = fs::temp_directory_path() / ("quarvel-start-" + std::to_string(getpid()));
    fs::create_directories(dir / "a b");
    const QString base = QString::fromStdString(dir.string());
    EXPECT_EQ(QtDesktop::StartFolder(base + "/a b"), base + "/a b");
    EXPECT_EQ(QtDesktop::StartFolder(base + "/a b/t.torrent.download/"), base + "/a b");
    EXPECT_EQ(QtDesktop::StartFolder(base + "/x/y/z"), base);
    EXPECT_EQ(QtDesktop::StartFolder(""), "");
    fs::remove_all(dir);
}

// Each detail and status field is announced by its label.
// The window has the program's own icon, drawn from its SVG, and names its desktop entry.
TEST(QtApplication, TheProgramsIconAndDesktopEntry) {
    QtWindow w(96);
    const QIcon icon = w.view->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 48, 256}) {
        QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.width(), size);
        // Drawn, not empty: some pixel is opaque.
        bool drawn = false;
        for (int y = 0; y < size && !drawn; ++y)
            for (int x = 0; x < size && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << size;
    }
    EXPECT_EQ(QGuiApplication::desktopFileName(), "quarvel");
}

TEST(QtAccessibility, FieldsAreNamedByTheirLabels) {
    QtWindow w(96);
    const std::pair<const char*, const char*> fields[] = {
        {"Edit1", "Name:"},          {"Edit2", "Total Length:"},
        {"Edit3", "Piece Length:"},  {"Edit4", "The Number of Pieces:"},
        {"Edit5", "Creation Date:"}, {"Edit6", "Created By:"},
        {"Edit7", "Mode:"},          {"Edit8", "Info Hash:"},
        {"Edit9", "Comment:"},       {"Memo1", "Announce:"},
        {"Memo2", "Files:"},         {"Edit14", "#N:"},
        {"Edit10", "Size:"},         {"Edit12", "Speed:"},
        {"ProgressBar", "Progress:"}};
    for (const auto& [name, label] : fields) {
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(w.view->Widget(name));
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(field->text(QAccessible::Name), label) << name;
    }
}

bool RunEventsUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Tab reaches every field, read-only or not, and both lists, in the form's order, once a
// torrent is shown: a user who cannot see the window reads the details one by one.
TEST(QtAccessibility, TabReachesEveryFieldAndBothLists) {
    QtWindow w(96);
    QApplication::setActiveWindow(w.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.view.get()));
    fs::path torrent = WriteSmallTorrent(w.fixtureDir / "t.torrent", "t.bin");
    w.desktop.fileAnswers.push_back(U(torrent.string()));
    auto* browse = w.Get<QPushButton>("FileButton");
    QTest::mouseClick(browse, Qt::LeftButton);
    ASSERT_TRUE(w.RunUntilIdle());
    ASSERT_EQ(w.Get<QLineEdit>("Edit1")->text(), "t.bin");
    browse->setFocus();
    std::vector<std::string> reached;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (now == browse) break;
        reached.push_back(now->objectName().toStdString());
    }
    // The status as it reads (#N, Size, Speed, then the button), then the home link.
    EXPECT_EQ(reached, (std::vector<std::string>{
                           "Edit1", "Edit2", "Edit7", "Edit3", "Edit4", "Edit5", "Edit6", "Edit8",
                           "Edit9", "Memo1", "Memo2", "FolderEdit", "FolderButton", "Edit14",
                           "Edit10", "Edit12", "DownloadButton", "Label13", "FileEdit"}));

    // Enter or Space on the link opens it; Enter in Output Folder presses Download.
    w.Get<QLabel>("Label13")->setFocus();
    QTest::keyClick(w.Get<QLabel>("Label13"), Qt::Key_Space);
    QTest::keyClick(w.Get<QLabel>("Label13"), Qt::Key_Return);
    EXPECT_EQ(w.desktop.openedUrls.size(), 2u);
    auto* folder = w.Get<QLineEdit>("FolderEdit");
    folder->setFocus();
    QTest::keyClick(folder, Qt::Key_Return);
    ASSERT_TRUE(RunEventsUntil([&] { return w.form->DownloadButton.caption == u"Pause"; }, 5000));
    QTest::mouseClick(w.Get<QPushButton>("DownloadButton"), Qt::LeftButton);  // Pause
    ASSERT_TRUE(w.RunUntilIdle());
}

TEST(QtDownload, WebSeededDownloadThroughTheWidgets) {
    QtWindow w(96);
    fs::path source = w.fixtureDir / "source";
    testing::SeedServer server(source);
    fs::path torrent = w.fixtureDir / "movie.torrent";
    const testing::TorrentLayout layout = testing::PublishWebSeed(
        server, testing::SingleFileLayout("movie.bin", 5 * 1024 * 1024), torrent);
    server.SetRate(2 * 1024 * 1024);

    w.desktop.fileAnswers.push_back(U(torrent.string()));
    QTest::mouseClick(w.Get<QPushButton>("FileButton"), Qt::LeftButton);
    ASSERT_TRUE(w.RunUntilIdle());
    // "Reading …" while listed, then the torrent's name once the title's second is up.
    for (int i = 0; i < 50 && w.view->windowTitle() != "movie.bin — Quarvel"; ++i)
        QTest::qWait(100);
    EXPECT_EQ(w.view->windowTitle(), "movie.bin — Quarvel");
    auto* button = w.Get<QPushButton>("DownloadButton");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "Pause");
    auto* bar = w.Get<QProgressBar>("ProgressBar");
    bool shotWhileRunning = false;
    // The window's title as the taskbar reads it, over the whole run: it names the download's
    // state and never shows a percentage ahead of the bar.
    std::set<QString> titles;
    QElapsedTimer timer;
    timer.start();
    while (w.form->Timer.enabled && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QString title = w.view->windowTitle();
        titles.insert(title);
        QRegularExpressionMatch percent =
            QRegularExpression("^(\\d+)% · movie\\.bin — Quarvel$").match(title);
        if (percent.hasMatch()) {
            EXPECT_LE(percent.captured(1).toInt(), bar->value());
        }
        if (!shotWhileRunning && bar->value() > 0 && bar->value() < 100) {
            w.Screenshot("download-running-96dpi");
            shotWhileRunning = true;
            EXPECT_FALSE(w.Get<QLineEdit>("Edit10")->text().isEmpty());
            EXPECT_FALSE(w.Get<QPushButton>("FileButton")->isEnabled());
        }
    }
    ASSERT_FALSE(w.form->Timer.enabled);
    EXPECT_TRUE(shotWhileRunning);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(button->text(), "Download");
    EXPECT_EQ(w.Get<QLineEdit>("Edit10")->text(), "5.0MB/5.0MB");
    EXPECT_EQ(testing::ReadFile(w.fixtureDir / "movie.torrent.download" / "movie.bin"),
              layout.files[0].content);
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const QString& t) {
        return QRegularExpression("^\\d+% · movie\\.bin — Quarvel$").match(t).hasMatch();
    })) << QStringList(titles.begin(), titles.end()).join(" | ").toStdString();
    QElapsedTimer settle;
    settle.start();
    while (w.view->windowTitle() != "Complete · movie.bin — Quarvel" && settle.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(w.view->windowTitle(), "Complete · movie.bin — Quarvel");
    w.Screenshot("download-done-96dpi");
}

// A private session bus for this program (started in main), and what crosses it.
std::string g_busAddress;

// Runs dbus-monitor on the private bus while the object lives; Seen() waits for a text.
struct BusMonitor {
    explicit BusMonitor(const fs::path& log) : file(log) {
        pid = testing::Spawn({"dbus-monitor", "--address", g_busAddress}, -1, log.string());
        QElapsedTimer t;
        t.start();  // it has become a monitor once it prints its first line
        while (t.elapsed() < 5000 && (!fs::exists(file) || fs::file_size(file) == 0))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ~BusMonitor() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    bool Seen(const std::string& text) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (testing::ReadFile(file).find(text) != std::string::npos) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return false;
    }
    fs::path file;
    pid_t pid = 0;
};

// Seen from outside: the launcher's progress signal and, while the window is not the active
// one, a notification for a run that ended by itself (and the window asks for attention).
TEST(QtDesktopBus, LauncherProgressAndNotificationsOnTheSessionBus) {
    if (g_busAddress.empty()) GTEST_SKIP() << "dbus-daemon could not start a private bus";
    QtWindow w(96);
    BusMonitor monitor(w.fixtureDir / "bus.log");
    w.form->Model.SetDisplay({u"42% · movie.bin — Quarvel", TaskbarProgress::Normal, 42});
    EXPECT_TRUE(monitor.Seen("member=Update"));
    EXPECT_TRUE(monitor.Seen("string \"application://quarvel.desktop\""));
    EXPECT_TRUE(monitor.Seen("double 0.42"));

    QWidget other;  // the user works in another window
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_FALSE(w.view->isActiveWindow());
    w.form->Model.NoticeRunEnded({false, u"movie.bin is complete.", u"/tmp/movie.bin"});
    EXPECT_TRUE(monitor.Seen("member=Notify"));
    EXPECT_TRUE(monitor.Seen("string \"movie.bin is complete.\""));

    // In front, the window says it itself: no notification.
    QApplication::setActiveWindow(w.view.get());
    w.form->Model.NoticeRunEnded({true, u"movie.bin failed: in front.", {}});
    EXPECT_FALSE(monitor.Seen("in front."));
}

// Stands in for a desktop service on the tests' bus: records the calls it gets and answers a
// notification with its id.
class FakeService : public QDBusVirtualObject {
  public:
    static constexpr uint kNoticeId = 7;
    std::vector<QDBusMessage> calls;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back(message);
        if (message.member() == QStringLiteral("Notify"))
            connection.send(message.createReply(QVariant::fromValue(kNoticeId)));
        return true;
    }
};


// From the notice of a complete download, and from the Files list once it is complete, to the
// files in the file manager (asked over the bus to show the item; the file itself is never
// opened). A server that supports actions gets "Open Folder" and the default action.
TEST(QtDesktopBus, TheNoticeAndTheFilesListLeadToTheDownloadsFolder) {
    if (g_busAddress.empty()) GTEST_SKIP() << "dbus-daemon could not start a private bus";
    QDBusConnection services = QDBusConnection::connectToBus(QString::fromStdString(g_busAddress),
                                                             QStringLiteral("services"));
    FakeService notifications, fileManager;
    ASSERT_TRUE(services.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(services.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                               &notifications));
    ASSERT_TRUE(services.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(services.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                               &fileManager));
    {
        QtWindow w(96);
        QWidget other;  // the user works in another window
        other.show();
        QApplication::setActiveWindow(&other);
        const fs::path written = w.fixtureDir / "out" / fs::u8path("movie é.bin");
        const QString path = QString::fromStdString(written.string());
        const QStringList item{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)};
        w.form->Model.NoticeRunEnded({false, U("movie é.bin is complete."), FromQString(path)});
        ASSERT_TRUE(RunEventsUntil([&] { return !notifications.calls.empty(); }, 5000));
        EXPECT_EQ(notifications.calls[0].arguments().value(5).toStringList(),
                  (QStringList{"default", "Open Folder", "open-folder", "Open Folder"}));

        // A click on the notice. (Sent again until seen: the id's reply may not be read yet.)
        for (int i = 0; i < 10 && fileManager.calls.empty(); ++i) {
            QDBusMessage click = QDBusMessage::createSignal(
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
            click << FakeService::kNoticeId << QStringLiteral("default");
            services.send(click);
            RunEventsUntil([&] { return !fileManager.calls.empty(); }, 500);
        }
        ASSERT_EQ(fileManager.calls.size(), 1u);
        EXPECT_EQ(fileManager.calls[0].member(), QStringLiteral("ShowItems"));
        EXPECT_EQ(fileManager.calls[0].arguments().value(0).toStringList(), item);

        // The Files list's menu offers the same once a download is complete, and only then.
        auto openFolder = [&](const char* list) -> QAction* {
            auto* menu = new QMenu(w.view.get());
            w.Get<QtMemoList>(list)->FillMenu(*menu);
            for (QAction* action : menu->actions())
                if (action->text() == QStringLiteral("Open Folder")) return action;
            return nullptr;
        };
        EXPECT_EQ(openFolder("Memo1"), nullptr);
        QAction* before = openFolder("Memo2");
        ASSERT_NE(before, nullptr);
        EXPECT_FALSE(before->isEnabled());
        w.form->Model.contentPath = FromQString(path);
        QAction* after = openFolder("Memo2");
        ASSERT_NE(after, nullptr);
        ASSERT_TRUE(after->isEnabled());
        after->trigger();
        ASSERT_TRUE(RunEventsUntil([&] { return fileManager.calls.size() == 2; }, 5000));
        EXPECT_EQ(fileManager.calls[1].arguments().value(0).toStringList(), item);
    }
    services.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    services.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    services.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    services.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("services"));
}

INSTANTIATE_TEST_SUITE_P(Densities, QtWindowTest, ::testing::Values(96.0, 120.0, 144.0),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param)) + "dpi";
                         });

}  // namespace
}  // namespace quarvel

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A session bus of the tests' own, never the user's: its address before Qt looks for one.
    int busPid = 0;
    if (FILE* bus = popen(
            "dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r")) {
        char line[512] = {};
        if (fgets(line, sizeof line, bus))
            quarvel::g_busAddress = std::string(line, strcspn(line, "\n"));
        if (fgets(line, sizeof line, bus)) busPid = std::atoi(line);
        pclose(bus);
    }
    if (!quarvel::g_busAddress.empty()) {
        setenv("DBUS_SESSION_BUS_ADDRESS", quarvel::g_busAddress.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    QApplication app(argc, argv);
    quarvel::SetUpApplication();
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (busPid > 0) kill(busPid, SIGTERM);
    return result;
}
