// Which addresses the embedded page may hand to the desktop's browser when it asks for a new window. The page
// is the server's and may do this without a click, so only a plain web address leaves it: http or https with a
// host, no user information (which can disguise the real host), nothing that could end or split the browser's
// command-line argument, and not overlong. Anything else (file:, a network share, javascript:, data:, about:,
// custom schemes, relative addresses) opens nothing. Toolkit-free.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvel::ui {

// The longest address handed on, after encoding.
inline constexpr std::size_t kMaxNewWindowAddress = 2048;

// The address to hand to the desktop for a new-window request for `requested` (UTF-8), with bytes outside ASCII
// percent-encoded; none when the request must open nothing.
std::optional<std::string> NewWindowAddress(std::string_view requested);

} // namespace morvel::ui
