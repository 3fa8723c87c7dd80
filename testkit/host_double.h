/// \file
/// A recording stand-in for the Halvane modeler. It offers every service by name
/// (each can be withheld), answers from its settings, and records every host
/// call in order with its arguments decoded, so a test reads as: the host's
/// setup, the call, the expected list of host calls.
///
/// Every call the module makes goes first through the host contract's guard
/// (contract/guard.h), the one that `modhost run` and `modhost check` judge a
/// module by: the data and state words, the session rules, the argument list,
/// each value's type and text, the records the host handed over and the
/// monitors it made. The first fault is kept, worded as those hosts word it.
///
/// By default the double answers simply, so that a test sees exactly what it set
/// up. Three settings make it play a modeler instead, as the validator wants:
/// scan_elements (sessions over a few points and polygons, scan callbacks
/// called over them), real_results (a result for every command, unknown codes
/// refused) and vary_answers (refusals now and then and odd but legal answers,
/// drawn from a seed).
///
/// What the module tells the user is kept twice: in calls() with the two values
/// as numbers, and in messages() as text, read as the call came.
///
/// One double is live at a time: the lookup function and the state query have no
/// data word, so they reach the live double through a process-wide pointer.
/// (The geometry host, geometry_host.h, is the kit's other host, for tests of
/// what a command does to a real mesh.)
#pragma once

#include <halvane/halvane.h>

#include "host_message.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace modhost::contract {
class Guard;
}

namespace testkit {

/// A contract fault as the hosts report it: its stable id ("wrong-data-word")
/// and its wording; both empty when there is none.
struct ContractFault {
    std::string id;   ///< the fault's stable id, for scripts
    std::string text; ///< its wording, for people
    /// Whether there is a fault.
    explicit operator bool() const { return !id.empty(); }
};

/// Decodes one argument element the way the host reads it: `N`, `S"text"`,
/// `I42`, `F0.5`, `V<1 2 3>`; unknown type codes show as `?<code>`.
std::string describe(const DynValue& value);
/// A command's arguments: [] for none, else the elements in order.
std::string describe(int argc, const DynValue* argv);

/// The recording host double; see the file's description. Setters return the
/// double, so that they chain.
class HostDouble {
  public:
    HostDouble();
    ~HostDouble();
    HostDouble(const HostDouble&) = delete;
    HostDouble& operator=(const HostDouble&) = delete;

    // ---- Setup -------------------------------------------------------------
    /// Services: all eleven are offered until withheld.
    HostDouble& withhold(const std::string& service);
    HostDouble& product_info(std::uint32_t word); ///< default 0x00320A51: 3.2, build 165, product 1
    HostDouble& system_id(std::uint32_t word);    ///< default 0x12345678
    HostDouble& locale_info(std::uint32_t word);  ///< default 1033
    HostDouble& mode_answer(int answer);          ///< default 1 (polygons)

    /// Commands: find_command gives a code per name (101, 102, ... in order of
    /// first lookup) unless told otherwise; run_command answers `status`.
    HostDouble& command_code(const std::string& name, int code);
    HostDouble& unknown_commands();         ///< find_command always gives 0
    HostDouble& command_status(int status); ///< every command
    /// The status run_command answers for the command `name` alone.
    HostDouble& command_status(const std::string& name, int status);
    /// What run_command writes into the result record (default: nothing).
    HostDouble& command_result(const DynValue& value);

    /// Sessions: begin_edit gives a session unless refused; polygon_count answers
    /// from the queue, then 0.
    HostDouble& refuse_sessions();
    /// The answers polygon_count gives, in order, before it answers 0.
    HostDouble& polygon_counts(std::vector<ModValue> answers);
    /// Every other session slot answers this (default 0).
    HostDouble& session_result(ModValue value);

    /// Auxiliary services.
    HostDouble& layers(int count, int mask_1, int mask_5);
    /// What query_4, query_5 and query_6 of the state query answer.
    HostDouble& query_results(ModValue q4, ModValue q5, ModValue q6);
    HostDouble& refuse_monitor(); ///< create gives null
    /// What every monitor step answers (non-zero asks to stop).
    HostDouble& monitor_step_result(int value);
    /// What "Directory Info" answers.
    HostDouble& dir_info_result(ModValue value);
    /// The file request's behaviour on its buffer (default: leaves it alone).
    HostDouble& file_request_action(std::function<int(char* buffer, int length)> action);
    /// Runs as each call is recorded, so a test can look at the module's state in
    /// the middle of a call or change what the caller handed over.
    HostDouble& on_call(std::function<void(const std::string& call)> hook);

