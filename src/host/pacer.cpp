#include "host/pacer.h"

namespace retrace::host {

WallNanoseconds Pacer::Wait(machine::Time virtual_now, WallNanoseconds wall_now) {
    const WallNanoseconds due = origin_ + virtual_now / machine::kNanosecond;
    const WallNanoseconds lag = wall_now - due;
    if (lag > kMaxLag) {
        origin_ += lag;
        return 0;
    }
    return lag < 0 ? -lag : 0;
}

}  // namespace retrace::host
