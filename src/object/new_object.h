// The one place where creating operations allocate an object: allocation failure, for the object itself
// or inside its constructor, becomes RESULT_OUT_OF_MEMORY after the partial object is taken apart.
#pragma once

#include <new>

#include "zema/results.h"

namespace zema {

// On success stores the new object (count 0) in *made; on failure leaves *made untouched.
template <class T>
[[nodiscard]] Result NewObject(T** made) noexcept {
  try {
    *made = new T();
  } catch (const std::bad_alloc&) {
    return RESULT_OUT_OF_MEMORY;
  }
  return RESULT_OK;
}

}  // namespace zema
