#pragma once
/// \file
/// A list for the small lists the model keeps by the million (a formula
/// node's children, a formula cell's range precedents): a pointer and two
/// 32-bit counts, 16 bytes where a std::vector takes 24. Move-only. The
/// first item makes room for `kFirst`, then the room doubles.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace vornix {

template <typename T, uint32_t kFirst = 2>
class CompactList {
public:
    CompactList() = default;
    ~CompactList() { delete[] items_; }
    CompactList(CompactList&& other) noexcept
        : items_(std::exchange(other.items_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    CompactList& operator=(CompactList&& other) noexcept {
        if (this != &other) {
            delete[] items_;
            items_ = std::exchange(other.items_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    CompactList(const CompactList&) = delete;
    CompactList& operator=(const CompactList&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return items_; }
    T* end() { return items_ + size_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + size_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    T& back() { return items_[size_ - 1]; }

    /// Makes room for n items in all.
    void reserve(size_t n) {
        if (n <= capacity_) {
            return;
        }
        if (n > UINT32_MAX) {
            throw std::length_error("too many entries for one formula's list");
        }
        T* fresh = new T[n];
        std::move(begin(), end(), fresh);
        delete[] items_;
        items_ = fresh;
        capacity_ = static_cast<uint32_t>(n);
    }
    void push_back(T item) {
        if (size_ == capacity_) {
            reserve(std::max<size_t>(kFirst, size_t{capacity_} * 2));
        }
        items_[size_++] = std::move(item);
    }
    /// Drops every item and the storage.
    void clear() {
        delete[] items_;
        items_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }

private:
    T* items_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

/// A list that only grows by push_back (until cleared), for a formula
/// cell's range precedents: a pointer and a 32-bit count, 12 bytes that
/// leave the padding after them to the record holding the list. Its room is
/// the count rounded up to a power of two, so it needs no field of its own.
template <typename T>
class GrowingList {
public:
    GrowingList() = default;
    ~GrowingList() { delete[] items_; }
    GrowingList(const GrowingList&) = delete;
    GrowingList& operator=(const GrowingList&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return items_; }
    T* end() { return items_ + size_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + size_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }

    void push_back(T item) {
        // Full exactly when the count is a power of two (or zero).
        if ((size_ & (size_ - 1)) == 0) {
            if (size_ == (uint32_t{1} << 31)) {
                throw std::length_error("too many entries for one formula's list");
            }
            T* fresh = new T[size_ == 0 ? 1 : size_t{size_} * 2];
            std::move(begin(), end(), fresh);
            delete[] items_;
            items_ = fresh;
        }
        items_[size_++] = std::move(item);
    }
    /// Drops every item and the storage.
    void clear() {
        delete[] items_;
        items_ = nullptr;
        size_ = 0;
    }

private:
    T* items_ = nullptr;
    uint32_t size_ = 0;
};

}  // namespace vornix
