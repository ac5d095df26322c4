// The path rules that differ between the systems, and the names the program makes itself.
#include <gtest/gtest.h>

#include "app/Paths.h"
#include "tool/RunChecks.h"

namespace quarvel {
namespace {

TEST(SafeFileName, KeepsANameSafeOnEverySystem) {
    const std::u16string longName(200, u'x');
    std::u16string cutInPair(kSafeNameLength - 1, u'y');
    cutInPair += u"📷";
    struct Case {
        std::u16string name, expected;
    } cases[] = {
        {u"Big Buck Bunny", u"Big Buck Bunny"},
        {u"Fotos été 📷", u"Fotos été 📷"},
        {u"../../etc/passwd", u"_.._etc_passwd"},
        {u"a\\b:c*d?e\"f<g>h|i", u"a_b_c_d_e_f_g_h_i"},
        {u"line\nbreak\x7f", u"line_break_"},
        {u".hidden", u"hidden"},
        {u"name. . ", u"name"},
        {u"CON", u"_CON"},
        {u"nul.txt", u"_nul.txt"},
        {u"com7", u"_com7"},
        {u"console", u"console"},
        {u"...", u""},
        {longName, longName.substr(0, kSafeNameLength)},
        {cutInPair, cutInPair.substr(0, kSafeNameLength - 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeFileName(c.name), c.expected) << std::string(c.name.begin(), c.name.end());
    }
}

TEST(PathOfFileUrl, NamesTheLocalFile) {
#ifdef _WIN32
    EXPECT_EQ(PathOfFileUrl(u"file:///C:/Users/u/a%20b+c.torrent"), u"C:\\Users\\u\\a b+c.torrent");
#else
    EXPECT_EQ(PathOfFileUrl(u"file:///home/u/a%20b+c%C3%A9.torrent"), u"/home/u/a b+cé.torrent");
    EXPECT_EQ(PathOfFileUrl(u"file://localhost/tmp/x.torrent"), u"/tmp/x.torrent");
#endif
    // Not a local file's URL: as given.
    EXPECT_EQ(PathOfFileUrl(u"file://server/share/x.torrent"), u"file://server/share/x.torrent");
    EXPECT_EQ(PathOfFileUrl(u"/home/u/file:x.torrent"), u"/home/u/file:x.torrent");
    EXPECT_EQ(PathOfFileUrl(u"file:///bad%zz"), u"file:///bad%zz");
}

TEST(FileNamePart, WhatFollowsTheLastDelimiter) {
#ifdef _WIN32
    EXPECT_EQ(FileNamePart(u"C:\\a b\\x.torrent"), u"x.torrent");
    EXPECT_EQ(FileNamePart(u"C:x.torrent"), u"x.torrent");
#else
    EXPECT_EQ(FileNamePart(u"/home/u/a\\b:c.torrent"), u"a\\b:c.torrent");
#endif
    EXPECT_EQ(FileNamePart(u"plain.torrent"), u"plain.torrent");
}

TEST(RunLockName, OneFolderOneName) {
    // Texts that name one folder give one lock; another folder or torrent another.
    const std::u16string hash = u"c12fe1c06bba254a9dc9f519b335aa7c1367a88a";
#ifdef _WIN32
    const std::u16string folder = u"C:\\Data\\Film";
    const std::u16string same[] = {u"C:\\Data\\Film\\", u"c:/data/film", u"C:\\DATA\\FILM//"};
#else
    const std::u16string folder = u"/data/film";
    const std::u16string same[] = {u"/data/film/", u"/data/film//"};
#endif
    for (const auto& text : same) EXPECT_EQ(RunLockName(hash, text), RunLockName(hash, folder));
    EXPECT_NE(RunLockName(hash, folder + u"2"), RunLockName(hash, folder));
    EXPECT_NE(RunLockName(hash.substr(1) + u"0", folder), RunLockName(hash, folder));
    EXPECT_EQ(JoinPath(folder, u"x"), folder + kPathDelimiter + u"x");
    EXPECT_EQ(JoinPath(folder + kPathDelimiter, u"x"), folder + kPathDelimiter + u"x");
}

}  // namespace
}  // namespace quarvel
