// A program that downloads one torrent through the window's logic and runs until it is killed,
// for the tests of what becomes of the tool when the program dies:
//   download_runner APP_FOLDER TORRENT OUTPUT_FOLDER
// It prints the tool's pid on a line of its own once the download runs.
#include <cstdio>
#include <thread>

#include "support/FormFixture.h"
#include "support/TestText.h"

int main(int argc, char** argv) {
    using namespace quarvel;
    if (argc != 4) return 2;
    testing::TestSystem system;
    system.folder = Utf8ToUtf16(argv[1]);
    testing::LoopDesktop desktop;
    TOpenForm form(desktop, system);
    form.FormCreate();
    desktop.fileAnswers.push_back(Utf8ToUtf16(argv[2]));
    form.FileButtonClick();
    if (!desktop.RunUntil([&] { return !form.Timer.enabled; }, std::chrono::seconds(20))) return 3;
    form.Model.SetText(form.FolderEdit, Utf8ToUtf16(argv[3]));
    form.DownloadButtonClick();
    if (!form.Timer.enabled) return 4;
    std::printf("%d\n", static_cast<int>(system.ProcessId(form.Job.ToolProcess)));
    std::fflush(stdout);
    desktop.RunUntil([] { return false; }, std::chrono::hours(1));
    return 0;
}
