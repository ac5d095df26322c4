// The core's judgement of a control file against the real tool's loader, on one table of damaged
// files: each is put beside a torrent's content, the tool is run on it as a resume, and its log
// says whether it loaded the file. The two must agree on every row.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// clang-format off
#include "support/ProgramFolder.h"
// clang-format on
#include "support/ChildProcess.h"
#include "support/ControlFiles.h"
#include "support/SeedServer.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"
#include "tool/ControlFile.h"
#include "tool/ToolContract.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ControlFileLoader, TheToolTakesExactlyWhatTheProgramTakes) {
    testing::ProgramFolder folder;
    testing::TorrentLayout layout = testing::SingleFileLayout("held.bin", 8 * 256 * 1024, 3);
    layout.pieceLength = 256 * 1024;
    const fs::path torrent = folder.Write("held.torrent", testing::MakeTorrent(layout));
    const std::string hashHex = testing::InfoHashHex(layout);
    std::string hash;
    for (std::size_t i = 0; i < hashHex.size(); i += 2)
        hash += static_cast<char>(std::stoi(hashHex.substr(i, 2), nullptr, 16));
    const ControlFileTorrent facts{testing::U(hashHex), 8 * 256 * 1024, 256 * 1024, 8};
    int row = 0;
    for (const auto& c : testing::ControlFileCases(hash, facts)) {
        SCOPED_TRACE(c.what);
        const fs::path out = folder.dir / ("out" + std::to_string(++row));
        testing::WriteContent(layout, out);
        testing::WriteFile(out / "held.bin.aria2", c.bytes);
        const fs::path log = folder.dir / ("log" + std::to_string(row));
        // A resume as the program starts one, with no source: a file it takes leaves it waiting,
        // which the stop timeout ends; one it refuses ends the run at once.
        testing::ChildProcess tool(
            {testing::Utf8Path(testing::RealTool()), testing::Utf8Path(torrent), "-c",
             "--file-allocation=none", "--allow-overwrite=true", "--dir=" + testing::Utf8Path(out),
             "--conf-path=" + testing::Utf8Path(folder.dir / fs::path(kToolConfigName)),
             "--bt-stop-timeout=1", "--log=" + testing::Utf8Path(log), "--log-level=info"},
            folder.dir / ("said" + std::to_string(row)));
        ASSERT_TRUE(tool.Started());
        ASSERT_GE(tool.Wait(60s), 0);
        const bool loaded = testing::ReadFile(log).find(
                                "The segment file was loaded successfully") != std::string::npos;
        EXPECT_EQ(loaded, c.takes) << "the tool";
        EXPECT_EQ(JudgeControlFile(c.bytes, true, facts).takes, loaded) << "the program";
    }
}

}  // namespace
}  // namespace quarvel
