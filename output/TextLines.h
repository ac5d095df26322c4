#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/IndexIterator.h"
#include "output/Units.h"

namespace quarvel {

// Lines of text held in one text, each followed by a NUL, and shared when copied: the Files list
// of a 100,000-file torrent is one allocation rather than one a line, made once by the listing's
// reader and held as it is by the job and by the window that shows it. Adding to lines that are
// shared copies them first, so a copy never sees another's changes.
class TextLines {
  public:
    TextLines() = default;
    // Implicit, as a vector of texts is the lines it holds.
    TextLines(const std::vector<std::u16string>& lines);  // NOLINT(google-explicit-constructor)
    TextLines(std::initializer_list<std::u16string_view> lines);

    std::size_t size() const { return held_ ? held_->ends.size() : 0; }
    bool empty() const { return size() == 0; }
    std::u16string_view operator[](std::size_t i) const {
        const std::size_t start = Start(i);
        return std::u16string_view(held_->units.View().data() + start, held_->ends[i] - start);
    }
    std::u16string_view front() const { return (*this)[0]; }
    std::u16string_view back() const { return (*this)[size() - 1]; }
    // Line i with a NUL after it, for what reads a C string in place.
    const char16_t* Terminated(std::size_t i) const {
        return held_->units.View().data() + Start(i);
    }
    // Every line with the NUL after it, in order: each line's length and one more, in all.
    std::u16string_view Text() const { return held_ ? held_->units.View() : std::u16string_view(); }

    using iterator = IndexIterator<TextLines, std::u16string_view>;
    using const_iterator = iterator;
    using value_type = std::u16string_view;
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }

    bool operator==(const TextLines& other) const;
    bool operator==(const std::vector<std::u16string>& lines) const;

    // Room for this many lines of this many units in all, so that adding them does not grow.
    void Reserve(std::size_t lines, std::size_t units);
    void Add(std::u16string_view line);
    // Adds to the end of the last line (there is one).
    void AppendToLast(std::u16string_view more);
    // Adds to the end of the last line what write(to) writes at to, at most most units, in place:
    // write returns how many it wrote.
    template <typename Write>
    void AppendToLast(std::size_t most, Write&& write) {
        Held& held = Own();
        char16_t* const to = held.units.Extend(most) - 1;  // over the last line's NUL
        const std::size_t written = write(to);
        held.units.CutTo(held.units.Size() - (most - written));
        to[written] = u'\0';
        held.ends.back() = held.units.Size() - 1;
    }
    // Gives back room reserved and not used (but a little).
    void Fit();

  private:
    // The units of all lines, each line's NUL after it.
    struct Held {
        Units units;
        std::vector<std::size_t> ends;  // where each line's NUL is
    };
    std::size_t Start(std::size_t i) const { return i == 0 ? 0 : held_->ends[i - 1] + 1; }
    // The lines as this alone holds them, copied first where they are shared.
    Held& Own() { return held_ && held_.use_count() == 1 ? *held_ : Unshare(); }
    Held& Unshare();

    std::shared_ptr<Held> held_;
};

}  // namespace quarvel
