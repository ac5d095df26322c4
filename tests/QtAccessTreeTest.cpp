// The window as a screen reader meets it: the real program on its own X display, with the
// accessibility bus of at-spi2-core on a private session bus and a screen reader announced
// there, its tree read over AT-SPI from outside the program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "support/ProgramFolder.h"
#include "support/TorrentMaker.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

constexpr char kAtSpiLauncher[] = "/usr/libexec/at-spi-bus-launcher";

// A program of the test's own, ended when the object goes.
class Helper {
  public:
    Helper(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(program, arguments);
        process_.waitForStarted(10000);
    }
    ~Helper() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // The first line it writes to its standard output, waited for up to 30 seconds.
    QString FirstLine() {
        QElapsedTimer timer;
        timer.start();
        while (!process_.canReadLine() && timer.elapsed() < 30000 &&
               process_.state() == QProcess::Running)
            process_.waitForReadyRead(200);
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    QProcess& process() { return process_; }

  private:
    QProcess process_;
};

// One object of the tree: where it is and what a screen reader reads of it.
struct Node {
    QString service;
    QString path;
    QString role;
    QString name;
    QString text;  // the Text interface's whole text, if it has one
    bool hasValue = false;
    double value = 0;
    std::vector<uint32_t> states;  // the two 32-bit words of AT-SPI's state set
    std::vector<Node> children;

    bool Has(int state) const {
        const auto word = static_cast<std::size_t>(state / 32);
        return word < states.size() && (states[word] >> (state % 32)) & 1;
    }
};

// AT-SPI's state numbers that the test reads.
constexpr int kStateFocusable = 11;
constexpr int kStateShowing = 25;

class Reader {
  public:
    explicit Reader(QDBusConnection bus) : bus_(std::move(bus)) {}

    QDBusMessage Call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(arguments);
        return bus_.call(m, QDBus::Block, 5000);
    }
    QVariant Property(const QString& service, const QString& path, const QString& interface,
                      const QString& name) {
        QDBusMessage reply = Call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }
    // The (service, path) pairs of an object's children.
    std::vector<std::pair<QString, QString>> Children(const QString& service, const QString& path) {
        std::vector<std::pair<QString, QString>> children;
        QDBusMessage reply = Call(service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                  QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return children;
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString childService;
            QDBusObjectPath childPath;
            list.beginStructure();
            list >> childService >> childPath;
            list.endStructure();
            children.emplace_back(childService, childPath.path());
        }
        list.endArray();
        return children;
    }
    Node Read(const QString& service, const QString& path, int depth = 0) {
        const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
        Node node;
        node.service = service;
        node.path = path;
        QDBusMessage role = Call(service, path, accessible, QStringLiteral("GetRoleName"));
        if (!role.arguments().isEmpty()) node.role = role.arguments().at(0).toString();
        node.name = Property(service, path, accessible, QStringLiteral("Name")).toString();
        QDBusMessage state = Call(service, path, accessible, QStringLiteral("GetState"));
        if (!state.arguments().isEmpty()) {
            const QDBusArgument words = state.arguments().at(0).value<QDBusArgument>();
            words.beginArray();
            while (!words.atEnd()) {
                uint32_t word = 0;
                words >> word;
                node.states.push_back(word);
            }
            words.endArray();
        }
        QDBusMessage interfaces = Call(service, path, accessible, QStringLiteral("GetInterfaces"));
        const QStringList names = interfaces.arguments().isEmpty()
                                      ? QStringList()
                                      : interfaces.arguments().at(0).toStringList();
        if (names.contains(QStringLiteral("org.a11y.atspi.Text"))) {
            QDBusMessage text = Call(service, path, QStringLiteral("org.a11y.atspi.Text"),
                                     QStringLiteral("GetText"), {0, -1});
            if (!text.arguments().isEmpty()) node.text = text.arguments().at(0).toString();
        }
        if (names.contains(QStringLiteral("org.a11y.atspi.Value"))) {
            const QVariant value = Property(service, path, QStringLiteral("org.a11y.atspi.Value"),
                                            QStringLiteral("CurrentValue"));
            node.hasValue = value.isValid();
            node.value = value.toDouble();
        }
        if (depth < 12) {
            for (const auto& [childService, childPath] : Children(service, path))
                node.children.push_back(Read(childService, childPath, depth + 1));
        }
        return node;
    }

