#pragma once
// How long tests wait. A test never times the program: it waits for what
// must happen until a hang guard, and for what must not happen for a short
// spell that it names as such.

#include <chrono>

namespace tarvelo::test {

// A wait for something that must happen: an answer, a close, a file, a
// process's end. A correct program ends the wait at once, so only a hang
// reaches this, even under ThreadSanitizer on a machine that runs a second
// build and test run beside this one (a 31 MiB body has taken over 10 s
// there).
inline constexpr std::chrono::milliseconds hangGuard = std::chrono::seconds(120);

// A wait for something that must not happen (no answer, no message box):
// every such wait runs to its end when the program is right, so it is
// short, and a slow machine can only make it pass, never fail.
inline constexpr std::chrono::milliseconds quietSpell = std::chrono::milliseconds(300);

}  // namespace tarvelo::test
