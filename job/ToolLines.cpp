#include "job/ToolLines.h"

#include <algorithm>
#include <unordered_set>

#include "output/Text.h"

namespace quarvel {

std::u16string FileTheToolCouldNotWrite(std::u16string_view line, const FilePlan& plan) {
    const std::size_t code = line.find(u"errorCode=1");
    if (code == std::u16string_view::npos || code + 12 > line.size() || line[code + 11] < u'5' ||
        line[code + 11] > u'8')
        return {};
    std::size_t start = line.find(u" the file ", code);
    std::size_t skip = 10;
    if (start == std::u16string_view::npos) {
        start = line.find(u" the directory ", code);
        skip = 15;
    }
    const std::size_t end = line.find(u", cause:", start);
    if (start == std::u16string_view::npos || end == std::u16string_view::npos || end < start)
        return {};
    std::u16string named(line.substr(start + skip, end - start - skip));
    std::replace(named.begin(), named.end(), u'\\', u'/');
    // The tool names it below the folder it was given; the longest tail of that which is a
    // planned file or folder is the one.
    std::unordered_set<std::u16string> planned;
    for (const PlannedFile& file : plan.files) {
        std::u16string path;
        for (const std::u16string& c : file.path) {
            path += (path.empty() ? u"" : u"/") + c;
            planned.insert(path);
        }
    }
    for (std::size_t at = named.find(u'/'); at != std::u16string::npos;
         at = named.find(u'/', at + 1)) {
        const std::u16string tail = named.substr(at + 1);
        if (planned.count(tail)) return tail;
    }
    return {};
}

void ToolLines::Restart() {
    lineSoFar_.clear();
    unwritable_.clear();
    controlFileRefused_ = false;
    controlFileUnwritten_ = false;
}

void ToolLines::Read(std::u16string_view text, const FilePlan& plan) {
    lineSoFar_ += text;
    std::size_t start = 0;
    for (std::size_t end = lineSoFar_.find(u'\n'); end != std::u16string::npos;
         start = end + 1, end = lineSoFar_.find(u'\n', start)) {
        const std::u16string_view line = std::u16string_view(lineSoFar_).substr(start, end - start);
        if (unwritable_.empty()) unwritable_ = FileTheToolCouldNotWrite(line, plan);
        // "Exception: [DefaultBtProgressInfoFile.cc:279] errorCode=1 info hash mismatch…": the
        // control file's loader, or its writer, in the tool this program ships.
        if (line.starts_with(u"Exception: [DefaultBtProgressInfoFile.cc:")) {
            if (line.find(u"Failed to write into the segment file") != std::u16string_view::npos)
                controlFileUnwritten_ = true;
            else
                controlFileRefused_ = true;
        }
    }
    lineSoFar_.erase(0, start);
    // A line that long is no line the program looks for.
    constexpr std::size_t kLongestLine = 8192;
    if (lineSoFar_.size() > kLongestLine) lineSoFar_.erase(0, lineSoFar_.size() - kLongestLine);
}

}  // namespace quarvel
