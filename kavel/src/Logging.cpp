// Named loggers: one default level and per-prefix filters, shared by the process.
#include "kavel/Logging.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace kavel {

namespace {

// Writes printf-style messages to stderr under a logger's name when their level reaches the
// logger's threshold. The default level and the prefix filters sit in one shared object behind a
// mutex, and the threshold is worked out anew for each message, so a change also reaches loggers
// made earlier. The named methods and log() pack their arguments and hand them to write(), which
// does the filtering and formatting.
struct Levels {
    std::mutex mtx;
    uint32_t level = Logging::Info;
    std::map<std::string, uint32_t> filters;
};

Levels &levels() {
    static Levels *shared = new Levels;  // loggers may log during static destruction
    return *shared;
}

const char *levelName(uint32_t level) {
    // Tested from the highest down, so a level between two names takes the lower name.
    if (level >= Logging::Critical) return "CRITICAL";
    if (level >= Logging::Error) return "ERROR";
    if (level >= Logging::Warning) return "WARNING";
    if (level >= Logging::Info) return "INFO";
    return "DEBUG";
}

}  // namespace

LoggingPtr Logging::create(const std::string &name, bool quiet) {
    return std::make_shared<Logging>(name, quiet);
}

Logging::Logging(const std::string &name, bool quiet) : name_(name), quiet_(quiet) {}

void Logging::setLevel(uint32_t level) {
    std::lock_guard<std::mutex> guard(levels().mtx);
    levels().level = level;
}

void Logging::setFilter(const std::string &prefix, uint32_t level) {
    std::lock_guard<std::mutex> guard(levels().mtx);
    levels().filters[prefix] = level;
}

const std::string &Logging::name() const { return name_; }

uint32_t Logging::level() const {
    std::lock_guard<std::mutex> guard(levels().mtx);
    size_t best = 0;
    bool found = false;
    uint32_t level = levels().level;
    for (const auto &filter : levels().filters) {
        // A filter applies when the name starts with its prefix, and the longest match wins: with
        // filters "a" and "a.b", the logger "a.b.c" takes the level of "a.b". A prefix longer than
        // the name cannot match, and an empty one matches every name.
        if (name_.compare(0, filter.first.size(), filter.first) == 0 &&
            (!found || filter.first.size() >= best)) {
            best = filter.first.size();
            found = true;
            level = filter.second;
        }
    }
    // Quiet only raises the default level; a matching filter overrides it, even with a lower
    // level.
    if (!found && quiet_ && level < Warning) level = Warning;
    return level;
}

void Logging::write(uint32_t level, const char *format, va_list args) {
    // level() has released the mutex by now, so formatting and output hold up no other logger.
    if (level < this->level()) return;
    va_list again;
    // The first vsnprintf only measures and consumes args; the copy serves the real formatting.
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    std::vector<char> text(length > 0 ? length + 1 : 1, '\0');
    if (length > 0) vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    fprintf(stderr, "%s:kavel.%s: %s\n", levelName(level), name_.c_str(), text.data());
}

// Each named method needs its own va_start and va_end, since a variadic function cannot pass its
// arguments on directly.
#define KAVEL_LOG_AT(method, lvl)                 \
    void Logging::method(const char *format, ...) { \
        va_list args;                               \
        va_start(args, format);                     \
        write(lvl, format, args);                   \
        va_end(args);                               \
    }

void Logging::log(uint32_t level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    write(level, format, args);
    va_end(args);
}

KAVEL_LOG_AT(critical, Critical)
KAVEL_LOG_AT(error, Error)
KAVEL_LOG_AT(warning, Warning)
KAVEL_LOG_AT(info, Info)
KAVEL_LOG_AT(debug, Debug)

#undef KAVEL_LOG_AT

}  // namespace kavel
