// What the end of a download run tells the user, and what its output is read for: plain
// functions of the core.
#include <gtest/gtest.h>

#include <string>

#include "job/Completion.h"
#include "job/ToolLines.h"
#include "support/TestText.h"
#include "tool/FailureText.h"

namespace quarvel {
namespace {

// One sentence for each kind of failure the tool reports by its exit code.
TEST(DownloadFailureText, ChosenByTheToolsExitCode) {
    const struct {
        uint32_t code;
        const char16_t* says;
    } cases[] = {
        {9, u"not enough disk space"},
        {13, u"could not be created, opened or written"},
        {15, u"could not be created, opened or written"},
        {16, u"could not be created, opened or written"},
        {17, u"could not be created, opened or written"},
        {18, u"could not be created, opened or written"},
        {3, u"not found"},
        {4, u"not found"},
        {6, u"network problem"},
        {19, u"name could not be resolved"},
        {2, u"did not answer in time"},
        {25, u"cannot read this torrent file"},
        {26, u"cannot read this torrent file"},
        {32, u"did not match the torrent's checksums"},
        {7, u"stopped from outside"},
        {1, u"(exit code 1)"},
        {28, u"(exit code 28)"},
        {4000000000u, u"(exit code 4000000000)"},
    };
    for (const auto& c : cases) {
        std::u16string text = DownloadFailureText(c.code);
        EXPECT_NE(text.find(c.says), std::u16string::npos) << c.code << ": " << testing::U8(text);
        EXPECT_EQ(text.back(), u'.');
    }
}

// The file the tool could not write is named from the plan, found by the tool's line for it:
// only a planned file or folder, only for the codes of files that could not be written.
TEST(FileTheToolCouldNotWrite, NamesAPlannedFileOrFolderOnly) {
    FilePlan plan;
    plan.files = {{{u"t", u"sub", u"b.txt"}, 1}, {{u"t", u"a.txt"}, 1}};
    const struct {
        std::u16string line, named;
    } cases[] = {
        {u"Exception: [AbstractDiskWriter.cc:221] errNum=21 errorCode=15 Failed to open the "
         u"file /home/me/out//t/a.txt, cause: Is a directory",
         u"t/a.txt"},
        {u"errorCode=16 Failed to open the file C:\\out\\t/sub/b.txt, cause: Access is denied",
         u"t/sub/b.txt"},
        {u"errorCode=18 Failed to make the directory /out/t/sub, cause: File exists", u"t/sub"},
        {u"errorCode=17 Failed to write into the file /out/t/a.txt, cause: x, cause: y",
         u"t/a.txt"},
        {u"errorCode=9 Failed to open the file /out/t/a.txt, cause: No space", u""},
        {u"errorCode=15 Failed to open the file /out/t/other.txt, cause: Is a directory", u""},
        {u"[NOTICE] Download complete: /out/t/a.txt", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileTheToolCouldNotWrite(c.line, plan), c.named);
}

TEST(MissingFilesText, NamesTheFirstFileAndCountsTheOthers) {
    const std::pair<std::size_t, const char16_t*> cases[] = {
        {1, u""}, {2, u" (and 1 other file)"}, {12, u" (and 11 other files)"}};
    for (const auto& [count, others] : cases) {
        EXPECT_EQ(MissingFilesText({count, u"film/a.bin"}),
                  u"The download tool has finished, but \"film/a.bin\"" + std::u16string(others) +
                      u" is not in the output folder whole. Press Download to fetch what is "
                      u"missing.");
    }
}

}  // namespace
}  // namespace quarvel
