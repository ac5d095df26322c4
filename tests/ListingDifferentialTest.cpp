// Torrents made at random, with texts from a hostile alphabet, listed by the real tool and read
// by the window's logic: every field must show what the torrent's bytes say, in the window's
// form. The lasting guard that no text a torrent carries changes another field.
//
// A failure names its seed: QUARVEL_LISTING_SEED=N reruns that series (QUARVEL_LISTING_COUNT
// sets its length).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <variant>

#include "output/SizeText.h"
#include "output/Text.h"
#include "support/FormFixture.h"
// After the fixture, which brings the system (and windows.h) first.
#include "app/TorrentCheck.h"
#include "support/ChildProcess.h"
#include "support/TestText.h"
#include "support/TorrentMaker.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::U;

// ---- Bencode, written with sorted keys ----

struct B {
    // One alternative for each bencode type. The map keeps its keys in byte order, as bencode
    // demands of a dictionary, so MakeOne may insert them in any order.
    std::variant<int64_t, std::string, std::vector<B>, std::map<std::string, B>> v;
    // Recurses through lists and dictionaries. Strings carry their length in bytes and are not
    // escaped, so any byte can go in: 5 becomes "i5e" and "ab" becomes "2:ab".
    std::string Encode() const {
        if (const auto* i = std::get_if<int64_t>(&v)) return "i" + std::to_string(*i) + "e";
        if (const auto* s = std::get_if<std::string>(&v))
            return std::to_string(s->size()) + ":" + *s;
        std::string out;
        if (const auto* l = std::get_if<std::vector<B>>(&v)) {
            out = "l";
            for (const B& item : *l) out += item.Encode();
        } else {
            // Only the map is left here. A key is written as a string before its value: a length
            // of 5 gives "d6:lengthi5ee".
            out = "d";
            for (const auto& [key, value] : std::get<std::map<std::string, B>>(v))
                out += std::to_string(key.size()) + ":" + key + value.Encode();
        }
        return out + "e";
    }
};
B Int(int64_t i) {
    return B{i};
}
B Str(std::string s) {
    return B{std::move(s)};
}
B List(std::vector<B> l) {
    return B{std::move(l)};
}
using Dict = std::map<std::string, B>;

// ---- What the tool does with a torrent's texts ----

