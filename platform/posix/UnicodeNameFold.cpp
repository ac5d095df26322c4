#include "platform/posix/UnicodeNameFold.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <string>
#include <vector>

namespace quarvel {

namespace {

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

bool Starter(std::u16string_view text) {
    UChar32 c;
    std::size_t i = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    return u_getCombiningClass(c) == 0;
}

class CaselessFold : public NameFold {
  public:
    CaselessFold() {
        UErrorCode status = U_ZERO_ERROR;
        nfd_ = unorm2_getNFDInstance(&status);
        if (U_FAILURE(status)) nfd_ = nullptr;
        // Each BMP unit's key, where a name's key is its units' keys: the unit and what it turns
        // into at each step begin with a starter (a character of combining class 0), so that
        // no reordering of combining marks reaches across two units. Others go through ICU.
        units_.resize(0x10000);
        std::u16string decomposed, caseless, key;
        for (char32_t c = 0; c < units_.size(); ++c) {
            const std::u16string unit(1, static_cast<char16_t>(c));
            if (U_IS_SURROGATE(c) || !nfd_ ||
                !Into(decomposed, unit,
                      [&](auto in, auto& out, UErrorCode& s) { return Normalize(in, out, s); }) ||
                decomposed.empty() || !Starter(decomposed) || !Caseless(unit, caseless) ||
                caseless.empty() || !Starter(caseless)) {
                continue;
            }
            key.clear();
            AppendUpper(caseless, key);
            if (key.size() == 1) {
                units_[c] = kOneUnit | key[0];
            } else if (key.size() <= 0xFF) {
                units_[c] = static_cast<uint32_t>(pool_.size() << 8 | key.size());
                pool_ += key;
            }
        }
    }

    void AppendKey(std::u16string_view name, std::u16string& key) const override {
        const std::size_t at = key.size();
        key.reserve(at + name.size());
        for (char16_t c : name) {
            const uint32_t unit = units_[c];
            if (unit & kOneUnit) {
                key += static_cast<char16_t>(unit);
            } else if (unit != 0) {
                key.append(pool_, unit >> 8, unit & 0xFF);
            } else {
                key.resize(at);
                return AppendSpelled(name, key);
            }
        }
    }

  private:
    // The canonical caseless form: NFD, full case folding, NFD again. out must be none of the
    // thread's own buffers.
    bool Caseless(std::u16string_view name, std::u16string& out) const {
        thread_local std::u16string decomposed, folded;
        auto normalize = [&](auto in, auto& to, UErrorCode& s) { return Normalize(in, to, s); };
        auto fold = [](auto in, auto& to, UErrorCode& s) {
            return u_strFoldCase(to.data(), static_cast<int32_t>(to.size()), in.data(),
                                 static_cast<int32_t>(in.size()), U_FOLD_CASE_DEFAULT, &s);
        };
        return nfd_ && Into(decomposed, name, normalize) && Into(folded, decomposed, fold) &&
               Into(out, folded, normalize);
    }

    static void AppendUpper(std::u16string_view text, std::u16string& key) {
        for (std::size_t i = 0; i < text.size();) {
            UChar32 c;
            U16_NEXT(text.data(), i, text.size(), c);
            c = u_toupper(c);
            if (U_IS_BMP(c)) {
                key += static_cast<char16_t>(c);
            } else {
                key += U16_LEAD(c);
                key += U16_TRAIL(c);
            }
        }
    }

    // A name the table does not spell (combining marks, characters beyond the BMP), through ICU.
    void AppendSpelled(std::u16string_view name, std::u16string& key) const {
        // Reused by each call on a thread: no allocation per name once it has grown.
        thread_local std::u16string caseless;
        // Where ICU failed, the name itself, still upper-cased: a fold too few only for what the
        // casefold folders alone fold.
        AppendUpper(Caseless(name, caseless) ? std::u16string_view(caseless) : name, key);
    }

    int32_t Normalize(std::u16string_view in, std::u16string& out, UErrorCode& status) const {
        return unorm2_normalize(nfd_, in.data(), static_cast<int32_t>(in.size()), out.data(),
                                static_cast<int32_t>(out.size()), &status);
    }

    const UNormalizer2* nfd_ = nullptr;
    // For each BMP unit its key: kOneUnit with the key's one unit, or where a longer key starts
    // in pool_ (bits 8 to 30) and its length (the low 8); 0 for a unit whose key depends on its
    // neighbours.
    static constexpr uint32_t kOneUnit = 1u << 31;
    std::vector<uint32_t> units_;
    std::u16string pool_;
};

}  // namespace

const NameFold& UnicodeNameFold() {
    static const CaselessFold fold;
    return fold;
}

}  // namespace quarvel
