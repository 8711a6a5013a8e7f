// What a verdict looks like to people: the X-Zema header's value and the log line.
#pragma once

#include <string>
#include <string_view>

#include "message_filter.h"
#include "milter_settings.h"

namespace zema::milter {

// "clean", "blanked RULE category=N part=P; removed category=100 part=P", "unscanned: PROBLEM".
[[nodiscard]] std::string HeaderValue(const MessageVerdict& verdict);

// "ID: result=... action=... RULE category=N part=P; ...". id is the queue id or the Message-ID.
[[nodiscard]] std::string VerdictLogText(std::string_view id, std::string_view result, const MessageVerdict& verdict);

// The first finding the action applies to (the one a rejection names); null when there is none.
[[nodiscard]] const PartFinding* FirstFound(const MessageVerdict& verdict);

}  // namespace zema::milter
