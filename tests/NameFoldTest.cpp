// How names fold where the output folder's file system folds case: on Windows by the system's
// own mapping, checked over every BMP unit against the system's own comparison; on Linux by
// Unicode's data, checked over every code point against the Unicode Character Database's files,
// and only in folders whose file systems fold, checked on real volumes where the test can mount
// them. The downloads of such names are DownloadTest's.
#include <gtest/gtest.h>
#ifdef _WIN32
// Before the core's headers, whose names its macros rename.
#include <windows.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <vector>

#include "app/FilePlan.h"
#include "support/ProgramFolder.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"
#include "torrent/Metainfo.h"

#ifndef _WIN32
#include <unistd.h>

#include "platform/posix/UnicodeNameFold.h"
#include "support/MountedVolume.h"
#endif

namespace quarvel {
namespace {

namespace fs = std::filesystem;

std::u16string KeyOf(const NameFold& fold, std::u16string_view name) {
    std::u16string key;
    fold.AppendKey(name, key);
    return key;
}

#ifdef _WIN32

int CompareIgnoringCase(char16_t a, char16_t b) {
    return CompareStringOrdinal(reinterpret_cast<LPCWCH>(&a), 1, reinterpret_cast<LPCWCH>(&b), 1,
                                TRUE);
}

// Two units have one key exactly where the system's comparison without case, which is
// documented to compare as the file system does, holds them equal: every BMP unit sorted by
// that comparison, each run of equals is one key and the next run another. The plans take this
// fold by default once the system layer is made.
TEST(NameFold, WindowsFoldsEveryBmpUnitAsTheSystemCompares) {
    testing::TestSystem system;
    const NameFold* fold = system.FolderNameFold(u"C:\\");
    ASSERT_NE(fold, nullptr);
    std::vector<char16_t> units(0x10000);
    std::iota(units.begin(), units.end(), char16_t{0});
    std::u16string whole(units.begin(), units.end());
    std::stable_sort(units.begin(), units.end(), [](char16_t a, char16_t b) {
        return CompareIgnoringCase(a, b) == CSTR_LESS_THAN;
    });
    std::size_t folded = 0;
    std::u16string eachKey;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        const std::u16string key = KeyOf(*fold, std::u16string_view(&c, 1));
        ASSERT_EQ(key.size(), 1u) << std::hex << int(c);
        // '/' keys as itself and nothing else does, so a path's key keeps its components.
        ASSERT_EQ(key == u"/", c == u'/') << std::hex << int(c);
        if (i > 0) {
            const char16_t before = units[i - 1];
            const bool equal = CompareIgnoringCase(before, c) == CSTR_EQUAL;
            EXPECT_EQ(KeyOf(*fold, std::u16string_view(&before, 1)) == key, equal)
                << std::hex << int(before) << " and " << int(c);
            if (equal) ++folded;
        }
    }
    // A name's key is its units' keys.
    for (char16_t c : whole) eachKey += KeyOf(*fold, std::u16string_view(&c, 1));
    EXPECT_EQ(KeyOf(*fold, whole), eachKey);
    // Far beyond the scripts a hand list covered (about 220 units).
    std::printf("[ measured ] %zu units fold to another\n", folded);
    EXPECT_GT(folded, 1000u);
}

#else

// A field of a line of the Unicode Character Database: code points in hexadecimal, spaced.
std::u32string CodePoints(const std::string& field) {
    std::u32string out;
    std::istringstream in(field);
    std::string hex;
    while (in >> hex) out += static_cast<char32_t>(std::stoul(hex, nullptr, 16));
    return out;
}

std::u16string Utf16(const std::u32string& text) {
    std::u16string out;
    for (char32_t c : text) {
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = line.find(';', start)) != std::string::npos; start = end + 1)
        fields.push_back(line.substr(start, end - start));
    fields.push_back(line.substr(start));
    return fields;
}

constexpr char kData[] = "/usr/share/unicode/";

