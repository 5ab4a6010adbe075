/*
 * Owns one zeroed heap block that stays at the same address until Release; appending and removing
 * only shift size_ within it. Moving hands the block over, and Release ends its life for both the
 * destructor and move assignment.
 */
#include "prompt/secret.h"

#include <string.h>
#include <sys/mman.h>

#include <cstdlib>
#include <utility>

#include "prompt/text.h"

namespace prompt {

Secret::Secret(size_t capacity) : capacity_(capacity) {
  // A capacity of 0 still gets one byte, so locking and wiping use the same adjusted size.
  data_ = static_cast<char*>(std::calloc(capacity_ ? capacity_ : 1, 1));
  if (!data_) std::abort();
  // Best effort: without the privilege or the limit for it the buffer is still wiped.
  locked_ = mlock(data_, capacity_ ? capacity_ : 1) == 0;
}

Secret::~Secret() { Release(); }

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      locked_(std::exchange(other.locked_, false)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    locked_ = std::exchange(other.locked_, false);
  }
  return *this;
}

void Secret::Release() {
  if (!data_) return;
  // Wiped while still locked and before the free, so the contents are gone when the pages may be
  // swapped or reused.
  explicit_bzero(data_, capacity_ ? capacity_ : 1);
  if (locked_) munlock(data_, capacity_ ? capacity_ : 1);
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  locked_ = false;
}

bool Secret::Append(const char* bytes, size_t n) {
  // size_ never exceeds capacity_, so subtracting cannot wrap, whereas size_ + n could.
  if (n > capacity_ - size_) return false;
  memcpy(data_ + size_, bytes, n);
  size_ += n;
  return true;
}

void Secret::PopChar() {
  size_t n = LastCharLength(view());
  explicit_bzero(data_ + size_ - n, n);
  size_ -= n;
}

void Secret::Clear() {
  if (data_) explicit_bzero(data_, size_);
  size_ = 0;
}

}  // namespace prompt
