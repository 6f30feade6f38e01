// The camera behind a lane's serial line on the simulated card, and its protocol.
//
// Characters travel one per 32-bit little-endian word (the character in the first byte),
// at most 20 characters per frame, on destination (lane << 8) | 2.
//
//   - A command line ends with a carriage return (0x0d); line feeds are ignored, and a line
//     of nothing but its carriage return gets no reply.
//   - Every reply is one line that ends with a carriage return; a reply longer than 20
//     characters arrives split over several frames.
//   - "?"            the status line "VYXSIM-CAM lane <l> sh=<s> ga=<g> tm=<t>"
//   - "ID"           the identity line "VYXSIM-CAM rev 1.0"
//   - "SH?" "GA?" "TM?"   the value as "SH=<n>", "GA=<n>" or "TM=<n>"
//   - "SH<n>"        sets the shutter step, 0 to 9        (reply "OK")
//   - "GA<n>"        sets the gain, 0 to 255               (reply "OK")
//   - "TM<n>"        sets the trigger mode, 0 to 2         (reply "OK")
//   - anything else, or a value out of range: "ERR"
//   - a line longer than 80 characters is discarded with "ERR".
#ifndef KAVEL_SIM_SERIAL_CAMERA_H
#define KAVEL_SIM_SERIAL_CAMERA_H

#include <string>

namespace kavel {
namespace sim {

class SerialCamera {
  public:
    static const size_t MaxLine = 80;
    static const size_t MaxCharsPerFrame = 20;

    explicit SerialCamera(unsigned lane);

    // Takes received characters; returns the replies to the command lines they complete.
    std::string receive(const std::string &chars);

  private:
    std::string answer(const std::string &line);
    std::string setting(const std::string &arg, unsigned &value, unsigned max, const char *name);

    unsigned lane_;
    std::string line_;
    bool overflow_;
    unsigned shutter_;
    unsigned gain_;
    unsigned triggerMode_;
};

}  // namespace sim
}  // namespace kavel

#endif
