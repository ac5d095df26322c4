#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FilePlan.h"
#include "app/TorrentCheck.h"
#include "output/Paths.h"
#include "output/Text.h"
#include "port/System.h"

using namespace quarvel;

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

Metainfo Torrent(const std::string& name, const std::vector<std::string>& paths) {
    Metainfo info;
    info.name = name;
    for (const std::string& path : paths) {
        MetainfoFile file;
        std::size_t start = 0;
        for (std::size_t end; (end = path.find('/', start)) != std::string::npos; start = end + 1)
            file.path.push_back(path.substr(start, end - start));
        file.path.push_back(path.substr(start));
        file.length = 1;
        info.files.push_back(std::move(file));
    }
    return info;
}

std::vector<std::u16string> Written(const FilePlan& plan) {
    std::vector<std::u16string> paths;
    for (const PlannedFile& file : plan.files) paths.push_back(SlashJoined(file.path));
    return paths;
}

std::string Shown(const std::vector<std::u16string>& paths) {
    std::string text;
    for (const std::u16string& p : paths) text += "[" + Utf16ToUtf8(p) + "]";
    return text;
}

// A stand-in for a file system's fold, which the system's own tests check: the plan only keeps
// apart what a fold holds as one.
class AsciiFold : public NameFold {
  public:
    void AppendKey(std::u16string_view name, std::u16string& key) const override {
        for (char16_t c : name) key += (c >= u'a' && c <= u'z') ? c - 0x20 : c;
    }
};
const AsciiFold kFold;

}  // namespace

// Every file of a hostile torrent gets a path of its own that this system can hold; what needs
// no mend stays as the tool would write it.
TEST(FilePlan, EveryFileGetsAPathOfItsOwn) {
    const std::string x300(300, 'x');
    const std::string cjk100 = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "漢";
        return s;
    }();
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::u16string> linux, windows;
        const NameFold* fold = nullptr;  // how the output folder tells names apart
    };
    const std::u16string x251 = Utf8ToUtf16(std::string(251, 'x'));
    const std::u16string x247 = Utf8ToUtf16(std::string(247, 'x'));
    const std::u16string cjk85 = Utf8ToUtf16(cjk100.substr(0, 85 * 3));
    const Case cases[] = {
        {"plain", {"a.txt", "b/c.bin"}, {u"t/a.txt", u"t/b/c.bin"}, {u"t/a.txt", u"t/b/c.bin"}},
        {"two files on one path",
         {"a.txt", "a.txt", "a (2).txt"},
         {u"t/a.txt", u"t/a (2).txt", u"t/a (2) (2).txt"},
         {u"t/a.txt", u"t/a (2).txt", u"t/a (2) (2).txt"}},
        {"case pair where case tells names apart",
         {"README", "readme"},
         {u"t/README", u"t/readme"},
         {u"t/README", u"t/readme"}},
        {"case pair where the folder folds case",
         {"README", "readme", "Readme", "readme (2)"},
         {u"t/README", u"t/readme (2)", u"t/Readme (3)", u"t/readme (2) (2)"},
         {u"t/README", u"t/readme (2)", u"t/Readme (3)", u"t/readme (2) (2)"},
         &kFold},
        {"trailing dot and space",
         {"x", "x.", "x "},
         {u"t/x", u"t/x.", u"t/x "},
         {u"t/x", u"t/x (2)", u"t/x (3)"}},
        {"device names",
         {"nul", "NUL.txt", "CON", "aux.txt", "COM1", "CONIN$", "lpt\u00B9.x", "COM10", "console"},
         {u"t/nul", u"t/NUL.txt", u"t/CON", u"t/aux.txt", u"t/COM1", u"t/CONIN$", u"t/lpt\u00B9.x",
          u"t/COM10", u"t/console"},
         {u"t/_nul", u"t/_NUL.txt", u"t/_CON", u"t/_aux.txt", u"t/_COM1", u"t/_CONIN$",
          u"t/_lpt\u00B9.x", u"t/COM10", u"t/console"}},
        {"a file, then a folder of its path",
         {"a", "a/b", "a/c"},
         {u"t/a", u"t/a (2)/b", u"t/a (2)/c"},
         {u"t/a", u"t/a (2)/b", u"t/a (2)/c"}},
        {"a folder, then a file of its path",
         {"a/b", "a"},
         {u"t/a/b", u"t/a (2)"},
         {u"t/a/b", u"t/a (2)"}},
        {"a file, then a folder below its path",
         {"a", "x/y", "a/b/c"},
         {u"t/a", u"t/x/y", u"t/a (2)/b/c"},
         {u"t/a", u"t/x/y", u"t/a (2)/b/c"}},
        {"a folder below another, then a file of its path",
         {"a/b/c", "x", "a/b"},
         {u"t/a/b/c", u"t/x", u"t/a/b (2)"},
         {u"t/a/b/c", u"t/x", u"t/a/b (2)"}},
        {"folders that differ in case",
         {"Dir/a", "dir/b", "dir/a"},
         {u"t/Dir/a", u"t/dir/b", u"t/dir/a"},
         {u"t/Dir/a", u"t/dir/b", u"t/dir/a"}},
        {"folders that differ in case where the folder folds case",
         {"Dir/a", "dir/b", "dir/A", "DIR"},
         {u"t/Dir/a", u"t/Dir/b", u"t/Dir/A (2)", u"t/DIR (2)"},
         {u"t/Dir/a", u"t/Dir/b", u"t/Dir/A (2)", u"t/DIR (2)"},
         &kFold},
        {"a folder met again after another, in another case, where the folder folds case",
         {"Dir/a", "x/b", "dir/c", "x/d"},
         {u"t/Dir/a", u"t/x/b", u"t/Dir/c", u"t/x/d"},
         {u"t/Dir/a", u"t/x/b", u"t/Dir/c", u"t/x/d"},
         &kFold},
        {"names over the limit, the extension kept",
         {x300 + ".mkv", x300 + ".mkv", cjk100},
         {u"t/" + x251 + u".mkv", u"t/" + x247 + u" (2).mkv", u"t/" + cjk85},
         {u"t/" + x251 + u".mkv", u"t/" + x247 + u" (2).mkv", u"t/" + Utf8ToUtf16(cjk100)}},
        {"bidirectional controls", {"abc\u202Egpj.exe"}, {u"t/abcgpj.exe"}, {u"t/abcgpj.exe"}},
        {"cut where a space was",
         {std::string(254, 'z') + " tail"},
         {u"t/" + std::u16string(254, u'z') + u" "},
         {u"t/" + std::u16string(254, u'z')}},
        {"no climbing out once controls are dropped",
         {"\u202E../x", "\u200E./y"},
         {u"t/_../x", u"t/_./y"},
         {u"t/_/x", u"t/_/y"}},
        {"escaped by the tool", {"what?.txt"}, {u"t/what?.txt"}, {u"t/what%3F.txt"}},
        {"a name that divides", {"a/b//c"}, {u"t/a/b/c"}, {u"t/a/b/c"}},
        {"control characters mended, not taken for the tool's escapes of them",
         {"a\tb/x", "a%09b/y", "a_b/z", "c\nd"},
         {u"t/a_b/x", u"t/a%09b/y", u"t/a_b/z", u"t/c_d"},
         {u"t/a_b/x", u"t/a%09b/y", u"t/a_b/z", u"t/c_d"}},
    };
    for (const Case& c : cases) {
        const FilePlan plan = PlanFiles(Torrent("t", c.paths), c.fold);
        const auto& expected = kWindows ? c.windows : c.linux;
        EXPECT_EQ(Written(plan), expected) << c.what << ": " << Shown(Written(plan));
        for (const PlannedFile& file : plan.files) {
            for (const std::u16string& part : file.path)
                EXPECT_LE(NameLength(part), kMaxNameLength);
        }
    }
}

