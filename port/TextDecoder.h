#pragma once

#include <string>
#include <string_view>

namespace quarvel {

// Turns the tool's bytes into text. A character split between two calls is kept back and
// decoded whole on the next call.
class TextDecoder {
  public:
    virtual ~TextDecoder() = default;
    // The text of bytes after what text holds: a listing's megabytes decoded where they are
    // kept, not into a text of their own first.
    virtual void Append(std::string_view bytes, std::u16string& text) = 0;
    std::u16string Decode(std::string_view bytes) {
        std::u16string text;
        Append(bytes, text);
        return text;
    }
};

}  // namespace quarvel
