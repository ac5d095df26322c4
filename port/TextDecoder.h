#pragma once

#include <string>
#include <string_view>

namespace quarvel {

// Turns the tool's bytes into text. A character split between two calls is kept back and
// decoded whole on the next call.
class TextDecoder {
  public:
    virtual ~TextDecoder() = default;
    virtual std::u16string Decode(std::string_view bytes) = 0;
};

}  // namespace quarvel
