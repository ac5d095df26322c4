#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the tool prints what a torrent holds: the window shows a torrent's texts from its bytes
// in the tool's own form, so that both readings give one text.
namespace quarvel {

// A text of the torrent as the tool prints it: unchanged when the tool takes it for UTF-8 (well
// formed, with no control character but BS, TAB, LF, FF and CR), otherwise every byte but
// A-Z a-z 0-9 - . _ ~ percent-encoded.
std::string ToolShownText(std::string_view raw);

// A creation date as the tool prints it, "Tue, 14 Nov 2023 22:13:20 GMT"; nothing for a date
// the tool does not print (0) or one outside the years 1970 to 9999.
std::optional<std::u16string> ToolDateText(int64_t secondsSince1970);

}  // namespace quarvel
