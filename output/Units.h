#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace quarvel {

// A text of UTF-16 units written in place, grown as it is written and cut back where wanted,
// without the zeroing and the checks of a library string at every step: what holds a plan's
// paths while they are made, and a list's lines (TextLines).
class Units {
  public:
    Units() = default;
    // A copy holds exactly the units, no room beyond them.
    Units(const Units& other)
        : data_(new char16_t[other.size_]), size_(other.size_), capacity_(other.size_) {
        std::copy(other.data_.get(), other.data_.get() + size_, data_.get());
    }
    Units& operator=(const Units&) = delete;
    Units(Units&&) = default;
    Units& operator=(Units&&) = default;

    std::u16string_view View() const { return {data_.get(), size_}; }
    std::size_t Size() const { return size_; }
    void CutTo(std::size_t size) { size_ = size; }
    // Room for n more units at the end, counted in the text.
    char16_t* Extend(std::size_t n) {
        if (size_ + n > capacity_) Grow(size_ + n);
        char16_t* at = data_.get() + size_;
        size_ += n;
        return at;
    }
    void Append(std::u16string_view text) {
        char16_t* to = Extend(text.size());
        if (!text.empty()) std::memcpy(to, text.data(), text.size() * sizeof(char16_t));
    }
    void Append(char16_t c) { *Extend(1) = c; }
    void Assign(std::u16string_view text) {
        size_ = 0;
        Append(text);
    }
    // Room for this many units in all, so that writing them does not grow.
    void Reserve(std::size_t units) {
        if (units > capacity_) Grow(units);
    }
    // Gives back the room beyond the units, but a little, which is kept rather than copied away.
    void Fit() {
        if (capacity_ - size_ <= size_ / 8) return;
        std::unique_ptr<char16_t[]> fitted(new char16_t[size_]);
        std::copy(data_.get(), data_.get() + size_, fitted.get());
        data_ = std::move(fitted);
        capacity_ = size_;
    }

  private:
    // Apart from Extend, which is then small enough to be inlined wherever a unit is written.
    void Grow(std::size_t needed) {
        const std::size_t capacity = std::max({needed, 2 * capacity_, std::size_t{256}});
        std::unique_ptr<char16_t[]> grown(new char16_t[capacity]);
        std::copy(data_.get(), data_.get() + size_, grown.get());
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    std::unique_ptr<char16_t[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace quarvel
