// The memory lowering: accesses that the pack's memory routines make through raw word addresses
// become plain variable accesses where the block and word are constants.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "formats/script/script_file.h"
#include "tools/vardun_conv/convert/code_model.h"

namespace vd {

// The instruction indices of the (block, word, index) operands of an address: a call of builtin
// 211 or of one of the address routines with three operands; nothing for anything else.
std::optional<std::array<int, 3>> addressOperands(const nox::script::ScriptFile& script, const Code& code,
                                                  const Tree& tree, int operand);

// The symbol whose words cover word w: the last symbol starting at or before w, when it is not
// empty and reaches past w. Symbols lie back to back in index order, so it is also the first.
std::optional<size_t> coveringSymbol(const nox::script::Function& function, uint32_t w);

} // namespace vd
