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

TextLines::Held& TextLines::Unshare() {
    held_ = held_ ? std::make_shared<Held>(*held_) : std::make_shared<Held>();
    return *held_;
}

void TextLines::Reserve(std::size_t lines, std::size_t units) {
    Held& held = Own();
    held.ends.reserve(lines);
    held.units.Reserve(units);
}

void TextLines::Add(std::u16string_view line) {
    Held& held = Own();
    char16_t* to = held.units.Extend(line.size() + 1);
    std::copy(line.begin(), line.end(), to);
    to[line.size()] = u'\0';
    held.ends.push_back(held.units.Size() - 1);
}

void TextLines::AppendToLast(std::u16string_view more) {
    AppendToLast(more.size(), [&](char16_t* to) {
        std::copy(more.begin(), more.end(), to);
        return more.size();
    });
}

void TextLines::Fit() {
    if (!held_) return;
    Held& held = Own();
    held.units.Fit();
    held.ends.shrink_to_fit();
}

}  // namespace quarvel
