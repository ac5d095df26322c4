#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "torrent/Metainfo.h"

// Where each of a torrent's files lands on this system, decided from the torrent's own file list
// before a byte is written. The tool writes a torrent's paths nearly as they stand, so a name
// this system cannot hold (a device name or a trailing dot on Windows, a name over the file
// system's limit) or two files on one path would lose a file; each such file gets a safe name,
// which the tool is told (--index-out).
namespace quarvel {

class NameFold;  // platform/System.h: how a file system tells names apart

struct PlannedFile {
    std::vector<std::u16string> path;  // where it is written: components below the output folder
    int64_t length = 0;
    std::size_t index = 0;  // the tool's index of the file, from 1, padding files counted
    bool padding = false;
    // The path differs from where the tool would write the file unasked.
    bool renamed = false;
    bool operator==(const PlannedFile&) const = default;
};

struct FilePlan {
    std::vector<PlannedFile> files;  // every file of the torrent, in its order
    // Where the tool would write each file unasked, '/'-joined below the output folder, as its
    // listing shows it.
    std::vector<std::u16string> toolPaths;
    // The content's top below the output folder as written (the file, or the torrent's folder),
    // and the name the tool is told to give its control file there (with ".aria2" after it):
    // the top's own, cut where that would be over the file system's limit.
    std::vector<std::u16string> top;
    std::vector<std::u16string> controlTop;
};

// fold: how the output folder's file system tells names apart (nullptr: names that differ in
// case are different files); names it holds as one get names of their own.
// torrentFile: the torrent file's name, which names a nameless torrent's content as the tool
// names it.
FilePlan PlanFiles(const Metainfo& info, const NameFold* fold, std::u16string_view torrentFile = {});

// A path component as this system can hold it, the way established clients mend names: control
// characters (a tab, a line break) each a "_", the bidirectional controls dropped (they make a
// name read as another); on Windows the trailing
// dots and spaces it would drop itself dropped, and a device name ("CON", "nul.txt") given a
// "_" before it; cut to kMaxNameLength, keeping its extension. Never empty.
std::u16string MendedName(std::u16string_view name);

// A path below a folder, from its components, with this system's delimiter.
std::u16string PathBelow(std::u16string_view folder, const std::vector<std::u16string>& components);

// Components joined by '/', as a web address ends and as the Files list shows a path.
std::u16string SlashJoined(const std::vector<std::u16string>& components);

// What the tool's control file's name ends in.
inline constexpr std::u16string_view kControlFileEnding = u".aria2";

// What tells the tool the renamed files' paths: one "--index-out=INDEX=PATH" each.
std::vector<std::u16string> IndexOutArguments(const FilePlan& plan);

// Why the planned files cannot be written into outputFolder on this system, naming the first
// that cannot, or empty: a whole path longer than longestPath (NameLength's measure; see
// System::LongestPath), or more renames than a command line holds.
std::u16string PlanRefusal(const FilePlan& plan, std::u16string_view outputFolder,
                           std::size_t longestPath);

}  // namespace quarvel
