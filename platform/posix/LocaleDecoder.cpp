#include "platform/posix/LocaleDecoder.h"

#include <iconv.h>
#include <langinfo.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "output/Text.h"
#include "output/Utf8Decoder.h"

namespace quarvel {

namespace {

class IconvDecoder : public TextDecoder {
  public:
    explicit IconvDecoder(iconv_t cd) : cd_(cd) {}
    ~IconvDecoder() override { iconv_close(cd_); }

    void Append(std::string_view bytes, std::u16string& text) override {
        text += Converted(bytes);
    }

  private:
    std::u16string Converted(std::string_view bytes) {
        std::string input = tail_ + std::string(bytes);
        tail_.clear();
        std::u16string out(input.size() + 8, u'\0');
        char* in = input.data();
        std::size_t inLeft = input.size();
        char* outPtr = reinterpret_cast<char*>(out.data());
        std::size_t outLeft = out.size() * sizeof(char16_t);
        // Doubles the output room, keeping what is written.
        auto grow = [&] {
            std::size_t used = out.size() * sizeof(char16_t) - outLeft;
            out.resize(out.size() * 2);
            outPtr = reinterpret_cast<char*>(out.data()) + used;
            outLeft = out.size() * sizeof(char16_t) - used;
        };
        while (inLeft > 0) {
            if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
            if (errno == EINVAL) {  // cut off at the end: wait for the rest
                tail_.assign(in, inLeft);
                break;
            }
            if (errno == E2BIG) {
                grow();
                continue;
            }
            // A byte the character set does not know.
            if (outLeft < sizeof(char16_t)) grow();
            char16_t replacement = 0xFFFD;
            std::memcpy(outPtr, &replacement, sizeof replacement);
            outPtr += sizeof replacement;
            outLeft -= sizeof replacement;
            ++in;
            --inLeft;
        }
        out.resize(out.size() - outLeft / sizeof(char16_t));
        return out;
    }

    iconv_t cd_;
    std::string tail_;
};

bool IsUtf8(const std::string& charset) {
    return charset == "UTF-8" || charset == "utf8" || charset == "UTF8" ||
           charset == "ANSI_X3.4-1968" || charset.empty();
}

}  // namespace

std::unique_ptr<TextDecoder> MakeDecoder(const std::string& charset) {
    if (!IsUtf8(charset)) {
        const char* utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
        iconv_t cd = iconv_open(utf16, charset.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) return std::make_unique<IconvDecoder>(cd);
    }
    return MakeUtf8Decoder();
}

std::unique_ptr<TextDecoder> MakeLocaleDecoder() {
    return MakeDecoder(nl_langinfo(CODESET));
}

}  // namespace quarvel
