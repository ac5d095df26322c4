#include "output/Utf8Decoder.h"

#include <string>

#include "output/Text.h"

namespace quarvel {

namespace {

class Utf8Decoder : public TextDecoder {
  public:
    void Append(std::string_view bytes, std::u16string& text) override {
        std::string joined;
        if (!tail_.empty()) {
            joined = tail_ + std::string(bytes);
            tail_.clear();
            bytes = joined;
        }
        // Keep back a sequence cut off at the end, to be decoded with the next bytes.
        std::size_t keep = 0;
        for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
            auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((b & 0xC0) == 0x80) continue;
            std::size_t need = Utf8SequenceLength(b);
            if (need > back) keep = back;
            break;
        }
        tail_.assign(bytes.substr(bytes.size() - keep));
        AppendUtf16(bytes.substr(0, bytes.size() - keep), text);
    }

  private:
    std::string tail_;
};

}  // namespace

std::unique_ptr<TextDecoder> MakeUtf8Decoder() {
    return std::make_unique<Utf8Decoder>();
}

}  // namespace quarvel
