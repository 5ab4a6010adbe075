// A buffer for a secret typed at a prompt: allocated once at its full size (so no copy is left
// behind by growing), kept out of swap where the system allows, and wiped when it is destroyed.
#pragma once

#include <cstddef>
#include <string_view>

namespace prompt {

class Secret {
 public:
  explicit Secret(size_t capacity);
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  std::string_view view() const { return {data_, size_}; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

  // Appends bytes; false (and nothing appended) when they do not fit.
  bool Append(const char* bytes, size_t n);
  // Removes the last UTF-8 character (or stray byte).
  void PopChar();
  // Wipes and empties the buffer.
  void Clear();

 private:
  void Release();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool locked_ = false;
};

}  // namespace prompt
