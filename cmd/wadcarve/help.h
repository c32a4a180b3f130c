#ifndef WADCARVE_HELP_H_
#define WADCARVE_HELP_H_

#include <string>

#include "flags.h"

namespace wadcarve {

// The whole screen, laid out from the option table; every line ends in a line feed.
std::string HelpScreenText(HelpScreen screen);

}  // namespace wadcarve

#endif  // WADCARVE_HELP_H_
