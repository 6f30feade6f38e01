// The framework library's version.
#include "kavel/Version.h"

namespace kavel {

std::string Version::current() { return "v1.0.0"; }

}  // namespace kavel
