#pragma once

#include <cstddef>
#include <iterator>

namespace quarvel {

// A forward iterator over a list read by index (list[i]) that hands out its items by value, as
// lists of views into one shared text do.
template <typename List, typename Item>
class IndexIterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = const Item*;
    using reference = Item;
    IndexIterator() = default;
    IndexIterator(const List* list, std::size_t i) : list_(list), i_(i) {}
    Item operator*() const { return (*list_)[i_]; }
    IndexIterator& operator++() {
        ++i_;
        return *this;
    }
    IndexIterator operator++(int) { return IndexIterator(list_, i_++); }
    bool operator==(const IndexIterator& other) const { return i_ == other.i_; }

  private:
    const List* list_ = nullptr;
    std::size_t i_ = 0;
};

}  // namespace quarvel
