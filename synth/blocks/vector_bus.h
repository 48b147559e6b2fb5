// Lets the groups' formulas (voices.h) add into the block bus a vector of
// frames at a time: each add goes to the frames of the vector's lanes where the
// bus's mask holds, the other frames keep their values.
#pragma once

#include "lane_math.h"
#include "lanes.h"

namespace SIMD_LEVEL {

struct VectorBus {
    BlockBus& bus;
    int offset;  // of the vector's first frame in bus
    Int32Lanes<LANES> mask;  // -1 or 0

    void add_left(FloatLanes<LANES> v) const { add_where(mask, bus.left + offset, v); }
    void add_right(FloatLanes<LANES> v) const { add_where(mask, bus.right + offset, v); }
    void add_send(FloatLanes<LANES> v) const { add_where(mask, bus.send + offset, v); }
    // Returns the bus of the lanes where both this mask and sounding hold.
    VectorBus where(Int32Lanes<LANES> sounding) const { return {bus, offset, mask & sounding}; }
    // Returns true when an add would reach some frame.
    bool sounds() const { return any_lane(mask); }
};

// Returns the bus of the frames of v that lie inside its run.
inline VectorBus run_bus(BlockBus& bus, const FrameLanes& v) {
    return {bus, v.offset, v.inside};
}

}  // namespace SIMD_LEVEL
