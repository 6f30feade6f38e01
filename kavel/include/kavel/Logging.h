// Named loggers with levels; messages at or above a logger's level go to standard error.
#ifndef KAVEL_LOGGING_H
#define KAVEL_LOGGING_H

#include <cstdint>
#include <memory>
#include <cstdarg>
#include <string>

namespace kavel {

class Logging;
using LoggingPtr = std::shared_ptr<Logging>;

class Logging {
  public:
    static constexpr uint32_t Critical = 50;
    static constexpr uint32_t Error = 40;
    static constexpr uint32_t Warning = 30;
    static constexpr uint32_t Info = 20;
    static constexpr uint32_t Debug = 10;

    // A logger named name; a quiet logger starts at Warning instead of the default level.
    static LoggingPtr create(const std::string &name, bool quiet = false);
    Logging(const std::string &name, bool quiet);

    // Level of every logger without a filter of its own (Info at start).
    static void setLevel(uint32_t level);
    // Level of the loggers whose name begins with prefix, the longest prefix winning.
    static void setFilter(const std::string &prefix, uint32_t level);

    void log(uint32_t level, const char *format, ...) __attribute__((format(printf, 3, 4)));
    void critical(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void info(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void debug(const char *format, ...) __attribute__((format(printf, 2, 3)));

    const std::string &name() const;
    // The level in force for this logger now.
    uint32_t level() const;

  private:
    void write(uint32_t level, const char *format, va_list args);

    std::string name_;
    bool quiet_;
};

}  // namespace kavel

#endif