  private:
    QDBusConnection bus_;
};

void Walk(const Node& node, const std::function<void(const Node&)>& visit) {
    visit(node);
    for (const Node& child : node.children) Walk(child, visit);
}

std::string Describe(const Node& root) {
    std::ostringstream out;
    std::function<void(const Node&, int)> describe = [&](const Node& n, int depth) {
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << n.role.toStdString()
            << " \"" << n.name.toStdString() << "\"";
        if (!n.text.isEmpty()) out << " text=\"" << n.text.toStdString() << "\"";
        if (n.hasValue) out << " value=" << n.value;
        out << "\n";
        for (const Node& c : n.children) describe(c, depth + 1);
    };
    describe(root, 0);
    return out.str();
}

// The program's window read by a screen reader: each field announced by its label's caption
// and its role with its text, the lists with their rows, the bar with its value, and every
// read-only field and both lists reachable from the keyboard.
TEST(AtSpi, AScreenReaderReadsEveryFieldByItsLabel) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed: no display for the program";
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed: no private session bus";
    if (!fs::exists(kAtSpiLauncher))
        GTEST_SKIP() << "at-spi2-core is not installed: no accessibility bus to read the tree on";

    // A display the server picks itself, and a session bus of the test's own.
    Helper display(xvfb,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24")});
    const QString number = display.FirstLine();
    ASSERT_FALSE(number.isEmpty()) << "Xvfb gave no display";
    Helper session(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    const QString sessionAddress = session.FirstLine();
    ASSERT_FALSE(sessionAddress.isEmpty()) << "dbus-daemon gave no address";
    QDBusConnection sessionBus =
        QDBusConnection::connectToBus(sessionAddress, QStringLiteral("session"));
    ASSERT_TRUE(sessionBus.isConnected());
    Reader onSession(sessionBus);

    // The accessibility bus, started by the session bus as a desktop starts it, and a screen
    // reader announced, as Orca announces itself.
    const QString a11yService = QStringLiteral("org.a11y.Bus");
    const QString a11yPath = QStringLiteral("/org/a11y/bus");
    QDBusMessage address =
        onSession.Call(a11yService, a11yPath, a11yService, QStringLiteral("GetAddress"));
    ASSERT_EQ(address.type(), QDBusMessage::ReplyMessage) << address.errorMessage().toStdString();
    QDBusMessage announced =
        onSession.Call(a11yService, a11yPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("Set"),
                       {QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"),
                        QVariant::fromValue(QDBusVariant(true))});
    ASSERT_EQ(announced.type(), QDBusMessage::ReplyMessage)
        << announced.errorMessage().toStdString();
    QDBusConnection a11yBus =
        QDBusConnection::connectToBus(address.arguments().at(0).toString(), QStringLiteral("a11y"));
    ASSERT_TRUE(a11yBus.isConnected());
    Reader reader(a11yBus);

    // A torrent with a tracker, a comment and files whose names carry accents.
    testing::ProgramFolder work;
    testing::TorrentLayout layout;
    layout.name = "Lesestoff";
    layout.files = {{"Ärger.txt", std::string(40000, 'a')},
                    {"Österreich/Édith Çelik.txt", std::string(30000, 'b')}};
    layout.trackerTiers = {{"http://127.0.0.1:1/announce"}};
    layout.comment = "Zum Lesen";
    const fs::path torrent = work.dir / "Lesestoff.torrent";
    testing::WriteFile(torrent, testing::MakeTorrent(layout));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + number);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(work.dir.string()));
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Helper program(QStringLiteral(QUARVEL_PROGRAM), {QString::fromStdString(torrent.string())},
                   environment);
    ASSERT_EQ(program.process().state(), QProcess::Running);
    const qint64 pid = program.process().processId();

    // The program's application object among those the registry knows, found by its process;
    // read once the torrent has been listed (its name in the Name field).
    const QString registry = QStringLiteral("org.a11y.atspi.Registry");
    const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
    Node app;
    auto listed = [&] {
        bool found = false;
        Walk(app, [&](const Node& n) { found = found || n.text == QStringLiteral("Lesestoff"); });
        return found;
    };
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && program.process().state() == QProcess::Running) {
        for (const auto& [service, path] : reader.Children(registry, root)) {
            if (a11yBus.interface()->servicePid(service).value() == static_cast<uint>(pid))
                app = reader.Read(service, path);
        }
        if (listed()) break;
        QThread::msleep(300);
    }
    ASSERT_TRUE(listed()) << "the program's tree never showed the torrent:\n" << Describe(app);
    SCOPED_TRACE(Describe(app));
    EXPECT_EQ(app.role, "application");

    // The groups, each named by its own caption.
    std::vector<QString> groups;
    Walk(app, [&](const Node& n) {
        if (n.role == QStringLiteral("panel")) groups.push_back(n.name);
    });
    EXPECT_EQ(groups, (std::vector<QString>{
                          QStringLiteral("Torrent File"), QStringLiteral("Torrent Detail"),
                          QStringLiteral("Download"),
                          QStringLiteral("Output Folder (If the same files exists, it will be "
                                         "overwritten)"),
                          QStringLiteral("Status")}));

    std::map<QString, const Node*> byName;
    Walk(app, [&](const Node& n) {
        if (!n.name.isEmpty() && n.role != QStringLiteral("label")) byName.emplace(n.name, &n);
    });
    auto field = [&](const char* label) -> const Node* {
        auto it = byName.find(QString::fromUtf8(label));
        return it == byName.end() ? nullptr : it->second;
    };

    // Each detail and status field: named by its label, a text with what the field shows, in
    // the window and reachable with Tab.
    const std::pair<const char*, const char*> texts[] = {
        {"Name:", "Lesestoff"},  {"Total Length:", "68KB"},   {"Comment:", "Zum Lesen"},
        {"Mode:", "multi"},      {"Piece Length:", "16KB"},   {"The Number of Pieces:", "5"},
        {"Info Hash:", nullptr}, {"Creation Date:", nullptr}, {"Created By:", nullptr},
        {"#N:", nullptr},        {"Size:", nullptr},          {"Speed:", nullptr}};
    for (const auto& [label, text] : texts) {
        SCOPED_TRACE(label);
        const Node* n = field(label);
        ASSERT_NE(n, nullptr) << "no object is named " << label;
        EXPECT_EQ(n->role, "text");
        if (text) {
            EXPECT_EQ(n->text, QString::fromUtf8(text));
        }
        EXPECT_TRUE(n->Has(kStateFocusable));
        EXPECT_TRUE(n->Has(kStateShowing));
    }
    EXPECT_EQ(field("Info Hash:")->text, QString::fromStdString(testing::InfoHashHex(layout)));

    // The lists: named by their labels, each row read as the list shows it.
    const std::pair<const char*, std::vector<const char*>> lists[] = {
        {"Announce:", {"http://127.0.0.1:1/announce"}},
        {"Files:", {"Lesestoff/Ärger.txt - 39KB", "Lesestoff/Österreich/Édith Çelik.txt - 29KB"}}};
    for (const auto& [label, rows] : lists) {
        SCOPED_TRACE(label);
        const Node* n = field(label);
        ASSERT_NE(n, nullptr) << "no object is named " << label;
        EXPECT_EQ(n->role, "list");
        EXPECT_TRUE(n->Has(kStateFocusable));
        std::vector<QString> read;
        for (const Node& row : n->children)
            if (row.role == QStringLiteral("list item")) read.push_back(row.name);
        std::vector<QString> expected;
        for (const char* row : rows) expected.push_back(QString::fromUtf8(row));
        EXPECT_EQ(read, expected);
    }

    // The bar: named, its value read.
    const Node* bar = field("Progress:");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role, "progress bar");
    EXPECT_TRUE(bar->hasValue);
}

}  // namespace
}  // namespace quarvel

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