// Where the file systems fold, each character keys as what they map it to: its simple upper
// case (FAT's and exFAT's tables), its full and simple case folding and its canonical
// decomposition (the casefold folders of ext4, f2fs and tmpfs); so does a name of combining
// marks as any canonically equivalent order of them. Nothing else folds: every code point that
// the database assigns but neither maps nor decomposes keys as itself. Over all 1,114,112 code
// points, each between two letters, against the database's own files (unicode-data).
TEST(NameFold, LinuxFoldsEveryCodePointByUnicodesData) {
    std::ifstream unicodeData(std::string(kData) + "UnicodeData.txt");
    std::ifstream caseFolding(std::string(kData) + "CaseFolding.txt");
    if (!unicodeData || !caseFolding)
        GTEST_SKIP() << "the Unicode Character Database is not in " << kData << " (unicode-data)";
    // What the database says each character turns into: names a file system that folds holds
    // as the character's own.
    using Names = std::vector<std::u32string>;
    std::map<char32_t, Names> mapped;
    // Code points the database assigns, one a line or a block by its ends ("<CJK Ideograph,
    // First>"): ICU may hold a later Unicode, which maps some that this one leaves unassigned.
    std::vector<bool> assigned(0x110000);
    std::map<char32_t, int> marks;  // combining marks: their combining class, not 0
    std::map<char32_t, std::u32string> decompositions;  // the canonical ones
    std::string line;
    char32_t first = 0;
    while (std::getline(unicodeData, line)) {
        const std::vector<std::string> f = Fields(line);
        const char32_t c = CodePoints(f[0])[0];
        assigned[c] = true;
        if (f[1].ends_with("First>")) first = c;
        if (f[1].ends_with("Last>"))
            std::fill(assigned.begin() + first, assigned.begin() + c, true);
        if (f[3] != "0") marks[c] = std::stoi(f[3]);
        // The canonical decomposition (a compatibility one is tagged "<...>"), then the simple
        // upper and title case.
        if (!f[5].empty() && f[5][0] != '<') {
            mapped[c].push_back(CodePoints(f[5]));
            decompositions[c] = CodePoints(f[5]);
        }
        for (int field : {12, 14})
            if (!f[field].empty()) mapped[c].push_back(CodePoints(f[field]));
    }
    while (std::getline(caseFolding, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = Fields(line);
        // C, F and S; T is the Turkic folding, for Turkish and Azeri alone.
        if (f[1].find('T') == std::string::npos)
            mapped[CodePoints(f[0])[0]].push_back(CodePoints(f[2]));
    }
    ASSERT_GT(mapped.size(), 4000u);
    ASSERT_GT(marks.size(), 800u);
    const NameFold& fold = UnicodeNameFold();
    // Between two letters, as in a name, where marks may be reordered around it.
    auto between = [&](const std::u32string& text) {
        return KeyOf(fold, Utf16(U"x" + text + U"y"));
    };
    std::size_t unmapped = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const std::u16string key = between(std::u32string(1, c));
        const auto hex = static_cast<uint32_t>(c);
        ASSERT_EQ(key.find(u'/') != std::u16string::npos, c == U'/') << std::hex << hex;
        if (auto found = mapped.find(c); found != mapped.end()) {
            for (const std::u32string& to : found->second)
                EXPECT_EQ(key, between(to))
                    << std::hex << hex << " to " << static_cast<uint32_t>(to[0]);
            continue;
        }
        // Hangul syllables decompose by a rule of their own, not by a line of the database.
        if (!assigned[c] || (c >= 0xAC00 && c <= 0xD7A3)) continue;
        ++unmapped;
        EXPECT_EQ(key, u"X" + Utf16(std::u32string(1, c)) + u"Y") << std::hex << hex;
    }
    EXPECT_GT(unmapped, 250000u);
    // Two marks of different classes after a letter, in either order, are one name; so is a
    // character that decomposes, with a mark after it, and its decomposition with that mark.
    const auto [other, otherClass] = *marks.begin();
    for (const auto& [mark, markClass] : marks) {
        if (markClass == otherClass) continue;
        EXPECT_EQ(between({U'a', mark, other}), between({U'a', other, mark}))
            << std::hex << static_cast<uint32_t>(mark);
    }
    for (const auto& [c, to] : decompositions) {
        EXPECT_EQ(between(std::u32string{c, other}), between(to + other))
            << std::hex << static_cast<uint32_t>(c);
    }
    // The key is appended to what is there.
    std::u16string key = u"x/";
    fold.AppendKey(u"Ǆ \u00C9t\u00E9 Stra\u00DFe", key);
    EXPECT_EQ(key, u"x/" + KeyOf(fold, u"ǆ E\u0301TE\u0301 STRASSE"));
}

