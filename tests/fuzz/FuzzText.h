#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "output/Text.h"

// The readers take UTF-16: half the inputs are read as UTF-8, as the tool's output arrives, the
// other half as raw UTF-16 units, to reach every unit (NUL, lone surrogates) a decoder could pass.
inline std::u16string FuzzText(const uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    if (data[0] % 2 == 0) return quarvel::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    std::u16string text;
    for (std::size_t i = 1; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return text;
}
