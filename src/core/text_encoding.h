#pragma once
// The text encodings a session can show and send in, with their stored names and labels.
#include "core/enum_table.h"

namespace quorl {

enum class TextEncoding { utf8, ascii, cp1251 };

QUORL_ENUM_TABLE(TextEncoding, 3, {"utf8", "UTF-8"}, {"ascii", "ASCII"},
                 {"cp1251", "Windows-1251"})

}  // namespace quorl
