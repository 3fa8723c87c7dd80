// host/signal_cleanup.h for the Windows DLL's check runner: nothing to do.
// Under Wine the checks' folder lies in the Linux side's scratch folder, which
// that side removes however the run ends.
#include "host/signal_cleanup.h"

namespace modhost {

void install_signal_cleanup() {}

GuardedFolder::GuardedFolder(const std::filesystem::path&, const std::string&) : path_(nullptr) {}

GuardedFolder::~GuardedFolder() = default;

} // namespace modhost
