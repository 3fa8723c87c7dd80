// Every slot of the mesh-edit session record, listed once for every side that
// fills or forwards one: the guard, the engine, the reference host's trace,
// the recording double and the fuzz host.
//
// MODHOST_SESSION_SLOTS(X) expands X(slot) for each slot, in the order of its
// bytes, so a side whose slots share one function template fills a record as
//
//     #define FILL(slot) record.slot = unsupported;
//     MODHOST_SESSION_SLOTS(FILL)
//
// and a side that needs each slot's name and type as well walks them with
// for_each_session_slot(). The static_asserts below prove the list whole: one
// entry per function word of MeshEditIface, at its byte.
#pragma once

#include <halvane/halvane.h>

#include <cstddef>
#include <type_traits>
#include <utility>

// clang-format off
#define MODHOST_SESSION_SLOTS(X)                                                                   \
    X(done) X(point_count) X(polygon_count) X(point_scan) X(polygon_scan)                          \
    X(op_28) X(op_32) X(op_36) X(op_40) X(op_44) X(op_48) X(op_52) X(op_56) X(op_60) X(op_64)     \
    X(op_68) X(op_72) X(op_76) X(op_80) X(op_84) X(op_88) X(op_92) X(op_96) X(op_100) X(op_104)   \
    X(op_108) X(op_112) X(op_116) X(point_select) X(polygon_select) X(op_136)
// clang-format on

namespace modhost::contract {

enum class SessionSlot : int {
#define MODHOST_SLOT_ENUM(slot) slot,
    MODHOST_SESSION_SLOTS(MODHOST_SLOT_ENUM)
#undef MODHOST_SLOT_ENUM
};

#define MODHOST_SLOT_COUNT(slot) +1
inline constexpr std::size_t session_slot_count = 0 MODHOST_SESSION_SLOTS(MODHOST_SLOT_COUNT);
#undef MODHOST_SLOT_COUNT

// One slot: its member of MeshEditIface, its name as traces and faults give it,
// and its function type, whose first parameter is the session's state word.
template <SessionSlot S> struct SessionSlotOf;
#define MODHOST_SLOT_OF(slot)                                                                      \
    template <> struct SessionSlotOf<SessionSlot::slot> {                                          \
        static constexpr auto member = &MeshEditIface::slot;                                       \
        static constexpr const char* name = #slot;                                                 \
        static constexpr std::size_t byte = offsetof(MeshEditIface, slot);                         \
        using Function = decltype(MeshEditIface::slot);                                            \
    };
MODHOST_SESSION_SLOTS(MODHOST_SLOT_OF)
#undef MODHOST_SLOT_OF

// Calls f(SessionSlotOf<S>{}) for every slot S, in the order of the record.
template <typename F> constexpr void for_each_session_slot(F&& f)
{
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (f(SessionSlotOf<static_cast<SessionSlot>(I)>{}), ...);
    }
    (std::make_index_sequence<session_slot_count>{});
}

// The state word, the host's reserved words at bytes 4, 128 and 132, and the
// slots: every word of the record, each slot at its own.
static_assert(session_slot_count + 4 == sizeof(MeshEditIface) / sizeof(void*),
              "MODHOST_SESSION_SLOTS lists every slot of MeshEditIface");
namespace detail {
constexpr bool slots_in_record_order()
{
    bool ordered = true;
    std::size_t last = offsetof(MeshEditIface, reserved_4);
    for_each_session_slot([&](auto slot) {
        std::size_t at = decltype(slot)::byte;
        if (at == offsetof(MeshEditIface, op_136))
            last = offsetof(MeshEditIface, reserved_132);
        ordered = ordered && at == last + sizeof(void*);
        last = at;
    });
    return ordered;
}
} // namespace detail
static_assert(detail::slots_in_record_order(),
              "MODHOST_SESSION_SLOTS lists the slots in the order of their bytes");

} // namespace modhost::contract