// The tool is told the paths of the renamed files only, by their index among all of the
// torrent's files (padding counted), relative to its folder.
TEST(FilePlan, TheToolIsToldTheRenamedFiles) {
    Metainfo info = Torrent("t", {"a.txt", ".pad/3", "a.txt", "CON"});
    info.files[1].attr = "p";
    const FilePlan plan = PlanFiles(info, nullptr);
    EXPECT_TRUE(plan.files[1].padding);
    EXPECT_EQ(plan.toolPaths,
              (std::vector<std::u16string>{u"t/a.txt", u"t/.pad/3", u"t/a.txt", u"t/CON"}));
    std::vector<std::u16string> expected = {u"--index-out=3=t/a (2).txt"};
    if (kWindows) expected.push_back(u"--index-out=4=t/_CON");
    EXPECT_EQ(IndexOutArguments(plan), expected);
    EXPECT_EQ(plan.top, (std::vector<std::u16string>{u"t"}));
    EXPECT_EQ(plan.controlTop, (std::vector<std::u16string>{u"t"}));

    // A single file is the content itself, and the tool names its control file after it.
    Metainfo single;
    single.name = "con.txt";
    single.singleFile = true;
    single.files.push_back({{}, 5, {}});
    const FilePlan one = PlanFiles(single, nullptr);
    const std::u16string name = kWindows ? u"_con.txt" : u"con.txt";
    EXPECT_EQ(Written(one), (std::vector<std::u16string>{name}));
    EXPECT_EQ(one.top, (std::vector<std::u16string>{name}));
    EXPECT_EQ(one.controlTop, one.top);
    EXPECT_EQ(IndexOutArguments(one).size(), kWindows ? 1u : 0u);

    // A renamed torrent folder takes every file with it, and the control file, named for the
    // tool, follows it: "aux.aria2" would be a device on Windows.
    const FilePlan renamedTop = PlanFiles(Torrent("aux", {"a", "b"}), nullptr);
    EXPECT_EQ(renamedTop.top, (std::vector<std::u16string>{kWindows ? u"_aux" : u"aux"}));
    EXPECT_EQ(renamedTop.controlTop, renamedTop.top);
}

