// The host's growable array.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Keeps its elements in a std::vector, so pointers, references and iterators into it end when the
// storage grows. Only append uses the growth step; insertAt leaves growth to the vector.
template <class T>
class ZkArray {
 public:
  // initPhysicalLength only reserves room: length() is still 0 afterwards. A growLength below 1
  // becomes 1, so that grow() asks for more than the present size even when the array is empty.
  explicit ZkArray(int initPhysicalLength = 0, int growLength = 8) : mGrowLength(growLength < 1 ? 1 : growLength) {
    if (initPhysicalLength > 0) mData.reserve(static_cast<std::size_t>(initPhysicalLength));
  }
  int length() const { return static_cast<int>(mData.size()); }
  int logicalLength() const { return length(); }
  int growLength() const { return mGrowLength; }
  bool isEmpty() const { return mData.empty(); }
  [[gnu::always_inline]] int append(const T& value) {
    if (mData.size() == mData.capacity()) [[unlikely]]
      grow();
    mData.push_back(value);
    return length() - 1;
  }
  // Throws std::out_of_range for a bad index, a negative one included, since it turns into a huge
  // size_t. operator[] doesn't check.
  T& at(int i) { return mData.at(static_cast<std::size_t>(i)); }
  const T& at(int i) const { return mData.at(static_cast<std::size_t>(i)); }
  T& operator[](int i) { return mData[static_cast<std::size_t>(i)]; }
  const T& operator[](int i) const { return mData[static_cast<std::size_t>(i)]; }
  ZkArray& removeAll() { mData.clear(); return *this; }
  // Needs 0 <= i < length(); insertAt also takes i == length(), which adds at the end.
  ZkArray& removeAt(int i) { mData.erase(mData.begin() + i); return *this; }
  ZkArray& insertAt(int i, const T& v) { mData.insert(mData.begin() + i, v); return *this; }
  bool contains(const T& v) const { return std::find(mData.begin(), mData.end(), v) != mData.end(); }
  // Index of the first element equal to v, or -1.
  int find(const T& v) const {
    auto it = std::find(mData.begin(), mData.end(), v);
    return it == mData.end() ? -1 : static_cast<int>(it - mData.begin());
  }
  T* asArrayPtr() { return mData.data(); }
  const T* asArrayPtr() const { return mData.data(); }
  typename std::vector<T>::const_iterator begin() const { return mData.begin(); }
  typename std::vector<T>::const_iterator end() const { return mData.end(); }

 private:
  // At least growLength more, and at least double: appending stays linear
  // for arrays of millions of elements.
  [[gnu::noinline]] void grow() { mData.reserve(std::max(mData.size() + static_cast<std::size_t>(mGrowLength), mData.size() * 2)); }

  std::vector<T> mData;
  // At least 1. With 8, a full array of 4 grows to room for 12, one of 20 to 40.
  int mGrowLength;
};
