#pragma once
// A stand-in for the processes that installing starts: it starts none, and
// keeps each command as it was asked for, to be held against literals.

#include <ostream>
#include <string>
#include <vector>

#include "system.hpp"

namespace tarvelo::test {

struct recordedCommand {
  std::string how;  // "run" (waited for) or "start"
  std::string program;
  std::vector<std::string> arguments;
  bool hidden = false;
  bool operator==(const recordedCommand&) const = default;
};

inline void PrintTo(const recordedCommand& c, std::ostream* out) {
  *out << c.how << " " << c.program << (c.hidden ? " (hidden)" : "");
  for (const auto& argument : c.arguments) *out << "\n  [" << argument << "]";
}

class recordingProcesses final : public processes {
 public:
  outcome run(const command& c) override { return record("run", c); }
  outcome start(const command& c) override { return record("start", c); }

  std::vector<recordedCommand> commands;

 private:
  outcome record(const char* how, const command& c) {
    commands.push_back({how, c.program, c.arguments, c.hidden});
    return {};
  }
};

}  // namespace tarvelo::test
