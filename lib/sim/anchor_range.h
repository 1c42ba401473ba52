#pragma once
// A window's cop spawn anchors as a lazy input range: anchors are worked out one
// at a time as the spawn loop asks, never stored. `Rule` says how many anchors
// a window has and how to make anchor number n; it may keep state between
// consecutive anchors (the spine's two anchors of a segment share one pose).
#include <cstddef>
#include <iterator>

namespace skorv_racer_sim::road {

// Where a cop may appear: ground position, road heading (not a car heading),
// distance along the road and the lateral offset used.
struct SpawnAnchor {
  double x = 0.0;
  double z = 0.0;
  double heading = 0.0;
  double s = 0.0;
  double lateral = 0.0;

  bool operator==(const SpawnAnchor&) const = default;
};

template <class Window, class Rule>
class AnchorRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = SpawnAnchor;
    using difference_type = std::ptrdiff_t;
    using pointer = const SpawnAnchor*;
    using reference = const SpawnAnchor&;

    iterator() = default;
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    iterator& operator++() {
      ++position_;
      load();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return position_ == o.position_; }

   private:
    friend class AnchorRange;
    iterator(const Window* window, std::size_t position) : window_(window), position_(position) {
      load();
    }
    void load() {
      if (window_ != nullptr && position_ < Rule::count(*window_)) {
        current_ = rule_.anchor(*window_, position_);
      }
    }

    const Window* window_ = nullptr;
    std::size_t position_ = 0;
    Rule rule_{};
    SpawnAnchor current_{};
  };

  // Borrows the window, which must outlive the range and its iterators.
  explicit AnchorRange(const Window& window) : window_(&window) {}
  iterator begin() const { return iterator(window_, 0); }
  iterator end() const { return iterator(window_, size()); }
  std::size_t size() const { return Rule::count(*window_); }

 private:
  const Window* window_;
};

}  // namespace skorv_racer_sim::road
