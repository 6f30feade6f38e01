// The framework's exception.
#include "kavel/GeneralError.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kavel {

// Carries an error's source and its full text, "source: message", with create() building the
// message from a printf format.
GeneralError::GeneralError(const std::string &source, const std::string &message)
    : source_(source), text_(source + ": " + message) {}

GeneralError GeneralError::create(const char *source, const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A format that fails gives a negative length and leaves an empty message.
    std::vector<char> text(length > 0 ? length + 1 : 1, '\0');
    if (length > 0) vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return GeneralError(source ? source : "", text.data());
}

const char *GeneralError::what() const noexcept { return text_.c_str(); }

const std::string &GeneralError::source() const { return source_; }

}  // namespace kavel
