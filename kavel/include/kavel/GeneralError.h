// The framework's exception: the source that raised it and a formatted message.
#ifndef KAVEL_GENERAL_ERROR_H
#define KAVEL_GENERAL_ERROR_H

#include <exception>
#include <string>

namespace kavel {

class GeneralError : public std::exception {
  public:
    GeneralError(const std::string &source, const std::string &message);

    // The error of source with a printf-style message; the caller throws it.
    static GeneralError create(const char *source, const char *format, ...)
        __attribute__((format(printf, 2, 3)));

    // "source: message".
    const char *what() const noexcept override;

    const std::string &source() const;

  private:
    std::string source_;
    std::string text_;
};

}  // namespace kavel

#endif