    // ---- Playing the modeler (each off until set) ----------------------------
    /// Sessions hold `points` points and `polygons` polygons, each with its
    /// flags (element_selected, element_hidden). point_scan(state, fn, user,
    /// which) and polygon_scan then call fn(user, index, flags) for each element
    /// that `which` names (0 or 1 all, 2 the hidden, 3 the selected, 4 the
    /// visible ones) in index order, and stop at the first non-zero answer,
    /// which they return; a finished scan returns 0, a null fn -1.
    /// point_select and polygon_select (index, on) change an element's
    /// selection; point_count and polygon_count count by `which`, once the
    /// queue of polygon_counts is used up.
    HostDouble& scan_elements(int points, int polygons);
    /// Every command gets a result: DVT_INTEGER, the number of elements it
    /// changed, or DVT_NONE when it failed; code 0 and codes find_command never
    /// gave fail with status 1, as a modeler's do.
    HostDouble& real_results();
    /// Answers vary within the contract, drawn from `seed`: now and then a
    /// session, a command or a command line is refused; counts of elements,
    /// command results, product, system and locale words, mode, layers, the
    /// monitor's step answer and the file request differ from call to call;
    /// after scan_elements, the number of elements (0 to 200) and their flags
    /// come from the seed too. The same seed gives the same answers.
    HostDouble& vary_answers(std::uint64_t seed);
    /// How the double reads memory the module hands over (argument arrays and
    /// texts); by default it reads directly. A reader that copies through the
    /// kernel makes a wild pointer a fault instead of a crash.
    using MemoryReader = std::function<bool(const void* address, void* out, std::size_t size)>;
    /// Sets the memory reader (see MemoryReader).
    HostDouble& memory_reader(MemoryReader reader);
    /// Takes the values of the messages and of monitor_create as texts, as the
    /// reference host does: each is read through the memory reader, and one
    /// that runs into unreadable memory before its NUL is an unreadable-text
    /// fault. Off by default, since their meaning is the host's.
    HostDouble& value_texts();
    /// Carries out the host's file commands LOAD and SAVE, sent as a command
    /// with a string argument or as a command line ("SAVE name", the name
    /// maybe in double quotes): `action` gets the command's name in capitals
    /// and the file's name as sent, and gives the status the command answers.
    /// Off by default: they answer as every other command.
    using FileCommandFn = std::function<int(const std::string& command, const std::string& file)>;
    /// Sets the file commands' action (see FileCommandFn).
    HostDouble& file_commands(FileCommandFn action);

    static constexpr int element_selected = 1; ///< the flags bit of a selected element
    static constexpr int element_hidden = 2;   ///< the flags bit of a hidden element

    // ---- What the module is handed -----------------------------------------
    /// The lookup function to hand the module as `global`.
    HostLookupFn lookup() const;
    /// The command interface to hand the module as `local`.
    ModCommandIface* iface();
    EditBeginFn edit_opener() const; ///< for mod_begin_mesh_edit
    /// The session record begin_edit hands out.
    MeshEditIface* last_session();

    // ---- What happened -----------------------------------------------------
    /// Every host call so far, in order, with its arguments decoded.
    const std::vector<std::string>& calls() const { return calls_; }
    /// Forgets the calls so far (a test's setup calls, say).
    void clear_calls() { calls_.clear(); }
    /// The messages the module showed, in order, their texts read as the calls
    /// came (through the memory reader); calls() keeps their raw values.
    const std::vector<Message>& messages() const { return messages_; }
    /// The first contract fault a slot saw, empty when none.
    const std::string& fault() const;
    /// A host-owned record the module wrote into (the command interface, the
    /// session record), as a contract fault; empty when both are as handed over.
    std::string written_record() const;
    /// The contract fault of an activation that returned `result`, as `modhost
    /// run` and `modhost check` give it: the first fault a slot saw, else a host
    /// record written, a session left open, a result code the contract does
    /// not define, or 2 (a service missing) after work was sent.
    ContractFault activation_fault(int result) const;
    /// Commands, command lines and sessions the module sent.
    int work_sent() const;
    /// Every result record address run_command was handed.
    const std::set<const DynValue*>& result_addresses() const { return result_addresses_; }
    /// The argument elements of the latest run_command, copied as received.
    const std::vector<DynValue>& last_arguments() const { return last_arguments_; }
    /// Whether a session is open now.
    bool session_open() const;
    /// Lookups, commands and command lines the module sent while a session was
    /// open (a contract fault).
    int commands_run_while_session_open() const;

    /// Slot entry points (public so the C trampolines can reach them).
    struct Slots;

  private:
    friend struct Slots;
    void record(std::string call);
    std::string command_name(int code) const;
    bool chance(int one_in); ///< true once in `one_in` calls when answers vary

    std::set<std::string> withheld_;
    std::uint32_t product_info_ = 0x00320A51;
    std::uint32_t system_id_ = 0x12345678;
    std::uint32_t locale_info_ = 1033;
    int mode_answer_ = 1;

    std::map<std::string, int> codes_;
    int next_code_ = 101;
    bool unknown_commands_ = false;
    int status_ = 0;
    std::map<std::string, int> status_for_;
    bool write_result_ = false;
    DynValue result_value_{};

    bool refuse_sessions_ = false;
    std::deque<ModValue> polygon_counts_;
    ModValue session_result_ = 0;

    int layer_count_ = 1;
    int mask_1_ = 1;
    int mask_5_ = 1;
    ModValue q4_ = 0, q5_ = 0, q6_ = 0;
    bool refuse_monitor_ = false;
    int monitor_step_result_ = 0;
    ModValue dir_info_result_ = 0;
    std::function<int(char*, int)> file_request_action_;
    std::function<void(const std::string&)> on_call_;
    FileCommandFn file_commands_;

    bool scans_ = false;
    std::vector<int> point_flags_, polygon_flags_;
    bool real_results_ = false;
    bool vary_ = false;
    std::mt19937_64 random_;

    int sentinel_ = 0x5E57;        ///< the data and state words' target
    MeshEditIface session_{};      ///< the session behind the guard's record
    MonitorInstance monitor_{};    ///< the monitor behind the guard's record
    std::unique_ptr<Slots> slots_; ///< what the guard forwards each call to
    std::unique_ptr<modhost::contract::Guard> guard_;
    std::vector<std::string> calls_;
    std::vector<Message> messages_;
    std::set<const DynValue*> result_addresses_;
    std::vector<DynValue> last_arguments_;
};

} // namespace testkit
