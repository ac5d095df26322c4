// What the program answers on its command line instead of opening its window.
#include <gtest/gtest.h>

#include "app/ProgramOptions.h"
#include "support/TestText.h"

namespace quarvel {
namespace {

TEST(InformationRequest, VersionAndHelpAloneAreAnswered) {
    EXPECT_EQ(InformationRequest({u"--version"}), ProgramVersionText() + u"\n");
    EXPECT_EQ(ProgramVersionText().rfind(u"Quarvel ", 0), 0u);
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
