// What the program answers on its command line instead of opening its window.
#include <gtest/gtest.h>

#include "app/ProgramOptions.h"
#include "support/TestText.h"

namespace quarvel {
namespace {

TEST(InformationRequest, VersionAndHelpAloneAreAnswered) {
    // The version's text itself is checked on the program's output (a test of the build).
    ASSERT_TRUE(InformationRequest({u"--version"}).has_value());
    ASSERT_TRUE(InformationRequest({u"--help"}).has_value());
    EXPECT_EQ(InformationRequest({u"--help"})->rfind(u"Usage: quarvel [FILE.torrent]", 0), 0u);
    // Anything else opens the window: a torrent, several arguments, or nothing.
    for (const std::vector<std::u16string>& args :
         std::vector<std::vector<std::u16string>>{{}, {u"a.torrent"}, {u"--version", u"x"},
                                                  {u"--versionx"}, {u"-v"}})
        EXPECT_FALSE(InformationRequest(args).has_value()) << args.size();
}

}  // namespace
}  // namespace quarvel
