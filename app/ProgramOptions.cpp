#include "app/ProgramOptions.h"

#include "output/Text.h"

namespace quarvel {

std::u16string ProgramVersionText() {
    return u"Quarvel " + Utf8ToUtf16(QUARVEL_VERSION);
}

std::optional<std::u16string> InformationRequest(const std::vector<std::u16string>& arguments) {
    if (arguments.size() != 1) return std::nullopt;
    if (arguments[0] == u"--version") return ProgramVersionText() + u"\n";
    if (arguments[0] == u"--help")
        return u"Usage: quarvel [FILE.torrent]  shows a torrent's details and downloads it\n";
    return std::nullopt;
}

}  // namespace quarvel