// The Files list planned anew for a folder that holds names as one (and back): each line
// begins where the new plan writes its file, padding has no line, and lines that are not one a
// file are left as they are.
TEST(FilePlan, TheFilesLinesFollowANewPlan) {
    Metainfo info = Torrent("t", {"Ab.txt", ".pad/1", "aB.txt", "c.txt"});
    info.files[1].attr = "p";
    const FilePlan apart = PlanFiles(info, nullptr);
    const FilePlan folded = PlanFiles(info, &kFold);
    const std::vector<std::u16string> shown = {u"t/Ab.txt - 1B", u"t/aB.txt - 1B", u"t/c.txt - 1B"};
    TextLines lines = shown;
    ShowReplannedPaths(apart, folded, lines);
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"t/Ab.txt - 1B", u"t/aB (2).txt - 1B",
                                                  u"t/c.txt - 1B"}));
    ShowReplannedPaths(folded, apart, lines);
    EXPECT_EQ(lines, shown);
    TextLines notOneAFile = {u"t/Ab.txt - 1B", u"t/aB.txt - 1B"};
    ShowReplannedPaths(apart, folded, notOneAFile);
    EXPECT_EQ(notOneAFile, (std::vector<std::u16string>{u"t/Ab.txt - 1B", u"t/aB.txt - 1B"}));
}

// Where no safe path exists, the download is refused before anything is written, with the file
// named; so is a plan whose renames the tool cannot be told.
TEST(FilePlan, RefusedWhereNoSafePathExists) {
    const FilePlan plan = PlanFiles(Torrent("t", {"short.txt", "deep/er.txt"}), nullptr);
    // A folder whose path leaves room for "/t/short.txt" but not for "/t/deep/er.txt".
    constexpr std::size_t kLongest = 259;
    const std::u16string near = std::u16string(u"C:") + kPathDelimiter + u"Downloads";
    const std::u16string deep = u"C:" + std::u16string(kLongest - 12 - 2, u'd');
    EXPECT_EQ(PlanRefusal(plan, near, kLongest), u"");
    const std::u16string refusal = PlanRefusal(plan, deep, kLongest);
    EXPECT_NE(refusal.find(u"\"t/deep/er.txt\""), std::u16string::npos) << Utf16ToUtf8(refusal);
    EXPECT_NE(refusal.find(u"shorter path"), std::u16string::npos);
    // Room for the files but not for the tool's record beside them (written through a
    // temporary name of 21 characters).
    const std::u16string record = PlanRefusal(plan, deep.substr(0, deep.size() - 2), kLongest);
    EXPECT_NE(record.find(u"record of this download (\"t.aria2\")"), std::u16string::npos)
        << Utf16ToUtf8(record);
    EXPECT_EQ(PlanRefusal(plan, deep.substr(0, deep.size() - 10), kLongest), u"");
    // Where long paths are enabled, the same folder holds them.
    EXPECT_EQ(PlanRefusal(plan, deep, 32767 - 8), u"");

    // Thousands of long names, all one name: each needs its own, and together they are more
    // than a command line holds.
    const FilePlan many = PlanFiles(
        Torrent("t", std::vector<std::string>(5000, std::string(200, 'n') + ".bin")), nullptr);
    EXPECT_EQ(Written(many).back(), u"t/" + std::u16string(200, u'n') + u" (5000).bin");
    EXPECT_NE(PlanRefusal(many, near, kLongest).find(u"4999 files"), std::u16string::npos);
}

// A planned path below a folder is the folder and its components joined one by one, whatever
// delimiter the folder ends in.
TEST(FilePlan, APathBelowAFolderJoinsItsComponents) {
    const PlannedPath path{u"t", u"sub", u"a.txt"};
    const std::vector<std::u16string> components{u"t", u"sub", u"a.txt"};
    for (const std::u16string folder : {u"", u"out", u"/out/", u"C:\\out\\", u"C:\\out"}) {
        EXPECT_EQ(PathBelow(folder, path), PathBelow(folder, components)) << Utf16ToUtf8(folder);
        EXPECT_EQ(PathBelow(folder, PlannedPath{}), folder);
    }
}
