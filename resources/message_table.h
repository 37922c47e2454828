// The message table: the text of every message code, generated at build time from messages.txt.
#pragma once

#include <string_view>

#include "message_codes.h"

namespace tessarin {

// Text stored in slot (code - 1024), or an empty view for an empty slot or a slot out of range.
std::string_view MessageSlotText(int slot);

}  // namespace tessarin
