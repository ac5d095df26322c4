// The torrent reader on any bytes: refused with a reason or read, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tool/ToolTexts.h"
#include "torrent/Bencode.h"
#include "torrent/Metainfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const quarvel::MetainfoRead read = quarvel::ReadMetainfo(bytes);
    if (read.info.has_value() == !read.fault.empty()) __builtin_trap();  // exactly one of them
    if (read.info) {
        const quarvel::Metainfo& m = *read.info;
        if (quarvel::bencode::Check(m.infoBytes)) __builtin_trap();  // the info is a value itself
        (void)quarvel::ToolShownText(m.name);
        if (m.comment) (void)quarvel::ToolShownText(*m.comment);
        if (m.creationDate) (void)quarvel::ToolDateText(*m.creationDate);
        for (const quarvel::MetainfoFile& file : m.files)
            for (const auto& part : file.path) (void)quarvel::ToolShownText(part);
    }
    return 0;
}
