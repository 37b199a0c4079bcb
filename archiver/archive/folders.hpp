#pragma once
// Quote numbers and their folders' names: a quote's folder is named for its
// number, followed by the suffix of the quote's state.

#include <array>
#include <optional>
#include <string_view>

#include "error.hpp"

namespace tarvelo {

// True when `number` matches ^[a-zA-Z0-9_-]{1,100}$ and is no Windows device
// name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, in any case). The patterns are
// compiled once.
bool validNumber(std::string_view number);

// What a number that is not valid gets: where a folder is to be found or
// renamed, and where one is to be made.
inline const error errInvalidNumber{"Número do orçamento inválido."};
inline const error errNumberMakesNoFolder{"Número do orçamento inválido para criar uma pasta no Windows."};

enum class folderState { active, cancelled, deleted };

struct folderStateName {
  folderState state;
  std::string_view name;    // the name the panel uses
  std::string_view suffix;  // what the folder's name carries after the number
};
inline constexpr std::array<folderStateName, 3> folderStates{{
    {folderState::active, "active", ""},
    {folderState::cancelled, "cancelled", " - CANCELADO"},
    {folderState::deleted, "deleted", " - DELETADO"},
}};

// The state of an exact name the panel uses; none for any other text.
std::optional<folderState> stateNamed(std::string_view name);

// What the folder's name carries after the number in `state`.
std::string_view suffixOf(folderState state);

// The state that a folder named `name` gives quote `number`: the state whose
// suffix follows the number, byte for byte; none for any other name.
std::optional<folderState> stateOf(std::string_view name, std::string_view number);

// True when `name` is the number alone or followed by one state's suffix,
// byte for byte.
bool validFolderName(std::string_view name, std::string_view number);

}  // namespace tarvelo
