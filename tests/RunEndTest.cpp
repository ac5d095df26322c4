// What the end of a download run tells the user: a plain function of the core.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace quarvel
