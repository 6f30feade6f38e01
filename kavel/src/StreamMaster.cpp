// Base stream master: its slave list is replaced whole on change, so that sending needs no
// lock while the slaves run.
#include "kavel/interfaces/stream/Master.h"

#include <utility>

namespace kavel {
namespace interfaces {
namespace stream {

MasterPtr Master::create() { return std::make_shared<Master>(); }

Master::Master() : slaves_(std::make_shared<const SlaveList>()) {}

Master::~Master() = default;

void Master::addSlave(SlavePtr slave) {
    if (!slave) return;
    std::lock_guard<std::mutex> guard(mtx_);
    auto list = std::make_shared<SlaveList>(*slaves_);
    list->push_back(std::move(slave));
    slaves_ = std::move(list);
}

uint32_t Master::slaveCount() const { return uint32_t(slaves()->size()); }

FramePtr Master::reqFrame(uint32_t size, bool zeroCopyEn) {
    auto list = slaves();
    if (list->empty()) return nullptr;
    return list->front()->acceptReq(size, zeroCopyEn);
}

void Master::sendFrame(FramePtr frame) {
    auto list = slaves();
    for (const SlavePtr &slave : *list) slave->acceptFrame(frame);
}

void Master::stop() {}

void Master::clearSlaves() {
    std::shared_ptr<const SlaveList> old;
    {
        std::lock_guard<std::mutex> guard(mtx_);
        old = std::move(slaves_);
        slaves_ = std::make_shared<const SlaveList>();
    }
}

std::shared_ptr<const Master::SlaveList> Master::slaves() const {
    std::lock_guard<std::mutex> guard(mtx_);
    return slaves_;
}

}  // namespace stream
}  // namespace interfaces
}  // namespace kavel
