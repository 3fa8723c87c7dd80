// How far the host's work has come: the reader, each host command and the
// writers tell it here, and whoever shows it (modhost run's terminal line)
// reads it. One phase at a time; its count may be added to from any of the
// phase's threads.
#pragma once

#include <cstdint>
#include <string_view>

namespace modhost {

class Progress {
  public:
    enum class Unit { Bytes, Elements };

    virtual ~Progress() = default;
    // A new phase ("reading", a host command's name, "writing", "the report")
    // of `total` units, 0 when not known; nothing of it done yet.
    virtual void begin(std::string_view phase, std::uint64_t total, Unit unit) = 0;
    // The phase's total, once the phase knows it.
    virtual void set_total(std::uint64_t total, Unit unit) = 0;
    // `count` more units of the phase done. Safe from any thread.
    virtual void add(std::uint64_t count) = 0;
    // The module's own progress monitor: `done` of `total` steps; a total of 0
    // when it has none open.
    virtual void monitor(std::uint64_t done, std::uint64_t total) = 0;
    // A line of other text is about to go where the progress shows.
    virtual void text_follows() {}
};

} // namespace modhost
