#pragma once

#include <array>
#include <string>

#include "OpenForms.h"
#include "output/ListingReader.h"

namespace quarvel::testing {

// The listing keys as the window has them: the captions of Label1..Label9.
inline std::array<std::u16string, kDetailFieldCount> ListingKeys() {
    WindowModel window = MakeMainWindow();
    std::array<std::u16string, kDetailFieldCount> keys;
    for (std::size_t i = 0; i < kDetailFieldCount; ++i)
        keys[i] = window.Get("Label" + std::to_string(i + 1)).caption;
    return keys;
}

}  // namespace quarvel::testing
