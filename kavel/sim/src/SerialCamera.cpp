// The simulated camera's command interpreter on its serial line.
#include "kavel/sim/SerialCamera.h"

#include <cctype>
#include <cstdio>

namespace kavel {
namespace sim {

// Gathers characters into line_ until a carriage return, then has answer pick the command and
// setting read or change its value. line_ and overflow_ last between receive calls, so a command
// may arrive in pieces and one call may return several replies.
SerialCamera::SerialCamera(unsigned lane)
    : lane_(lane), overflow_(false), shutter_(0), gain_(0), triggerMode_(2) {}

std::string SerialCamera::receive(const std::string &chars) {
    std::string replies;
    for (char c : chars) {
        // Dropping line feeds lets CR LF endings work without producing an empty command.
        if (c == '\n') continue;
        if (c != '\r') {
            if (line_.size() < MaxLine)
                line_ += c;
            else
                overflow_ = true;
            continue;
        }
        // An overlong line is refused as a whole, so its kept beginning is never run as a command.
        if (overflow_)
            replies += "ERR\r";
        else if (!line_.empty())
            replies += answer(line_) + "\r";
        line_.clear();
        overflow_ = false;
    }
    return replies;
}

std::string SerialCamera::answer(const std::string &line) {
    char text[96];
    if (line == "?") {
        std::snprintf(text, sizeof text, "VYXSIM-CAM lane %u sh=%u ga=%u tm=%u", lane_, shutter_,
                      gain_, triggerMode_);
        return text;
    }
    if (line == "ID") return "VYXSIM-CAM rev 1.0";
    std::string cmd = line.substr(0, 2);
    std::string arg = line.size() > 2 ? line.substr(2) : std::string();
    if (cmd == "SH") return setting(arg, shutter_, 9, "SH");
    if (cmd == "GA") return setting(arg, gain_, 255, "GA");
    if (cmd == "TM") return setting(arg, triggerMode_, 2, "TM");
    return "ERR";
}

// "?" reads the value, digits set it.
std::string SerialCamera::setting(const std::string &arg, unsigned &value, unsigned max,
                                  const char *name) {
    if (arg == "?") return std::string(name) + "=" + std::to_string(value);
    // Three digits at most keep n within 999, so the sum cannot overflow.
    if (arg.empty() || arg.size() > 3) return "ERR";
    unsigned n = 0;
    for (char c : arg) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return "ERR";
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > max) return "ERR";
    // Reached only after every check, so an ERR leaves the old value: GA255 is stored, GA256 is
    // not.
    value = n;
    return "OK";
}

}  // namespace sim
}  // namespace kavel
