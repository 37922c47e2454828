// Message texts by code and their bounded formatting.
#include "message_format.h"

#include <algorithm>

#include "message_table.h"

namespace tessarin {

namespace {

// Appends up to what still fits below the limit.
void AppendBounded(std::string& out, std::string_view text) {
  // The guard keeps the unsigned subtraction below from wrapping round if the text were already
  // past the limit.
  if (out.size() >= kFormattedMessageLimit) return;
  out.append(text.substr(0, kFormattedMessageLimit - out.size()));
}

void AppendArgument(std::string& out, const MessageArg& argument) {
  switch (argument.kind()) {
    case MessageArg::Kind::None:
      return;
    case MessageArg::Kind::Text:
      AppendBounded(out, argument.text());
      return;
    case MessageArg::Kind::Number:
      AppendBounded(out, std::to_string(argument.number()));
      return;
  }
}

}  // namespace

std::string LoadMessage(MessageCode code) {
  // The lower bound is tested first, so the distance from kFirstMessageCode is only taken for
  // codes at or above it.
  if (code < kFirstMessageCode || code - kFirstMessageCode >= kMessageSlots) {
    return "Message #" + std::to_string(code) + ".";
  }
  std::string_view text = MessageSlotText(code - kFirstMessageCode);
  // The limit counts the NUL, so with 128 at most 127 characters are kept.
  return std::string(text.substr(0, kMessageStoredLimit - 1));
}

std::string FormatMessageText(std::string_view format, MessageArg first, MessageArg second) {
  const MessageArg* arguments[] = {&first, &second};
  std::size_t next_argument = 0;
  std::string out;
  out.reserve(std::min(kFormattedMessageLimit, format.size() + 32));
  for (std::size_t i = 0; i < format.size() && out.size() < kFormattedMessageLimit; ++i) {
    char c = format[i];
    // A percent sign at the very end has no conversion after it and is copied; this test also
    // keeps format[i + 1] in range.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char conversion = format[i + 1];
    if (conversion == '%') {
      out += '%';
      ++i;
    } else if (conversion == 's' || conversion == 'd') {
      if (next_argument < 2) AppendArgument(out, *arguments[next_argument]);
      // Counts on past the last argument, so a third placeholder is consumed but renders nothing.
      ++next_argument;
      ++i;
    } else {
      // Only the percent sign is written and i stays on it, so "%x" yields its "x" in the next
      // round as an ordinary character.
      out += c;
    }
  }
  return out;
}

std::string FormatMessage(MessageCode code, MessageArg first, MessageArg second) {
  if (code == 0) return FormatMessageText("%s", first);
  return FormatMessageText(LoadMessage(code), first, second);
}

}  // namespace tessarin
