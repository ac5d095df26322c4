#pragma once

#include <array>
#include <string>

#include "OpenForms.h"
#include "output/ListingReader.h"

namespace quarvel::testing {

// The listing keys as the window has them: the captions of Label1..Label9.
inline std::array<std::u16string, kDetailFieldCount> ListingKeys() {
    std::array<std::u16string, kDetailFieldCount> keys;
    for (std::size_t i = 0; i < kDetailFieldCount; ++i) keys[i] = kListingKeys[i];
    return keys;
}

}  // namespace quarvel::testing
