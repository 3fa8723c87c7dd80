// The reference host's face to a module: the lookup function with all eleven
// services, the command interface record handed to an activation, and the
// mesh-edit session records, all adapted onto a modhost::Engine. The module is
// handed the records of the host contract's guard (contract/guard.h), which
// judges every call as `modhost check` and the host double judge it and passes
// the call on to this host; the module's memory is read through the kernel.
//
// What the services answer (the module only fixes how it calls them):
// - "Product Info": this host's own word: bits 0-3 product (host_product), 4-15
//   build, 16-19 minor and 20-23 major version. "System ID": host_system_id.
//   "Locale Info": host_locale (1033, US English).
// - "HVN: State Query 3": layer_count is the number of layers of the scene;
//   layer_mask(1) has a bit for each layer that holds geometry, layer_mask(5)
//   one for each layer that exists (bit i is layer i + 1), any other selector 0;
//   query_4, query_5 and query_6 answer 0; mode answers 0 in point selection
//   mode and 1 in polygon mode, whatever its argument.
// - "HVN: Dynamic Monitor": a progress bar on standard error when that is a
//   terminal, nothing otherwise. start takes the total, step the increment and
//   answers 0 (never asks to stop). The create values are not interpreted.
// - "Info Messages 2": each slot prints its two values, taken as texts (null is
//   skipped), to standard error and keeps them for the summary; message_1, the
//   information line, is kept but not printed when the options say so.
// - "File Request": with a file answer, writes it into the buffer (at most
//   length bytes, NUL included, truncated if need be) and returns 1; without one
//   the request counts as cancelled: the buffer is left alone and 0 returned.
// - "Directory Info": returns the directory answer as a NUL-terminated text
//   owned by the host, whatever the value asked for.
// - "Surface Functions 2", "HVN: Font List", "Host Display Info": placeholder
//   records of eight slots; a slot does nothing and returns 0, and the call is
//   traced.
//
// Only one Host is live at a time: the lookup function and the service records
// carry no data word, so they reach the live host through a process-wide pointer.
#pragma once

#include <halvane/halvane.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contract/contract_faults.h"
#include "contract/guard.h"
#include "engine/engine.h"

namespace modhost {

inline constexpr unsigned host_major = MODHOST_VERSION_MAJOR;
inline constexpr unsigned host_minor = MODHOST_VERSION_MINOR;
inline constexpr unsigned host_build = MODHOST_BUILD_NUMBER;
inline constexpr unsigned host_product = 2; // the headless reference host
inline constexpr std::uint32_t host_system_id = 0x00000001;
inline constexpr std::uint32_t host_locale = 1033;
static_assert(host_major <= 15 && host_minor <= 15 && host_build <= 4095 && host_product <= 15,
              "the Product Info word has 4 bits for versions and the product, 12 for the build");

// The "Product Info" word for the values above.
constexpr std::uint32_t product_info_word()
{
    return (host_major << 20) | (host_minor << 16) | (host_build << 4) | host_product;
}

struct HostOptions {
    // The "File Request" answer; none means every request is cancelled.
    std::optional<std::string> file_answer;
    // The "Directory Info" answer.
    std::string dir_answer;
    // Draw the monitor's progress bar on standard error.
    bool progress_bar = false;
    // Print message_1's information lines on standard error (`run --quiet`: not).
    bool information_lines = true;
};

// What one command the module sent did, for scripts that read the summary.
struct CommandOutcome {
    std::string command;    // its name ("DELETE"), or a command line's first word
    bool line = false;      // sent as a command line
    int status = 0;         // what run_command answered (0 done)
    std::string action;     // what the engine says it did ("removed 12 polygons"), or why it
                            // failed
    long long changed = -1; // the result's count of elements changed; -1 when none
    std::size_t points_before = 0, polygons_before = 0;
    std::size_t points_after = 0, polygons_after = 0;
    double seconds = 0;
};

// A message the module showed through "Info Messages 2": the slot it used (1
// to 3 for message_1 to message_3) and its texts as shown.
struct Message {
    int kind = 0;
    std::string text; // contract::message_text
};

class Host final : private contract::Backend {
  public:
    // The layer queries answer from the engine's scene, so they follow LOAD.
    Host(Engine& engine, HostOptions options);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // What an activation is handed.
    HostLookupFn lookup() const;
    ModCommandIface* iface();

