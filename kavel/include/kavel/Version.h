// The framework library's version.
#ifndef KAVEL_VERSION_H
#define KAVEL_VERSION_H

#include <string>

namespace kavel {

class Version {
  public:
    // The library's version text, such as "v1.0.0".
    static std::string current();
};

}  // namespace kavel

#endif
