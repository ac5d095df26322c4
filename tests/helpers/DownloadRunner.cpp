// A program that downloads one torrent through the window's logic and runs until it is killed,
// for the tests of what becomes of the tool when the program dies:
//   download_runner APP_FOLDER TORRENT OUTPUT_FOLDER
// It prints the tool's process id on a line of its own once the download runs.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <thread>

#include "support/FormFixture.h"
#ifndef _WIN32
#include "platform/posix/StopSignals.h"
#endif
#include "support/TestText.h"

namespace {

std::vector<std::u16string> Arguments(int argc, char** argv) {
    std::vector<std::u16string> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; i < count; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(wide[i]));
    LocalFree(wide);
#else
    for (int i = 0; i < argc; ++i) args.push_back(quarvel::Utf8ToUtf16(argv[i]));
#endif
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quarvel;
    const std::vector<std::u16string> args = Arguments(argc, argv);
    if (args.size() != 4) return 2;
    bool stopped = false;
#ifndef _WIN32
    // As the program does: a stop signal closes the window.
    const int stopSignal = CatchStopSignals();
#endif
    testing::TestSystem system;
    system.folder = args[1];
    testing::LoopDesktop desktop;
    TOpenForm form(desktop, system);
    form.FormCreate();
    desktop.fileAnswers.push_back(args[2]);
    form.FileButtonClick();
    if (!desktop.RunUntil([&] { return !form.Timer.enabled; }, std::chrono::seconds(20))) return 3;
    form.Model.SetText(form.FolderEdit, args[3]);
    form.DownloadButtonClick();
    if (!desktop.RunUntil([&] { return form.Job.ToolProcess != 0 || !form.Timer.enabled; },
                          std::chrono::seconds(20)) ||
        form.Job.ToolProcess == 0)
        return 4;
    std::printf("%d\n", static_cast<int>(system.ProcessId(form.Job.ToolProcess)));
    std::fflush(stdout);
#ifndef _WIN32
    desktop.Watch(stopSignal, [&] {
        desktop.Unwatch(stopSignal);
        form.FormDestroy();
        stopped = true;
    });
#endif
    desktop.RunUntil([&] { return stopped; }, std::chrono::hours(1));
    return 0;
}
