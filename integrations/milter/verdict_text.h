// What a verdict looks like to people: the X-Zema header's value and the log line.
#pragma once

#include <string>
#include <string_view>

#include "message_filter.h"
#include "milter_settings.h"

namespace zema::milter {

// "clean", "blanked RULE category=N part=P; removed category=100 part=P", "unscanned: PROBLEM". The
// header says blanked or removed only when the message's bytes were changed (action blank and a new
// body); otherwise each such block is "found", and the action follows: "found RULE category=N
// part=P (action tag)".
[[nodiscard]] std::string HeaderValue(const MessageVerdict& verdict, FindingAction action);

// "ID: result=... action=... RULE category=N part=P; ...". id is the queue id or the Message-ID;
// blocks are named as in the header.
[[nodiscard]] std::string VerdictLogText(std::string_view id, std::string_view result, const MessageVerdict& verdict,
                                         FindingAction action);

// The first finding the action applies to (the one a rejection names); null when there is none.
[[nodiscard]] const PartFinding* FirstFound(const MessageVerdict& verdict);

}  // namespace zema::milter
