// The control file's reader on any bytes, judged for a torrent it may or may not fit, whole or cut
// at the read limit: never past its bytes, never claiming more done than the file's total.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tool/ControlFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    quarvel::ControlFileTorrent torrent;
    if (flags & 1) torrent = {u"abababababababababababababababababababab", 10 * 262144, 262144, 10};
    const quarvel::ControlFileVerdict verdict =
        quarvel::JudgeControlFile(bytes, (flags & 2) != 0, torrent);
    if (verdict.takes && verdict.progress.done > verdict.progress.total) __builtin_trap();
    if (verdict.takes != verdict.refusal.empty()) __builtin_trap();
    return 0;
}
