// Answers of the analyser's error box. The codes are the analyser's own: an
// OnError answer becomes Analyse's result, and Retry makes it analyse again.
// Plain C++, so a window toolkit's box can answer in these terms.
#pragma once

#include <cstdint>

enum class TErrorBoxAnswer : std::uint16_t { Cancel = 2, Retry = 4, Ignore = 5 };
