// The program: the application object, its title, the main window, the message loop.
#include <QApplication>
#include <QTimer>
#include <clocale>

#include "OpenForms.h"
#include "output/Text.h"
#include "platform/posix/PosixSystem.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtFormView.h"

int main(int, char** argv) {
    // The tool's text is decoded by the locale's character set.
    std::setlocale(LC_ALL, "");
    // The one argument read is a torrent to open; Qt sees the program's name only.
    std::vector<std::u16string> arguments;
    for (int i = 1; argv[i]; ++i) arguments.push_back(quarvel::Utf8ToUtf16(argv[i]));
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Quarvel"));

    quarvel::PosixSystem system;
    quarvel::QtDesktop desktop;
    quarvel::TOpenForm form(desktop, system);
    quarvel::QtFormView window(form.Model);
    desktop.SetWindow(&window);
    window.onClose = [&form] { form.FormDestroy(); };
    window.onDrop = [&form](const std::u16string& path) { return form.DropFile(path); };
    form.FormCreate();
    window.show();
    // Once the window is up, so that a message about the arguments stands over it.
    QTimer::singleShot(0, &window, [&form, &arguments] { form.OpenArguments(arguments); });
    return application.exec();
}
