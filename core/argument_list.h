// An argument list as the owners of statements and built-ins receive it from the machine. Owners that only
// read arguments (the tool registry, the families of built-ins) need this and the value store, not the machine.
#pragma once

#include <cstdint>
#include <span>

#include "value_store.h"

namespace tessarin {

// Operand stack entries: a value, or one of the markers.
using OperandEntry = std::int32_t;
inline constexpr OperandEntry kEmptyArgument = 0;  // an empty argument, or a reserved slot
inline constexpr OperandEntry kListMarker = -1;    // start of an argument list
inline constexpr OperandEntry kModifierMarker = -2; // the `;` between parameters and modifiers

// Values (kNoValue for an empty argument), parameters first, then modifiers.
struct ArgumentList {
  std::span<const OperandEntry> entries;  // everything above the list marker, the modifier marker included
  int parameters = 0;
  int modifiers = 0;
  ValueId parameter(int i) const;  // 0-based
  ValueId modifier(int i) const;
};

}  // namespace tessarin
