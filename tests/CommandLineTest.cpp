#include <set>
#include <gtest/gtest.h>

#include "support/TestText.h"
#include "tool/CommandLine.h"
#include "tool/ToolContract.h"

namespace quarvel {
namespace {

TEST(QuoteWindowsArgument, QuotesWhatWouldSplitAndEscapesQuotesAndBackslashes) {
    struct Case {
        const char16_t* argument;
        const char16_t* quoted;
    };
    // An empty argument needs its quotes or it would vanish from the command line. Backslashes
    // double only where a quote follows: one before an embedded quote becomes three, two for
    // itself and one escaping the quote.
    const Case cases[] = {
        {u"-S", u"-S"},
        {u"", u"\"\""},
        {u"a b", u"\"a b\""},
        {u"a\tb", u"\"a\tb\""},
        {u"a\"b", u"\"a\\\"b\""},
        {u"C:\\x\\", u"C:\\x\\"},  // no quoting needed: kept as is
        {u"--dir=C:\\my files\\",
         u"\"--dir=C:\\my files\\\\\""},     // backslash before the closing quote
        {u"a\\\"b c", u"\"a\\\\\\\"b c\""},  // backslash before a quote
        {u"a\\\\b c", u"\"a\\\\b c\""},      // backslashes elsewhere stay single
        {u"\"", u"\"\\\"\""},
        {u"\u00e9t\u00e9 x", u"\"\u00e9t\u00e9 x\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted) << testing::U8(c.argument);
}

TEST(JoinWindowsCommandLine, AlwaysQuotesProgramAndTorrent) {
    // Without a configuration of the program's own, none is read: not the user's either.
    const ToolSetup bare{u"C:\\app\\aria2c.exe", u"", u""};
    auto listing = ListingArguments(bare, u"C:\\t\\a.torrent");
    EXPECT_EQ(JoinWindowsCommandLine(listing),
              u"\"C:\\app\\aria2c.exe\" \"C:\\t\\a.torrent\" -S --no-conf");
    auto download = DownloadArguments(bare, u"C:\\t\\a.torrent", u"C:\\t\\a.torrent.download\\",
                                      4012, false, u"0123456789abcdef");
    // Without a configuration of its own the program has the tool find peers every way: DHT
    // from several routers, over IPv6 too, local discovery, peer exchange, the ports mapped.
    const std::u16string routers = kDhtEntryPoints;
    const std::u16string finding =
        u" --enable-dht=true --enable-dht6=true --bt-enable-lpd=true "
        u"--enable-peer-exchange=true --enable-port-mapping=true --dht-entry-point=" +
        routers + u" --dht-entry-point6=" + routers;
    EXPECT_EQ(JoinWindowsCommandLine(download),
              u"\"C:\\app\\aria2c.exe\" \"C:\\t\\a.torrent\" -c --file-allocation=none "
              u"--allow-overwrite=true "
              u"--dir=C:\\t\\a.torrent.download\\ --stop-with-process=4012 "
              u"--gid=0123456789abcdef --auto-save-interval=5 --no-conf" +
                  finding);
    auto magnet = MetadataArguments(bare, u"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567",
                                    u"C:\\m\\", u"0123456789abcdef", 120);
    EXPECT_EQ(JoinWindowsCommandLine(magnet),
              u"\"C:\\app\\aria2c.exe\" "
              u"\"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567\" "
              u"--bt-metadata-only=true --bt-save-metadata=true --dir=C:\\m\\ "
              u"--bt-stop-timeout=120 --gid=0123456789abcdef --no-conf" +
                  finding);
    // The program's configuration and state folder, where it has them: the configuration then
    // says how peers are found, and only the routers are given.
    const ToolSetup own{u"aria2c", u"C:\\app\\aria2.conf", u"C:\\app\\"};
    auto verify = DownloadArguments(own, u"a.torrent", u"o", 0, true, u"fedcba9876543210");
    EXPECT_EQ(JoinWindowsCommandLine(verify),
              u"\"aria2c\" \"a.torrent\" -c --file-allocation=none --allow-overwrite=true --dir=o "
              u"--stop-with-process=0 --gid=fedcba9876543210 --auto-save-interval=5 "
              u"--conf-path=C:\\app\\aria2.conf --dht-entry-point=" +
                  routers + u" --dht-entry-point6=" + routers +
                  u" --dht-file-path=C:\\app\\dht.dat --dht-file-path6=C:\\app\\dht6.dat "
                  u"--check-integrity=true");
}

// Run ids are what the tool accepts, and a new one each time.
TEST(NewRunId, SixteenHexDigitsNotAllZeroAndNewEachTime) {
    std::set<std::u16string> seen;
    for (int i = 0; i < 200; ++i) {
        std::u16string id = NewRunId();
        ASSERT_EQ(id.size(), 16u);
        EXPECT_EQ(id.find_first_not_of(u"0123456789abcdef"), std::u16string::npos);
        // npos here would mean the id holds nothing but zeros.
        EXPECT_NE(id.find_first_not_of(u'0'), std::u16string::npos);
        seen.insert(id);
    }
    // The set drops duplicates, so one repeated id would leave 199.
    EXPECT_EQ(seen.size(), 200u);
    // The run number is the id's first six digits.
    EXPECT_EQ(RunNumber(u"0123456789abcdef"), u"012345");
}

}  // namespace
}  // namespace quarvel
