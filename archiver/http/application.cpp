/*
 * Runs a routed endpoint; a std::exception it throws becomes a 500 that replaces any half-written
 * answer.
 */
#include "application.hpp"

#include <exception>

namespace tarvelo {

void application::handle(route where, const requestHead& head, std::optional<bodyString>&& body, answer& out) {
  try {
    where->handle(*this, head, std::move(body), out);
  } catch (const std::exception&) {
    internalFailure(head, out);
  }
}

}  // namespace tarvelo
