#pragma once
// The operating system's cryptographically secure random source.

#include <cstddef>
#include <string>

#include "error.hpp"

namespace tarvelo {

// `count` random bytes, or the platform's error. Any thread may call.
result<std::string> randomBytes(std::size_t count);

}  // namespace tarvelo
