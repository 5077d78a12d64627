// A test-only assembler and disassembler for compiled script code, so that tests can write any
// code shape as text, also shapes the compiler never emits (bad operands, cut-short code,
// unknown opcodes).
//
// Text form, one item per line; ';' starts a comment (outside quotes); blanks separate words:
//
//   string "text"                 a string constant (escapes \" \\ \n \r \t \xHH)
//   func NAME [result=N] [args=N] [unused=N] [symbols=A,B,...]
//                                 starts a function; symbols are the stored sizes (function
//                                 0 gets its implicit size-0 symbol in front of them)
//   LABEL:                        names the position of the next instruction
//   OPCODE [OPERAND...]           an instruction by its name, with exactly its operand count
//   .word N [N...]                raw words (unknown opcodes, cut-short code)
//
// Operands: integers in decimal (negative ones stored as two's complement) or 0x hex; for
// PushFloat a decimal float or 0x bits; for jumps a label or a position; for CallBuiltin a
// builtin name (or alias) or number; for CallScript a function name (its first function of
// that name) or index; for PushString an index or a quoted text (its first equal string, or
// a new string appended to the script).
//
// The disassembler writes this form back so that assembling its output gives the same script.
#pragma once

#include "formats/script/script_file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vd::test {

// Code lines only (no func or string lines). PushString takes indices only, CallScript
// indices only. Throws std::invalid_argument "line N: ..." on bad text.
std::vector<uint32_t> assembleCode(std::string_view text);

// One function: a func line, then its code. It is taken as a function other than function 0.
nox::script::Function assembleFunction(std::string_view text);

// A whole script; its name index is built.
nox::script::ScriptFile assembleScript(std::string_view text);

// Code lines of one function: builtins by name, strings and functions by index, jump targets
// that start an instruction as labels L<position>.
std::string disassembleCode(const std::vector<uint32_t>& code);
// The whole script; strings and functions are named where the name leads back to the same
// index.
std::string disassembleScript(const nox::script::ScriptFile& script);

} // namespace vd::test
