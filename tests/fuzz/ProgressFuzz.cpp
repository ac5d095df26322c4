// The progress reader on any text, from any state of the status fields.
#include <cstddef>
#include <cstdint>

#include "FuzzText.h"
#include "output/ProgressReader.h"

// Takes the starting state from the first byte and passes the rest to FuzzText, whose own first
// byte picks the decoding. The bar starts within 0 to 63, and an update that moves it outside 0 to
// 100 traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    quarvel::ProgressView now;
    now.number = u"#2089b0";
    now.size = (flags & 2) ? u"1.0MB/2.0MB" : u"";
    now.bar = (flags >> 2) % 101;
    const std::u16string text = FuzzText(data + 1, size - 1);
    const quarvel::ProgressUpdate update =
        quarvel::ReadProgress(text, now, (flags & 1) != 0, (flags & 0x80) ? u"2089b0" : u"");
    if (update.bar && (*update.bar < 0 || *update.bar > 100)) __builtin_trap();
    return 0;
}
