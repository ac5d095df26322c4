// The program: the application object, its title, the main window, the message loop.
#ifdef _WIN32
#include <windows.h>
// clang-format off: after windows.h
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include "OpenForms.h"
#include "app/ProgramOptions.h"
#include "output/Text.h"
#include "platform/win32/system/Win32System.h"
#include "platform/win32/window/Win32Desktop.h"
#include "platform/win32/window/Win32FormView.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    // The one argument read is a torrent to open.
    std::vector<std::u16string> arguments;
    int count = 0;
    if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
        LocalFree(argv);
    }
    // Options print and end, without a window: to the standard output or error the program
    // was given (a pipe or a file), else to the console it was started from.
    quarvel::CommandLine line = quarvel::ReadCommandLine(arguments);
    if (!line.openWindow) {
        const bool error = !line.error.empty();
        HANDLE out = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        if ((!out || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
            out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
        const std::string bytes = quarvel::Utf16ToUtf8(error ? line.error : line.output);
        DWORD written = 0;
        if (out && out != INVALID_HANDLE_VALUE)
            WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        return line.exitCode;
    }
    arguments = std::move(line.operands);
    quarvel::Win32System system;
    quarvel::Win32Desktop desktop;
    quarvel::TOpenForm form(desktop, system);
    quarvel::Win32FormView window(form.Model);
    desktop.SetWindow(window.Window());
    quarvel::BindView(window, form);
    window.onDestroyed = [] { PostQuitMessage(0); };
    form.FormCreate();
    ShowWindow(window.Window(), show);
    UpdateWindow(window.Window());
    // Once the window is up, so that a message about the arguments stands over it.
    desktop.Post(0, [&form, &arguments] { form.OpenArguments(arguments); });
    return desktop.Run();
}
#else
#include <QApplication>
#include <QSocketNotifier>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "OpenForms.h"
#include "app/ProgramOptions.h"
#include "output/Text.h"
#include "platform/posix/PosixSystem.h"
#include "platform/posix/StopSignals.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtFormView.h"

int main(int, char** argv) {
    // The tool's text is decoded by the locale's character set.
    std::setlocale(LC_ALL, "");
    // The one argument read is a torrent to open; Qt sees the program's name only.
    std::vector<std::u16string> arguments;
    for (int i = 1; argv[i]; ++i) arguments.push_back(quarvel::Utf8ToUtf16(argv[i]));
    // Options print and end, without a window (and without a display).
    quarvel::CommandLine line = quarvel::ReadCommandLine(arguments);
    if (!line.openWindow) {
        std::fputs(quarvel::Utf16ToUtf8(line.output).c_str(), stdout);
        std::fputs(quarvel::Utf16ToUtf8(line.error).c_str(), stderr);
        return line.exitCode;
    }
    arguments = std::move(line.operands);
    // Without a display Qt would abort; one line says why instead.
    auto environment = [](const char* name) {
        const char* value = std::getenv(name);
        return quarvel::Utf8ToUtf16(value ? value : "");
    };
    if (auto missing =
            quarvel::MissingDisplay(environment("QT_QPA_PLATFORM"), environment("DISPLAY"),
                                    environment("WAYLAND_DISPLAY"))) {
        std::fputs(quarvel::Utf16ToUtf8(*missing).c_str(), stderr);
        return 1;
    }
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    quarvel::SetUpApplication();

    quarvel::PosixSystem system;
    quarvel::QtDesktop desktop;
    quarvel::TOpenForm form(desktop, system);
    quarvel::QtFormView window(form.Model);
    desktop.SetWindow(&window);
    quarvel::BindView(window, form);
    form.FormCreate();
    // A stop signal closes the program as closing the window does (the tool saves its state),
    // and leaves every event loop, a message box's included.
    std::unique_ptr<QSocketNotifier> stopSignal;
    if (int fd = quarvel::CatchStopSignals(); fd >= 0) {
        stopSignal = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(stopSignal.get(), &QSocketNotifier::activated, &window, [&] {
            stopSignal->setEnabled(false);
            window.close();
            QCoreApplication::exit(0);
        });
    }
    window.show();
    // Once the window is placed, so that a message about the arguments stands over it.
    quarvel::WhenOnScreen(window, [&form, &arguments] { form.OpenArguments(arguments); });
    return application.exec();
}
#endif
