// The builtin functions that a script calls with CallBuiltin: the game's 211, numbered 0 to
// 210, and the two that the Orvane engine adds, 1034 and 1051. The numbers are stored in every
// compiled script and never change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace nox::script {

// Script type codes, one byte each: 0 void, 1 int (also game objects: Object returns int),
// 2 float, 3 string, 4 object (walls, waypoints and the groups: what Wall, Waypoint,
// WaypointGroup, ObjectGroup and WallGroup return), 5 function (an argument that names a
// script function: timers, dialogs, callbacks).
//
// Their names: "void", "int", "float", "string", "object", "function"; "?" for any other code.
std::string_view typeName(uint8_t type);

inline constexpr uint8_t typeVoid = 0;
inline constexpr uint8_t typeInt = 1;
inline constexpr uint8_t typeFloat = 2;
inline constexpr uint8_t typeString = 3;
inline constexpr uint8_t typeObject = 4;
inline constexpr uint8_t typeFunction = 5;

// A count of 255 means "all of the arguments".
inline constexpr uint8_t allArguments = 255;

struct Builtin {
    std::string_view name;               // as scripts write it
    uint8_t resultType = 0;              // 0 (void) when it returns nothing
    std::vector<uint8_t> argumentTypes;  // in order
    uint8_t minArguments = allArguments;      // the fewest a call may give; missing ones are int 0
    uint8_t checkedArguments = allArguments;  // leading arguments whose types are checked
};

inline constexpr uint32_t gameBuiltinCount = 211;
inline constexpr uint32_t luauCallNumber = 1034;
inline constexpr uint32_t luauCallReturnNumber = 1051;
// CallBuiltin numbers the engine reserves for itself.
inline constexpr uint32_t engineRangeFirst = 1024;
inline constexpr uint32_t engineRangeLast = 2047;

// Indexed by builtin number 0-210; both counts 255 throughout.
extern const std::array<Builtin, gameBuiltinCount>& gameBuiltins;
// LuauCall and LuauCallReturn: the name (checked as a string) is required, up to four more
// values are passed unchecked.
extern const std::array<Builtin, 2>& engineBuiltins;
// The same tables, safe to use also while other files' statics are being initialised (the
// functions below use only these).
const std::array<Builtin, gameBuiltinCount>& gameBuiltinTable();
const std::array<Builtin, 2>& engineBuiltinTable();
extern const std::array<uint32_t, 2> engineBuiltinNumbers;  // 1034, 1051
// {number, alias}: 184 "Unknownb8", 185 "Unknownb9", 196 "Unknownc4" (the number in hex).
extern const std::array<std::pair<uint32_t, std::string_view>, 3> builtinAliases;

// Whether number is one of the 213 numbers of the table.
bool isBuiltinNumber(uint32_t number);

// The builtin of a number; throws std::out_of_range "no builtin N" outside the table.
const Builtin& builtin(uint32_t number);

// Exact, case-sensitive look-up of a table name or an alias.
std::optional<uint32_t> findBuiltin(std::string_view name);

// The alias of 184, 185 or 196; nothing for every other number.
std::optional<std::string_view> builtinAlias(uint32_t number);

// The builtin names a script may define a function of its own under: the three aliased
// builtins' table names (IsFriendly, IsPet, ImmediateUnBlind) and the two engine calls.
bool isOverridableBuiltinName(std::string_view name);

} // namespace nox::script
