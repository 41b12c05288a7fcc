#pragma once
/// \file
/// Lists for the small lists the model keeps by the million: a pointer and
/// a 32-bit count, with or without a count of the room beside them.
/// CompactList (a formula node's children) is 16 bytes where a std::vector
/// takes 24; GrowingList (a formula cell's range precedents) needs no room
/// count, so the record holding it may use the 4 bytes after it. Both are
/// move-only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace vornix {

/// The items and their count, and how they are read; the lists below add how
/// they grow.
template <typename T>
class ListItems {
public:
    ListItems() = default;
    ~ListItems() { delete[] items_; }
    ListItems(const ListItems&) = delete;
    ListItems& operator=(const ListItems&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return items_; }
    T* end() { return items_ + size_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + size_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    T& back() { return items_[size_ - 1]; }

protected:
    /// Moves the items to a fresh array of `room` (at least size()).
    void move_to(size_t room) {
        T* fresh = new T[room];
        std::move(begin(), end(), fresh);
        delete[] items_;
        items_ = fresh;
    }
    /// Drops every item and the storage.
    void drop() {
        delete[] items_;
        items_ = nullptr;
        size_ = 0;
    }

    T* items_ = nullptr;
    uint32_t size_ = 0;
};

/// The first item makes room for `kFirst`, then the room doubles.
template <typename T, uint32_t kFirst = 2>
class CompactList : public ListItems<T> {
public:
    CompactList() = default;
    CompactList(CompactList&& other) noexcept { take(other); }
    CompactList& operator=(CompactList&& other) noexcept {
        if (this != &other) {
            this->drop();
            take(other);
        }
        return *this;
    }

    /// Makes room for n items in all.
    void reserve(size_t n) {
        if (n <= capacity_) {
            return;
        }
        if (n > UINT32_MAX) {
            throw std::length_error("too many entries for one formula's list");
        }
        this->move_to(n);
        capacity_ = static_cast<uint32_t>(n);
    }
    void push_back(T item) {
        if (this->size_ == capacity_) {
            reserve(std::max<size_t>(kFirst, size_t{capacity_} * 2));
        }
        this->items_[this->size_++] = std::move(item);
    }
    /// Drops every item and the storage.
    void clear() {
        this->drop();
        capacity_ = 0;
    }

private:
    void take(CompactList& other) {
        this->items_ = std::exchange(other.items_, nullptr);
        this->size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }

    uint32_t capacity_ = 0;
};

/// A list that only grows by push_back (until cleared), for a formula
/// cell's range precedents. Its room is the count rounded up to a power of
/// two, so it needs no field of its own.
template <typename T>
class GrowingList : public ListItems<T> {
public:
    GrowingList() = default;

    void push_back(T item) {
        // Full exactly when the count is a power of two (or zero).
        const uint32_t size = this->size_;
        if ((size & (size - 1)) == 0) {
            if (size == (uint32_t{1} << 31)) {
                throw std::length_error("too many entries for one formula's list");
            }
            this->move_to(size == 0 ? 1 : size_t{size} * 2);
        }
        this->items_[this->size_++] = std::move(item);
    }
    /// Drops every item and the storage.
    void clear() { this->drop(); }
};

}  // namespace vornix
