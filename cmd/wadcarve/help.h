// wadcarve's help screens, laid out from its option table.
#ifndef WADCARVE_HELP_H_
#define WADCARVE_HELP_H_

#include <string>

#include "command_line.h"

namespace wadcarve {

// The whole screen; every line ends in a line feed.
std::string HelpScreenText(HelpScreen screen);

}  // namespace wadcarve

#endif  // WADCARVE_HELP_H_
