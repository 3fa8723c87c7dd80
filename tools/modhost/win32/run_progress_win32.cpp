// host/run_progress.h's BoardProgress for the Windows child, which module_process.cpp
// names: the plan the child is handed carries no progress board (it lives in
// memory shared by fork, which Wine's process does not have), so none is made
// here and the line of a DLL's run shows no progress.
#include "run_progress.h"

namespace modhost {

void BoardProgress::begin(std::string_view, std::uint64_t, Unit) {}
void BoardProgress::set_total(std::uint64_t, Unit) {}
void BoardProgress::add(std::uint64_t) {}
void BoardProgress::monitor(std::uint64_t, std::uint64_t) {}
void BoardProgress::text_follows() {}

} // namespace modhost
