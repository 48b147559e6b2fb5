#include "mix_bus.h"

#include "float_eval.h"

#include <utility>

namespace {

// Unrolls the table at compile time, so that each step is a direct call.
template <std::size_t... K>
void mix_in_order(const SongPosition& pos, int i, MixBus& bus, std::index_sequence<K...>) {
    ((pos.section_flags & MIX_ORDER[K].group ? MIX_ORDER[K].step(pos, i, bus) : void()), ...);
}

}  // namespace

void mix_groups(const SongPosition& pos, int i, MixBus& bus) {
    mix_in_order(pos, i, bus, std::make_index_sequence<MIX_ORDER.size()>());
}
