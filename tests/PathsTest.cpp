// The path rules that differ between the systems, and the names the program makes itself.
#include <gtest/gtest.h>

#include "output/Paths.h"
#include "tool/RunChecks.h"

namespace quarvel {
namespace {

TEST(SafeFileName, KeepsANameSafeOnEverySystem) {
    const std::u16string longName(200, u'x');
    std::u16string cutInPair(kSafeNameLength - 1, u'y');
    cutInPair += u"📷";
    // As long as the system allows with room for " (999).torrent.download": 150 bytes on
    // Linux, where 100 CJK characters are 300 bytes and 70 emoji 280; 150 units on Windows.
    const std::u16string cjk = std::u16string(100, u'漢');
    std::u16string emoji;
    for (int i = 0; i < 70; ++i) emoji += u"📷";
#ifdef _WIN32
    const std::u16string cjkCut = cjk, emojiCut = emoji.substr(0, 140);
#else
    const std::u16string cjkCut = cjk.substr(0, 50), emojiCut = emoji.substr(0, 74);
#endif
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
        {cjk, cjkCut},
        {emoji, emojiCut},
        // Bidirectional controls make a name read as another: "abcexe.jpg".
        {u"abc\u202Egpj.exe", u"abcgpj.exe"},
        {u"\u2066a\u200Fb\u061C\u2069", u"ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeFileName(c.name), c.expected) << std::string(c.name.begin(), c.name.end());
    }
}

// Where the tool writes a torrent's path unasked: as it stands, but on Windows with the
// characters it cannot hold escaped ("a?b" as "a%3Fb"), which the program must look for.
TEST(ToolEscapedPath, AsTheToolWritesIt) {
    for (const char16_t* path : {u"film.mkv", u"été 漢 📷/.pad/1", u"a b/c", u"100%"})
        EXPECT_EQ(ToolEscapedPath(path), path);
#ifdef _WIN32
    EXPECT_EQ(ToolEscapedPath(u"what?/a*b\"x:y<>|\\"), u"what%3F/a%2Ab%22x%3Ay%3C%3E%7C%5C");
#else
    EXPECT_EQ(ToolEscapedPath(u"what?/a*b\"x:y<>|\\"), u"what?/a*b\"x:y<>|\\");
#endif
}

// The folder proposed for a torrent file can be made: a name near the system's limit is cut so
// that ".download" fits, between characters.
TEST(ProposedFolder, FitsTheNameLimit) {
    const std::u16string folder = std::u16string(u"dir") + kPathDelimiter;
    EXPECT_EQ(ProposedFolder(folder + u"a.torrent"),
              folder + u"a.torrent.download" + kPathDelimiter);
    const std::u16string longName = std::u16string(240, u'x') + u".torrent";  // 248 long
    EXPECT_EQ(ProposedFolder(folder + longName),
              folder + longName.substr(0, 246) + u".download" + kPathDelimiter);
    const std::u16string wide = std::u16string(84, u'漢') + u".torrent";
    const std::u16string proposed = ProposedFolder(folder + wide);
    const std::u16string name = proposed.substr(folder.size(), proposed.size() - folder.size() - 1);
    EXPECT_LE(NameLength(name), kMaxNameLength);
    EXPECT_TRUE(name.ends_with(u".download"));
#ifndef _WIN32
    EXPECT_EQ(name, std::u16string(82, u'漢') + u".download");  // 246 bytes + 9
#endif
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
