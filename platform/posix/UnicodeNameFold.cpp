#include "platform/posix/UnicodeNameFold.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <string>

namespace quarvel {

namespace {

bool Ascii(std::u16string_view text) {
    for (char16_t c : text)
        if (c >= 0x80) return false;
    return true;
}

// One of ICU's string transformations into out, grown as it asks; false where ICU fails.
template <typename Transform>
bool Into(std::u16string& out, std::u16string_view in, Transform transform) {
    out.resize(in.size() + in.size() / 2 + 4);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = transform(in, out, status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status)) return false;
        out.resize(static_cast<std::size_t>(length));
        return true;
    }
    return false;
}

class CaselessFold : public NameFold {
  public:
    CaselessFold() {
        UErrorCode status = U_ZERO_ERROR;
        nfd_ = unorm2_getNFDInstance(&status);
        if (U_FAILURE(status)) nfd_ = nullptr;
    }

    void AppendKey(std::u16string_view name, std::u16string& key) const override {
        // Most names are ASCII, where the key is the name upper-cased.
        if (Ascii(name)) {
            for (char16_t c : name) key += (c >= u'a' && c <= u'z') ? c - 0x20 : c;
            return;
        }
        // Reused by each call on a thread: no allocation per name once they have grown.
        thread_local std::u16string decomposed, folded;
        std::u16string_view caseless = name;
        if (nfd_ &&
            Into(decomposed, name,
                 [&](auto in, auto& out, UErrorCode& status) {
                     return Normalize(in, out, status);
                 }) &&
            Into(folded, decomposed,
                 [](auto in, auto& out, UErrorCode& status) {
                     return u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), in.data(),
                                          static_cast<int32_t>(in.size()), U_FOLD_CASE_DEFAULT,
                                          &status);
                 }) &&
            Into(decomposed, folded, [&](auto in, auto& out, UErrorCode& status) {
                return Normalize(in, out, status);
            })) {
            caseless = decomposed;
        }
        // Where ICU failed, the name itself, still upper-cased below: a fold too few only for
        // what the casefold folders alone fold.
        for (std::size_t i = 0; i < caseless.size();) {
            UChar32 c;
            U16_NEXT(caseless.data(), i, caseless.size(), c);
            c = u_toupper(c);
            if (U_IS_BMP(c)) {
                key += static_cast<char16_t>(c);
            } else {
                key += U16_LEAD(c);
                key += U16_TRAIL(c);
            }
        }
    }

  private:
    int32_t Normalize(std::u16string_view in, std::u16string& out, UErrorCode& status) const {
        return unorm2_normalize(nfd_, in.data(), static_cast<int32_t>(in.size()), out.data(),
                                static_cast<int32_t>(out.size()), &status);
    }

    const UNormalizer2* nfd_ = nullptr;
};

}  // namespace

const NameFold& UnicodeNameFold() {
    static const CaselessFold fold;
    return fold;
}

}  // namespace quarvel
