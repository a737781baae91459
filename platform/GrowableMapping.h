#pragma once
// Large arrays that grow without copying: a private anonymous mapping that
// comes zero-filled and is grown by moving page tables (mremap) instead of
// copying its content. Large mappings are backed by huge pages where the
// system allows it, so filling a big array costs a few page faults instead
// of one per 4 KiB.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace platform {

// A zero-filled block of at least Bytes bytes, or nullptr.
void* mapZeroed(std::size_t Bytes);
// The block of mapZeroed (OldBytes as asked for then) grown or shrunk to
// NewBytes, moved where needed; added bytes are zero. nullptr when it cannot
// be done, and Block then stays as it was.
void* remapZeroed(void* Block, std::size_t OldBytes, std::size_t NewBytes);
// Gives the block back (Bytes as last asked for); nullptr is ignored.
void unmapZeroed(void* Block, std::size_t Bytes);

// A growable array of plain values in such a block: growing never copies
// its content, and reserving touches no memory, so a large array reserved
// ahead costs only the pages that get used. Throws std::bad_alloc where a
// std::vector would; Reserve reports it instead.
template <typename T> class GrowableArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowableArray() = default;
    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;
    ~GrowableArray() { unmapZeroed(data_, capacity_ * sizeof(T)); }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t I) { return data_[I]; }
    const T& operator[](std::size_t I) const { return data_[I]; }

    // Room for Count values; false when the memory cannot be had.
    bool Reserve(std::size_t Count) {
        if (Count <= capacity_) return true;
        void* p = data_ ? remapZeroed(data_, capacity_ * sizeof(T), Count * sizeof(T)) : mapZeroed(Count * sizeof(T));
        if (!p) return false;
        data_ = static_cast<T*>(p);
        capacity_ = Count;
        return true;
    }
    void push_back(const T& V) { insert(size_, V); }
    void insert(std::size_t At, const T& V) {
        makeRoom(1);
        std::memmove(data_ + At + 1, data_ + At, (size_ - At) * sizeof(T));
        data_[At] = V;
        ++size_;
    }
    void append(const T* Values, std::size_t Count) {
        makeRoom(Count);
        std::memcpy(data_ + size_, Values, Count * sizeof(T));
        size_ += Count;
    }
    void erase(std::size_t First, std::size_t Last) {
        std::memmove(data_ + First, data_ + Last, (size_ - Last) * sizeof(T));
        size_ -= Last - First;
    }
    // Keeps the first Count values (Count at most size()).
    void truncate(std::size_t Count) { size_ = Count; }
    // Empty, its memory given back.
    void Release() {
        unmapZeroed(data_, capacity_ * sizeof(T));
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    void makeRoom(std::size_t Count) {
        if (size_ + Count > capacity_ &&
            !Reserve(std::max<std::size_t>({size_ + Count, capacity_ + capacity_ / 4, 4096})))
            throw std::bad_alloc();
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace platform
