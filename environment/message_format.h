// Message texts by code and their formatting. A text is a printf-style format with at most two arguments
// (%s for a text, %d for a number) taken in order; the formatting here is our own and never hands a text
// to printf as a format, so a text or an argument holding percent signs cannot read arguments that are not
// there. Every result is bounded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "diagnostics.h"
#include "message_codes.h"

namespace tessarin {

// A stored text, with its NUL, is at most this long; a longer one is cut.
inline constexpr std::size_t kMessageStoredLimit = 128;
// The longest text a formatted message can have.
inline constexpr std::size_t kFormattedMessageLimit = 255;

// The text of the code; "Message #%d." with the code when the code is not in the table. An empty slot gives
// an empty text.
std::string LoadMessage(MessageCode code);

// The code's text formatted with the arguments. Code 0 is not a message: the result is the first argument
// itself, percent signs and all.
std::string FormatMessage(MessageCode code, MessageArg first = {}, MessageArg second = {});

// Formats `format` with the arguments: %s and %d each take the next argument (rendered as given, text or
// number), %% is one percent sign, any other percent sequence stands as written. A placeholder without an
// argument renders nothing. The result is cut at kFormattedMessageLimit characters.
std::string FormatMessageText(std::string_view format, MessageArg first = {}, MessageArg second = {});

}  // namespace tessarin