// Whether a folder folds, asked of real file systems: the test's own folder, whatever its file
// system, answers for itself (a name written, looked up in the other case); the volumes fold.
struct FolderCase {
    const char* what;
    std::optional<testing::VolumeKind> volume;  // none: the test's own folder
};

void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.what;
}

class FolderFold : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderFold, ThePlanFoldsWhereTheFolderDoes) {
    testing::TestSystem system;
    std::string row = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(row.begin(), row.end(), '/', '-');
    const fs::path dir =
        fs::temp_directory_path() / ("quarvel-fold-" + std::to_string(getpid()) + "-" + row);
    fs::remove_all(dir);
    // Removed last, after the volume in it is unmounted, however the test ends.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removed(&dir, [](auto* p) {
        std::error_code ignored;
        fs::remove_all(*p, ignored);
    });
    std::optional<testing::MountedVolume> volume;
    fs::path folder = dir / "own";
    if (GetParam().volume) {
        volume.emplace(*GetParam().volume, dir);
        if (!volume->mounted) GTEST_SKIP() << volume->why;
        folder = volume->folder;
    }
    fs::create_directories(folder / "empty");
    // The file system's own word: a name written, then looked up in the other case.
    testing::WriteFile(folder / "probe-a", "a");
    const bool folds = fs::exists(folder / "PROBE-A");
    fs::remove(folder / "probe-a");
    if (GetParam().volume) {
        ASSERT_TRUE(folds) << "this " << GetParam().what << " tells case apart";
    }
    // Asked of a folder holding a name, of an empty one, and of one not made yet.
    testing::WriteFile(folder / "Held.txt", "held");
    for (const fs::path& asked : {folder, folder / "empty", folder / "not" / "yet"})
        EXPECT_EQ(system.FolderNameFold(asked.u16string()) != nullptr, folds) << asked;

    // Each file the plan makes for the folder is a file of its own there; without the fold,
    // where the folder folds, some land on another's.
    const std::string bytes = testing::MakeTorrent(testing::CasePairLayout());
    const MetainfoRead read = ReadMetainfo(bytes);
    ASSERT_TRUE(read.info);
    auto writeAll = [&](const FilePlan& plan, const fs::path& into) {
        std::size_t lost = 0;
        for (const PlannedFile& file : plan.files) {
            const fs::path path = into / fs::path(SlashJoined(file.path));
            fs::create_directories(path.parent_path());
            if (system.WriteNewFile(path.u16string(), std::to_string(file.index)) !=
                System::WriteResult::Written)
                ++lost;
        }
        for (const PlannedFile& file : plan.files) {
            const fs::path path = into / fs::path(SlashJoined(file.path));
            if (testing::ReadFile(path) != std::to_string(file.index)) ++lost;
        }
        return lost;
    };
    const FilePlan plan = PlanFiles(*read.info, system.FolderNameFold(folder.u16string()));
    EXPECT_EQ(writeAll(plan, folder / "planned"), 0u);
    const std::size_t unfolded = writeAll(PlanFiles(*read.info, nullptr), folder / "unfolded");
    EXPECT_EQ(unfolded > 0, folds) << unfolded << " files lost without the fold";
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, FolderFold,
    ::testing::Values(FolderCase{"test's own folder", std::nullopt},
                      FolderCase{"FAT volume", testing::VolumeKind::Vfat},
                      FolderCase{"exFAT volume", testing::VolumeKind::Exfat},
                      FolderCase{"exFAT volume through FUSE", testing::VolumeKind::ExfatFuse},
                      FolderCase{"casefold folder of ext4", testing::VolumeKind::Ext4Casefold}),
    [](const ::testing::TestParamInfo<FolderCase>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

#endif

}  // namespace
}  // namespace quarvel
