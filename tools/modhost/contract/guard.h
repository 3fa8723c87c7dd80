// The host contract's guard: the C records a module is handed, and the one
// judgement of every call the module makes through them. Each host that runs
// a module (modhost run over its engine, the recording double of the host kit,
// and through it modhost check) puts a Guard in front of itself, so that all
// of them catch the same faults and word them the same.
//
// What the guard owns:
// - the command interface record, with the data word the host chose, and the
//   session record begin_edit hands out, with a state word of the guard's; a
//   copy of each as handed over, compared at every call and at the end, so a
//   module that writes into either is caught;
// - the checks of every call: the data and state words, the session rules (no
//   command inside a session, no second session, no slot after done, none
//   left open), the argument list and each value's type, every text read
//   through the host's memory reader, the monitors the host made;
// - the first fault, kept, and its wording (contract_faults.h).
//
// A call the guard cannot pass on (a wrong data or state word, a slot after
// done, an unknown monitor) is refused: it answers 0, or refused_status for a
// command. Every other call is passed on, after its faults are noted, to the
// Backend: the host's own answer to it.
//
// One guard is live at a time: the lookup function and the services carry no
// data word, so they reach the live guard through a process-wide pointer.
#pragma once

#include <halvane/halvane.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract_faults.h"
#include "memory.h"

namespace modhost::contract {

// What a refused run_command or run_command_line answers.
inline constexpr int refused_status = 2;

// How far a text a module hands over is read before it counts as unterminated.
inline constexpr std::size_t text_bound = 4096;

// A run_command as the guard passes it on.
struct Command {
    int code = 0;
    std::string name;               // what find_command gave the code for, else "code N"
    int argc = 0;                   // as sent
    const DynValue* argv = nullptr; // as sent
    // The elements, copied as received (their texts are the module's); empty
    // when the array could not be copied.
    std::vector<DynValue> elements;
    // The count matches the array, and the array and every text were read.
    bool readable = false;
    // The arguments decoded: "[S\"SET\", F0]", "[bad count 2]", "[S<unreadable>]".
    std::string shown;
    int opsel = 0;
    DynValue* result = nullptr;
};

// The host behind the guard. Texts are the guard's copies, null when the
// module sent none or one that could not be read.
class Backend {
  public:
    // A service by name. The records it answers are the module's to call,
    // but for the monitor service's, whose monitors the guard wraps.
    virtual void* lookup(const char* name, int flags) = 0;
    virtual int find_command(const char* name) = 0;
    // The name of a command code the module did not look up in this
    // activation: codes stay the same for the whole load of a module, so a
    // module loaded for many activations runs codes it looked up in an
    // earlier one. Empty where the host cannot name it.
    virtual std::string command_name(int) { return {}; }
    virtual int run_command(const Command& command) = 0;
    // The host's own session record, or null for none; the guard hands the
    // module its own record in its place and forwards each slot to this one.
    virtual MeshEditIface* begin_edit(int a, int b, int opsel) = 0;
    virtual int run_command_line(const char* line) = 0;

  protected:
    ~Backend() = default;
};

class Guard {
  public:
    // `data_word` is the command interface's data word, the host's choice.
    Guard(Backend& backend, void* data_word);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // How the module's memory is read (by default directly).
    void set_memory(MemoryReader memory) { memory_ = std::move(memory); }
    const MemoryReader& memory() const { return memory_; }
    // Whether the values of the messages and of monitor_create are texts, as
    // the reference host takes them: then each is read as a text and one that
    // runs into unreadable memory before its NUL is a fault (a long one is
    // passed on as far as text_bound and one byte more, for the host to cut).
    // Off by default: their meaning is the host's.
    void set_value_texts(bool on) { value_texts_ = on; }
    // Told of every fault as it is noted, the first and each after it.
    void on_fault(std::function<void(const Finding&)> sink) { on_fault_ = std::move(sink); }

    // ---- What the module is handed ------------------------------------------
    HostLookupFn lookup() const;
    ModCommandIface* iface() { return &iface_; }
    // begin_edit, for a mesh-edit module's session opener.
    EditBeginFn edit_opener() const;
    // The session record begin_edit hands out.
    MeshEditIface* session_record() { return &session_; }

    // ---- What happened --------------------------------------------------------
    // The first fault a call made, and its wording (empty when none).
    const std::optional<Finding>& first_fault() const { return first_; }
    const std::string& fault_text() const { return first_text_; }
    // The contract fault of the activation that returned `result`: the first
    // fault a call made, else a host record written, a session left open, a
    // result code the contract does not define, or 2 (a service missing) after
    // work was sent. Nothing when the activation kept the contract.
    std::optional<Finding> verdict(int result) const;
    // A host record that differs from the record handed over.
    std::optional<Finding> written_record() const;
    bool session_open() const { return session_open_; }
    // Commands, command lines and sessions the module sent.
    int work_sent() const { return work_sent_; }
    // Lookups, commands and command lines sent while a session was open.
    int commands_in_session() const { return commands_in_session_; }
    // The name find_command gave `code` for, else "code N".
    std::string command_name(int code) const;

    struct Slots; // the C entry points

  private:
    friend struct Slots;
    struct Monitor;

    void note(Fault fault, std::string where, std::string detail = {});
    bool data_ok(const void* data, const char* slot);
    void check_no_session(const std::string& what);
    void check_records();
    // The text at `address`; a fault for `where` when it cannot be read.
    std::optional<std::string> text(const char* address, const std::string& where);
    // A message's or monitor's value read as a text into *out (nothing for 0);
    // false, with the fault noted, when it cannot be read to its NUL.
    bool value_text(ModValue value, const std::string& where, std::optional<std::string>* out);
    void read_arguments(Command& command);
    MeshEditIface* session_for(void* state, const char* slot);

    Backend& backend_;
    MemoryReader memory_;
    std::function<void(const Finding&)> on_fault_;
    std::optional<Finding> first_;
    std::string first_text_;

    ModCommandIface iface_{};
    ModCommandIface iface_handed_{};
    MeshEditIface session_{};
    MeshEditIface session_handed_{};
    MeshEditIface* session_inner_ = nullptr;
    bool session_open_ = false;
    bool iface_written_ = false;
    bool session_written_ = false;
    int session_word_ = 0; // its address is the session's state word

    const MonitorFuncs* monitor_funcs_ = nullptr; // the backend's
    const MessageFuncs* message_funcs_ = nullptr; // the backend's, when value_texts_
    FileRequestFn file_request_ = nullptr;        // the backend's
    bool value_texts_ = false;
    std::vector<std::unique_ptr<Monitor>> monitors_;

    std::map<int, std::string> command_names_;
    int work_sent_ = 0;
    int commands_in_session_ = 0;
};

} // namespace modhost::contract
