#pragma once
// `quorl-terminal --version` and `quorl-terminal --help`: answered on the terminal before the
// toolkit starts, so they open no window and need no display.
#include <optional>

namespace quorl {

// The exit status when the arguments ask for the version or the help (printed on stdout), else
// none and the window starts. Other arguments are the toolkit's (-platform, -style, …).
std::optional<int> answerInformationOptions(int argc, char** argv);

}  // namespace quorl
