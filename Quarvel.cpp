// The program: the application object, its title, the main window, the message loop.
#include <QApplication>
#include <clocale>

#include "OpenForms.h"
#include "platform/posix/PosixSystem.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtFormView.h"

int main(int, char** argv) {
    // The tool's text is decoded by the locale's character set.
    std::setlocale(LC_ALL, "");
    // No command line is read: Qt sees the program's name only.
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
    form.FormCreate();
    window.show();
    return application.exec();
}