    // Receives one line per host call the module makes, with its decoded
    // arguments and its result, as the call returns.
    void set_trace(std::function<void(const std::string&)> sink) { trace_ = std::move(sink); }
    // Where the module's progress monitor goes in place of the host's own bar,
    // and what is told before each line the host prints; none by default.
    // Between two host commands the phase is `between` (the module's command).
    void set_progress(Progress* progress, std::string between)
    {
        progress_ = progress;
        between_ = std::move(between);
    }

    // What the module showed through "Info Messages 2", in order: the first
    // records_kept, each text cut at text_kept bytes.
    const std::vector<Message>& messages() const { return messages_; }
    std::size_t messages_dropped() const { return messages_dropped_; }
    // Every command and command line the module sent, in order: the first
    // records_kept.
    const std::vector<CommandOutcome>& outcomes() const { return outcomes_; }
    std::size_t outcomes_dropped() const { return commands_dropped_; }
    // The first contract fault the module made (a wrong data or state word, a
    // session slot called after done, a command inside a session, ...), in the
    // wording of contract_faults.h; empty when none.
    const std::string& fault() const { return guard_.fault_text(); }
    std::optional<contract::Fault> fault_kind() const;
    // The contract fault of the activation that returned `result`, the first
    // fault a call made included (contract::Guard::verdict).
    std::optional<contract::Finding> verdict(int result) const { return guard_.verdict(result); }
    // Whether a mesh-edit session the module opened is still open.
    bool session_open() const { return guard_.session_open(); }

    // Once the activation has returned, the mesh is the activation's result:
    // commands, command lines and sessions the module asks for later (from
    // its shutdown hook, say, through records it kept) are refused and
    // counted, and the mesh stays as it is.
    void close() { closed_ = true; }
    std::size_t refused_after_close() const { return refused_after_close_; }

    struct Slots; // the C entry points

  private:
    friend struct Slots;
    struct Monitor;

    // contract::Backend: each call as the guard passes it on.
    void* lookup(const char* name, int flags) override;
    int find_command(const char* name) override;
    std::string command_name(int code) override { return Engine::command_name(code); }
    int run_command(const contract::Command& command) override;
    MeshEditIface* begin_edit(int a, int b, int opsel) override;
    int run_command_line(const char* line) override;

    void trace(const std::string& line);
    // Before a line on standard error, and after each host command.
    void line_follows() const;
    void command_done() const;
    // Appends to a record while it holds fewer than records_kept, else counts.
    template <typename T> static void keep(std::vector<T>& to, T item, std::size_t* dropped)
    {
        if (to.size() < records_kept)
            to.push_back(std::move(item));
        else
            ++*dropped;
    }

    Engine& engine_;
    HostOptions options_;
    std::function<void(const std::string&)> trace_;
    Progress* progress_ = nullptr;
    std::string between_;
    contract::Guard guard_;
    MeshEditIface session_{};                // traces each slot, forwards to the engine's
    MeshEditIface* session_inner_ = nullptr; // the engine's
    std::vector<std::unique_ptr<Monitor>> monitors_;
    std::set<std::string> unknown_names_; // looked up and not offered, told once each
    std::vector<Message> messages_;
    std::vector<CommandOutcome> outcomes_;
    std::size_t messages_dropped_ = 0;
    std::size_t commands_dropped_ = 0;
    bool closed_ = false;
    std::size_t refused_after_close_ = 0;
};

} // namespace modhost