// The tool's own test for UTF-8: well-formed, and no control character but BS, TAB, LF, FF and
// CR. A text that fails it is shown percent-encoded as a whole.
bool ToolCallsUtf8(const std::string& s) {
    // The loop header has no increment: each branch moves on by the length of the sequence it
    // accepted. An empty text passes.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Checks the bounds before reading, so a sequence cut off by the end of the text fails.
        // The narrower ranges passed below rule out overlong forms (after 0xe0 and 0xf0),
        // surrogates (after 0xed) and values above U+10FFFF (after 0xf4).
        auto tail = [&](std::size_t at, unsigned lo = 0x80, unsigned hi = 0xbf) {
            return at < s.size() && static_cast<unsigned char>(s[at]) >= lo &&
                   static_cast<unsigned char>(s[at]) <= hi;
        };
        if ((c >= 0x20 && c <= 0x7e) || c == 0x08 || c == 0x09 || c == 0x0a || c == 0x0c ||
            c == 0x0d) {
            i += 1;
        } else if (c >= 0xc2 && c <= 0xdf && tail(i + 1)) {
            i += 2;
        } else if (c == 0xe0 && tail(i + 1, 0xa0) && tail(i + 2)) {
            i += 3;
        } else if (((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef) && tail(i + 1) &&
                   tail(i + 2)) {
            i += 3;
        } else if (c == 0xed && tail(i + 1, 0x80, 0x9f) && tail(i + 2)) {
            i += 3;
        } else if (c == 0xf0 && tail(i + 1, 0x90) && tail(i + 2) && tail(i + 3)) {
            i += 4;
        } else if (c >= 0xf1 && c <= 0xf3 && tail(i + 1) && tail(i + 2) && tail(i + 3)) {
            i += 4;
        } else if (c == 0xf4 && tail(i + 1, 0x80, 0x8f) && tail(i + 2) && tail(i + 3)) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Encodes every byte but letters, digits and "-._~", so a percent sign or a space is escaped too:
// "a b" becomes "a%20b".
std::string PercentEncode(const std::string& s) {
    std::string out;
    for (char ch : s) {
        // Where char is signed, a byte from 0x80 up would be negative and the shift below would
        // index before the digits.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A name as the tool shows and writes it: control characters written as %XX.
std::string ControlEscaped(const std::string& s) {
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            static const char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// The choice is made for the whole text: one bad byte also encodes its harmless neighbours, so "a
// b" followed by 0xff is shown as "a%20b%FF".
std::string AsShown(const std::string& s) {
    return ToolCallsUtf8(s) ? s : PercentEncode(s);
}

// A name or a path's part as the tool shows it: escaped where a text is printed raw.
std::string AsNamed(const std::string& s) {
    return ControlEscaped(AsShown(s));
}

// Names the tool refuses to write: a path that climbs out.
bool Traverses(const std::string& s) {
    if (s.empty()) return false;
    auto ends = [&](const std::string& t) {
        return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
    };
    return s == "." || s == ".." || s[0] == '/' || s.rfind("./", 0) == 0 ||
           s.rfind("../", 0) == 0 || s.find("/../") != std::string::npos ||
           s.find("/./") != std::string::npos || s.back() == '/' || ends("/.") || ends("/..");
}

// A file's path as the tool writes it: on Windows the characters Windows forbids are escaped.
std::string OnDisk(const std::string& s) {
#ifdef _WIN32
    // The slash is not in the set, as it separates the folders of a path, while a backslash inside
    // a name is escaped. "a:b" becomes "a%3Ab".
    std::string out;
    for (char ch : s) {
        if (std::string("\"*:<>?\\|").find(ch) != std::string::npos) {
            static const char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[static_cast<unsigned char>(ch) >> 4];
            out += kHex[ch & 15];
        } else {
            out += ch;
        }
    }
    return out;
#else
    return s;
#endif
}

// A raw text as one line of the window: each line break (CR LF, CR or LF) a space, no blanks
// (U+0020 and below) at either end.
std::u16string OneLine(const std::string& s) {
    std::string joined;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            joined += ' ';
            // Skips the LF of a CR LF pair so that the pair gives one space. LF followed by CR is
            // two breaks and gives two.
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            joined += s[i];
        }
    }
    return Trim(U(joined));
}

// Used on tracker addresses before AsShown, so that a line break at the end is dropped and not
// encoded as "%0A". It removes these four characters alone, fewer than the blanks OneLine trims.
std::string StripBlanks(const std::string& s) {
    const std::string blanks = "\r\n\t ";
    const std::size_t begin = s.find_first_not_of(blanks);
    // A text of blanks alone has no start: substr would throw for this position.
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

// Takes the number of bytes through the size functions of output/SizeText.h, so the expected texts
// follow a change of format there.
std::u16string Size(int64_t bytes) {
    return NormalizeSize(ToolSizeText(bytes));
}

// ---- The generator ----

const std::vector<std::string>& Pieces() {
    // Many pieces copy headings and rows of the tool's listing: after a line break piece, such a
    // text could pass for another field. Others are ill-formed bytes, blanks and path characters.
    // Adding or reordering pieces changes the torrent a given seed makes.
    static const std::vector<std::string> pieces = {
        "a",
        "Z",
        "0",
        "9",
        " ",
        "  ",
        "-",
        ".",
        "_",
        "~",
        "\t",
        "\r",
        "\n",
        "\r\n",
        "\n\r",
        "\x01",
        "\x1b",
        "\x7f",
        "\b",
        "\f",
        "\xe2\x80\xae",
        "\xe2\x81\xa6",
        "\xe2\x80\x8f",
        "\xe6\xbc\xa2\xe5\xad\x97",
        "\xf0\x9f\x98\x80",
        "e\xcc\x81",
        "\xc3\xa9",
        "\xff",
        "\xc3",
        "Name: fake",
        "Mode: single",
        "Mode: multi",
        "Info Hash: 0123456789abcdef0123456789abcdef01234567",
        "Announce:",
        " http://127.0.0.1:9/x",
        "idx|path/length",
        "===+====",
        "---+----",
        "  1|./fake.exe",
        "   |1.0GiB (1,073,741,824)",
        ">>>",
        "*** BitTorrent File Information ***",
        "Magnet URI: magnet:?xt=urn:btih:0123456789ABCDEF0123456789ABCDEF01234567&dn=x&tr=y",
        "Comment: c",
        "Created By: m",
        "Creation Date: Tue, 14 Nov 2023 22:13:20 GMT",
        "Piece Length: 1GiB",
        "The Number of Pieces: 9",
        "Total Length: 9.0GiB (9,663,676,416)",
        "URL List:",
        "Nodes:",
        "Files:",
        "This file is neither Torrent nor Metalink file.",
        "[#2089b0 1.0MiB/2.0MiB(50%) CN:1 DL:100KiB]",
        "Download complete: x",
        "Exception caught",
        "%",
        "%2",
        "%ZZ",
        "|",
        "./",
        "/",
        ":",
        "*",
        "?",
        "\\",
        "\"",
        "<",
        ">"};
    return pieces;
}

// One engine supplies every choice, so the order of the calls in MakeOne is part of what a seed
// means: an extra draw changes all that follow it. The standard leaves the distribution's
// algorithm open, so another standard library may make another torrent from the same seed.
class Generator {
  public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    // Both ends are included.
    int64_t Between(int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng_);
    }
    bool Chance(int percent) { return Between(1, 100) <= percent; }

    // The limit counts pieces, not characters, and none may be drawn, so empty texts occur.
    std::string Text(int most = 8) {
        const auto& pieces = Pieces();
        std::string text;
        const int count = static_cast<int>(Between(0, most));
        for (int i = 0; i < count; ++i)
            text += pieces[static_cast<std::size_t>(
                Between(0, static_cast<int64_t>(pieces.size()) - 1))];
        // Repeats the text until it has at least 3000 bytes. An empty one is replaced by "x"
        // first, as appending nothing would never end the loop.
        if (Chance(4)) {
            // A very long text.
            const std::string unit = text.empty() ? "x" : text;
            while (text.size() < 3000) text += unit;
        }
        return text;
    }
    // A name: mostly free of what the tool refuses in names.
    std::string Name() {
        std::string name;
        if (Chance(85)) {
            // Dots are kept, so "." and ".." can still come out of this branch and be refused.
            for (char c : Text(5))
                if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && c != '/') name += c;
        } else {
            name = Text(5);
        }
        // Filtering can remove everything, and no name is left empty.
        return name.empty() ? "n" : name;
    }

  private:
    std::mt19937_64 rng_;
};

// A field MakeOne leaves unset stays empty, and the test then expects the window to show nothing
// there. When the torrent is refused, the test does not look at the other members.
struct Expected {
    bool refused = false;
    std::u16string name, total, pieceLength, pieces, date, creator, mode, hash, comment;
    std::vector<std::u16string> announce, files;
    // Lines the tool's own listing must hold: the raw texts as the tool prints them.
    std::vector<std::string> toolLines;
};

struct Made {
    std::string bytes;
    Expected expected;
};

Made MakeOne(uint64_t seed) {
    Generator g(seed);
    Made made;
    Expected& e = made.expected;
    Dict root, info;

    const std::string name = g.Name();
    info["name"] = Str(name);
    std::string shownName = AsNamed(name);
    if (g.Chance(15)) {
        const std::string utf8Name = g.Name();
        info["name.utf-8"] = Str(utf8Name);
        shownName = AsNamed(utf8Name);
    }
    e.refused = Traverses(shownName);
    e.name = std::u16string(TrimStartView(U(shownName)));

    const bool single = g.Chance(40);
    int64_t total = 0;
    if (single) {
        total = g.Between(0, 200000);
        info["length"] = Int(total);
        e.files.push_back(U(OnDisk(shownName)) + u" - " + Size(total));
    } else {
        std::vector<B> files;
        const int count = static_cast<int>(g.Between(1, 4));
        for (int i = 0; i < count; ++i) {
            Dict file;
            const int64_t length = g.Between(0, 70000);
            file["length"] = Int(length);
            total += length;
            std::vector<std::string> parts;
            for (int p = g.Between(1, 3); p > 0; --p) parts.push_back(g.Name());
            std::vector<B> path;
            for (const auto& part : parts) path.push_back(Str(part));
            file["path"] = List(path);
            if (g.Chance(15)) {
                for (auto& part : parts) part = g.Name();
                std::vector<B> utf8;
                for (const auto& part : parts) utf8.push_back(Str(part));
                file["path.utf-8"] = List(utf8);
            }
            std::string shown = shownName;
            for (const auto& part : parts) shown += "/" + AsNamed(part);
            if (Traverses(shown)) e.refused = true;
            e.files.push_back(U(OnDisk(shown)) + u" - " + Size(length));
            files.push_back(B{file});
        }
        info["files"] = List(files);
    }
    const int64_t pieceLengths[] = {16384, 32768, 262144, 1 << 20, 16385, 3, int64_t{1} << 31};
    const int64_t pieceLength = pieceLengths[g.Between(0, 6)];
    const int64_t pieceCount = (total + pieceLength - 1) / pieceLength;
    info["piece length"] = Int(pieceLength);
    std::string hashes;
    for (int64_t i = 0; i < pieceCount * 20; ++i) hashes += static_cast<char>(g.Between(0, 255));
    info["pieces"] = Str(hashes);
    if (g.Chance(20)) info["private"] = Int(g.Between(0, 1));

    e.total = Size(total);
    e.pieceLength = Size(pieceLength);
    e.pieces = U(std::to_string(pieceCount));
    e.mode = single ? u"single" : u"multi";

    // Trackers: the announce list, or the one announce URL where there is no list.
    std::vector<std::vector<std::string>> tiers;
    if (g.Chance(70)) root["announce"] = Str("http://127.0.0.1:1/" + g.Text(3));
    if (g.Chance(60)) {
        std::vector<B> list;
        for (int t = g.Between(0, 3); t > 0; --t) {
            std::vector<B> tier;
            std::vector<std::string> shownTier;
            for (int u = g.Between(0, 3); u > 0; --u) {
                const std::string url = (g.Chance(80) ? "http://127.0.0.1:" : "") +
                                        std::to_string(g.Between(1, 65535)) + "/" + g.Text(4);
                tier.push_back(Str(url));
                shownTier.push_back(AsShown(StripBlanks(url)));
            }
            list.push_back(List(tier));
            if (!shownTier.empty()) tiers.push_back(shownTier);
        }
        root["announce-list"] = List(list);
    } else if (root.count("announce")) {
        tiers.push_back({AsShown(StripBlanks(std::get<std::string>(root["announce"].v)))});
    }
    for (const auto& tier : tiers) {
        std::string row;
        for (const auto& url : tier) row += " " + url;
        e.announce.push_back(OneLine(row));
    }

    if (g.Chance(50)) {
        const std::string comment = g.Text();
        root["comment"] = Str(comment);
        e.comment = OneLine(AsShown(comment));
    }
    if (g.Chance(15)) {
        const std::string comment = g.Text();
        root["comment.utf-8"] = Str(comment);
        e.comment = OneLine(AsShown(comment));
    }
    if (root.count("comment") || root.count("comment.utf-8")) {
        const B& comment = root.count("comment.utf-8") ? root["comment.utf-8"] : root["comment"];
        const std::string shown = AsShown(std::get<std::string>(comment.v));
        if (!shown.empty()) e.toolLines.push_back("\nComment: " + shown + "\n");
    }
    if (g.Chance(50)) {
        const std::string creator = g.Text();
        root["created by"] = Str(creator);
        e.creator = OneLine(AsShown(creator));
        if (!AsShown(creator).empty())
            e.toolLines.push_back("\nCreated By: " + AsShown(creator) + "\n");
    }
    if (g.Chance(60)) {
        const int64_t date = g.Chance(10) ? 0 : g.Between(1, 4102444800);
        root["creation date"] = Int(date);
        if (date != 0) {
            const std::time_t t = static_cast<std::time_t>(date);
            char text[64];
            std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&t));
            e.date = U(text);
            e.toolLines.push_back("\nCreation Date: " + std::string(text) + "\n");
        }
    }
    if (g.Chance(20)) root["encoding"] = Str(g.Chance(50) ? "GBK" : g.Text(3));
    if (g.Chance(30)) {
        std::vector<B> seeds;
        for (int s = g.Between(0, 3); s > 0; --s)
            seeds.push_back(Str("http://127.0.0.1:2/" + g.Text(4)));
        root["url-list"] = g.Chance(20) ? Str("http://127.0.0.1:3/" + g.Text(4)) : List(seeds);
    }
    if (g.Chance(20)) {
        std::vector<B> nodes;
        for (int n = g.Between(0, 3); n > 0; --n)
            nodes.push_back(List({Str(g.Text(3)), Int(g.Between(0, 70000))}));
        root["nodes"] = List(nodes);
    }

    const std::string infoBytes = B{info}.Encode();
    e.hash = U(testing::Hex(testing::Sha1(infoBytes)));
    root["info"] = B{info};
    made.bytes = B{root}.Encode();
    return made;
}

