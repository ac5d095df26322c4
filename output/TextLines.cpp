#include "output/TextLines.h"

#include <algorithm>

namespace quarvel {

TextLines::TextLines(const std::vector<std::u16string>& lines) {
    std::size_t units = 0;
    for (const std::u16string& line : lines) units += line.size() + 1;
    Reserve(lines.size(), units);
    for (const std::u16string& line : lines) Add(line);
}

TextLines::TextLines(std::initializer_list<std::u16string_view> lines) {
    for (std::u16string_view line : lines) Add(line);
}

bool TextLines::operator==(const TextLines& other) const {
    if (held_ == other.held_) return true;
    // The text with its NULs and where they are say the lines, and only they say them.
    return size() == other.size() && Text() == other.Text() &&
           (empty() || held_->ends == other.held_->ends);
}

bool TextLines::operator==(const std::vector<std::u16string>& lines) const {
    if (lines.size() != size()) return false;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if ((*this)[i] != lines[i]) return false;
    return true;
}

TextLines::Held::Held(const Held& other)
    : units(new char16_t[other.size]), size(other.size), capacity(other.size), ends(other.ends) {
    std::copy(other.units.get(), other.units.get() + other.size, units.get());
}

void TextLines::Held::Grow(std::size_t needed) {
    const std::size_t grown = std::max({needed, 2 * capacity, std::size_t{64}});
    std::unique_ptr<char16_t[]> more(new char16_t[grown]);
    std::copy(units.get(), units.get() + size, more.get());
    units = std::move(more);
    capacity = grown;
}

TextLines::Held& TextLines::Unshare() {
    held_ = held_ ? std::make_shared<Held>(*held_) : std::make_shared<Held>();
    return *held_;
}

void TextLines::Reserve(std::size_t lines, std::size_t units) {
    Held& held = Own();
    held.ends.reserve(lines);
    if (units > held.capacity) held.Grow(units);
}

void TextLines::Add(std::u16string_view line) {
    Held& held = Own();
    char16_t* to = held.Extend(line.size() + 1);
    std::copy(line.begin(), line.end(), to);
    to[line.size()] = u'\0';
    held.ends.push_back(held.size - 1);
}

void TextLines::AppendToLast(std::u16string_view more) {
    Held& held = Own();
    // Written over the last line's NUL.
    char16_t* to = held.Extend(more.size()) - 1;
    std::copy(more.begin(), more.end(), to);
    to[more.size()] = u'\0';
    held.ends.back() = held.size - 1;
}

void TextLines::Fit() {
    if (!held_) return;
    Held& held = Own();
    // A little room left over is kept rather than copied away.
    if (held.capacity - held.size > held.size / 8) {
        std::unique_ptr<char16_t[]> fitted(new char16_t[held.size]);
        std::copy(held.units.get(), held.units.get() + held.size, fitted.get());
        held.units = std::move(fitted);
        held.capacity = held.size;
    }
    held.ends.shrink_to_fit();
}

}  // namespace quarvel
