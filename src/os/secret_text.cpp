#include "os/secret_text.h"

#include <string.h>

namespace os {

void WipeString(std::string* s) {
  // Growing to the capacity writes zeros over the unused tail without moving the buffer.
  s->resize(s->capacity());
  explicit_bzero(s->data(), s->size());
  s->clear();
}

}  // namespace os