// An unset or empty variable gives the default. Text that does not start with a number counts as
// 0.
uint64_t EnvNumber(const char* name, uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : otherwise;
}

TEST(ListingDifferential, EveryFieldShowsWhatTheBytesSay) {
#ifdef _WIN32
    constexpr uint64_t kCount = 40;  // each run of the tool costs Wine a process start
#else
    constexpr uint64_t kCount = 300;
#endif
    const uint64_t seed = EnvNumber("QUARVEL_LISTING_SEED", std::random_device{}());
    const uint64_t count = EnvNumber("QUARVEL_LISTING_COUNT", kCount);
    SCOPED_TRACE("QUARVEL_LISTING_SEED=" + std::to_string(seed));
    testing::FormFixture f;
    f.UseRealTool();
    const fs::path file = f.dir / "t.torrent";
    int failures = 0;
    for (uint64_t i = 0; i < count && failures < 3; ++i) {
        const Made made = MakeOne(seed + i);
        SCOPED_TRACE("torrent " + std::to_string(i) + " (seed " + std::to_string(seed + i) + ")");
        testing::WriteFile(file, made.bytes);
        f.desktop.messages.clear();
        f.Browse(file);
        ASSERT_TRUE(f.RunToEnd(60s));
        TOpenForm& w = *f.form;
        const Expected& e = made.expected;
        const bool before = ::testing::Test::HasFailure();
        if (e.refused) {
            ASSERT_EQ(f.desktop.messages.size(), 1u);
            EXPECT_EQ(f.desktop.messages[0].text, u"Cannot open file \"t.torrent\".");
            EXPECT_EQ(w.Edit1.text, u"");
            EXPECT_TRUE(w.Memo2.lines.empty());
        } else {
            EXPECT_TRUE(f.desktop.messages.empty())
                << testing::U8(f.desktop.messages.empty() ? u"" : f.desktop.messages[0].text);
            // Shown without the bidirectional controls the torrent's texts may hold.
            auto shown = [](const TextLines& lines) {
                TextLines undisguised;
                for (std::u16string_view line : lines) undisguised.Add(Undisguised(line));
                return undisguised;
            };
            EXPECT_EQ(w.Edit1.text, Undisguised(e.name));
            EXPECT_EQ(w.Edit2.text, e.total);
            EXPECT_EQ(w.Edit3.text, e.pieceLength);
            EXPECT_EQ(w.Edit4.text, e.pieces);
            EXPECT_EQ(w.Edit5.text, e.date);
            EXPECT_EQ(w.Edit6.text, Undisguised(e.creator));
            EXPECT_EQ(w.Edit7.text, e.mode);
            EXPECT_EQ(w.Edit8.text, e.hash);
            EXPECT_EQ(w.Edit9.text, Undisguised(e.comment));
            EXPECT_EQ(w.Memo1.lines, shown(e.announce));
            // Each file where it will be written: a name this system cannot hold, or a second
            // file on one path, under the safe name the plan gives it.
            TextLines files = e.files;
            const MetainfoRead read = ReadMetainfo(made.bytes);
            if (read.info)
                ShowWrittenPaths(PlanFiles(*read.info, f.system.FolderNameFold(w.FolderEdit.text)),
                                 files);
            EXPECT_EQ(w.Memo2.lines, shown(files));
            EXPECT_FALSE(w.FolderEdit.text.empty());
            // The window shows those texts from the bytes: the tool must print the same (the
            // window keeps no listing once it is read; the tool lists it again).
            if (!e.toolLines.empty()) {
                const fs::path listed = f.dir / "t.listing";
                testing::ChildProcess tool(
                    {testing::Utf8Path(f.ToolFile()), testing::Utf8Path(file), "-S"}, listed);
                ASSERT_EQ(tool.Wait(60s), 0);
                const std::string listing = testing::ReadFile(listed);
                for (const std::string& line : e.toolLines)
                    EXPECT_NE(listing.find(line), std::string::npos) << line;
            }
        }
        if (!before && ::testing::Test::HasFailure()) {
            ++failures;
            testing::WriteFile(f.dir / ("failed-" + std::to_string(i) + ".torrent"), made.bytes);
        }
    }
}

}  // namespace
}  // namespace quarvel
