/*
 * Stands between a module and the host's backend: the module is handed records and functions of
 * the guard's, and each call is checked before it is forwarded or refused. The functions are
 * static, so they find their guard through the single pointer `live`. Faults go to note(), which
 * keeps the first; verdict() adds, once the activation has returned, what can be judged only then.
 * Each host record is kept twice, as handed over and as it now stands, so that a module's write
 * shows as a difference.
 */
#include "guard.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "call_text.h"
#include "session_slots.h"

namespace modhost::contract {

namespace {

// The guard the static slots work for. lookup and begin_edit take no data word that could carry
// it, so one guard at a time can be served: the one constructed last.
Guard* live = nullptr;

// The byte of the first word in which two records (all words) differ, or -1.
long first_change(const void* now, const void* then, std::size_t size)
{
    const auto* a = static_cast<const unsigned char*>(now);
    const auto* b = static_cast<const unsigned char*>(then);
    // The offset found is rounded down to the start of its word, so that a report does not depend
    // on which byte of the word differs: with 8-byte words, a difference at byte 13 gives 13 - 5 =
    // 8.
    for (std::size_t i = 0; i < size; ++i)
        if (a[i] != b[i])
            return static_cast<long>(i - i % sizeof(void*));
    return -1;
}

} // namespace

// One monitor the backend made, behind a record of the guard's whose data word
// is the monitor itself. The record outlives its destroy, so that a module
// that calls through it afterwards meets the guard, not freed memory.
struct Guard::Monitor {
    MonitorInstance record{};
    MonitorInstance* inner = nullptr; // null once destroyed
};

// The functions whose addresses the module receives. Being nested in Guard, they reach its private
// members; each one runs check_records() before it does its work, so a write into a host record is
// noted close to the call that followed it.
struct Guard::Slots {
    static Guard& guard() { return *live; }

    // ---- lookup ----------------------------------------------------------------
    static void* lookup(const char* name, int flags)
    {
        Guard& g = guard();
        g.check_records();
        // A null name asks for no service and is answered null, as every host
        // answered it; a name that cannot be read is a fault.
        std::optional<std::string> service =
            name ? g.text(name, "lookup name") : std::optional<std::string>();
        // The backend is given the guard's copy of the name, or null both for a null name and for
        // one that could not be read. The comparisons below use the same copy, so the service
        // answered and the service wrapped are the same.
        void* answer = g.backend_.lookup(service ? service->c_str() : nullptr, flags);
        // The host's own table is kept for forwarding and the module gets the guard's in its
        // place. A service that is not wrapped here is answered with the host's pointer as it is,
        // and calls through it do not pass the guard.
        if (answer && service && *service == SVC_DYNAMIC_MONITOR) {
            g.monitor_funcs_ = static_cast<const MonitorFuncs*>(answer);
            return const_cast<MonitorFuncs*>(&monitor_funcs);
        }
        if (answer && service && *service == SVC_INFO_MESSAGES && g.value_texts_) {
            g.message_funcs_ = static_cast<const MessageFuncs*>(answer);
            return const_cast<MessageFuncs*>(&message_funcs);
        }
        if (answer && service && *service == SVC_FILE_REQUEST) {
            g.file_request_ = reinterpret_cast<FileRequestFn>(answer);
            return reinterpret_cast<void*>(&file_request);
        }
        return answer;
    }

    // ---- command interface -------------------------------------------------------
    static int find_command(void* data, const char* name)
    {
        Guard& g = guard();
        g.check_records();
        if (!g.data_ok(data, "find_command"))
            return 0;
        std::optional<std::string> text = g.text(name, "find_command name");
        g.check_no_session("find_command " + (text ? quoted(text->c_str()) : "null"));
        int code = g.backend_.find_command(text ? text->c_str() : nullptr);
        // Remembers the name the module asked by, for later reports on the code. A code of 0 is
        // not stored, and emplace keeps the first name when two names give the same code.
        if (code && text)
            g.command_names_.emplace(code, *text);
        return code;
    }

    static int run_command(void* data, int code, int argc, const DynValue* argv, int opsel,
                           DynValue* result)
    {
        Guard& g = guard();
        // Counted before any check, so a call that is then refused still counts as work sent when
        // verdict() looks at an ACTIVATE_NO_SERVICE result.
        ++g.work_sent_;
        g.check_records();
        if (!g.data_ok(data, "run_command"))
            return refused_status;
        Command command;
        command.code = code;
        command.name = g.command_name(code);
        command.argc = argc;
        command.argv = argv;
        command.opsel = opsel;
        command.result = result;
        g.check_no_session("run_command " + command.name);
        // A fault in the arguments does not stop the call: the command goes to the backend with
        // what could be read, and its readable flag and shown text tell the backend what was
        // found.
        g.read_arguments(command);
        if (!result)
            g.note(Fault::NoResultRecord, "run_command " + command.name);
        return g.backend_.run_command(command);
    }

    static MeshEditIface* begin_edit(int a, int b, int opsel)
    {
        Guard& g = guard();
        ++g.work_sent_;
        g.check_records();
        // A second session is noted but still opened. If the backend grants it, it takes the place
        // of the first as the session that slots are forwarded to.
        if (g.session_open_)
            g.note(Fault::SecondSession, "begin_edit");
        MeshEditIface* inner = g.backend_.begin_edit(a, b, opsel);
        if (!inner)
            return nullptr;
        g.session_inner_ = inner;
        g.session_open_ = true;
        // The module gets a copy of the host's record in which the state word and each session
        // slot are replaced by the guard's. The real state word stays in session_inner_ and is put
        // back in by Forward.
        g.session_ = *inner; // keeps the host's reserved words
        g.session_.state = &g.session_word_;
        for_each_session_slot([&g](auto slot) {
            using S = decltype(slot);
            g.session_.*S::member = &Forward<S>::call;
        });
        // The reference copy is taken after the guard's last own change; taken earlier, the
        // guard's slots would themselves look like writes by the module. Clearing the flag lets a
        // write into this new session's record be noted again.
        g.session_handed_ = g.session_;
        g.session_written_ = false;
        return &g.session_;
    }

    static int run_command_line(void* data, const char* line)
    {
        Guard& g = guard();
        ++g.work_sent_;
        g.check_records();
        if (!g.data_ok(data, "run_command_line"))
            return refused_status;
        std::optional<std::string> text = g.text(line, "run_command_line text");
        g.check_no_session("run_command_line " + (text ? quoted(text->c_str()) : "null"));
        return g.backend_.run_command_line(text ? text->c_str() : nullptr);
    }

    // ---- mesh-edit session: every slot checked, then forwarded to the host's ----
    template <typename S, typename Function = typename S::Function> struct Forward;
    // Takes the slot's function type apart into its result and arguments, so that each slot gets a
    // forwarder of exactly its own signature. A refused call, or a slot the host left null,
    // answers with a zero value of the result type.
    template <typename S, typename R, typename... Args> struct Forward<S, R (*)(void*, Args...)> {
        static R call(void* state, Args... args)
        {
            Guard& g = guard();
            MeshEditIface* inner = g.session_for(state, S::name);
            if (!inner)
                return R{};
            R (*slot)(void*, Args...) = inner->*S::member;
            R r = slot ? slot(inner->state, args...) : R{};
            // done closes the session whatever it returned, and even when the host has no such
            // slot. Any slot called after it is met by session_for() as SlotAfterDone.
            if constexpr (std::is_same_v<S, SessionSlotOf<SessionSlot::done>>) {
                g.session_open_ = false;
                g.session_inner_ = nullptr;
            }
            return r;
        }
    };

    // ---- "HVN: Dynamic Monitor" ------------------------------------------------------
    static MonitorInstance* monitor_create(ModValue title, ModValue info)
    {
        Guard& g = guard();
        g.check_records();
        std::optional<std::string> title_text, info_text;
        if (g.value_texts_) {
            if (!g.value_text(title, "monitor_create title", &title_text) ||
                !g.value_text(info, "monitor_create info", &info_text))
                return nullptr;
            // From here title and info may point into the two local strings, which live until this
            // function returns.
            title = as_value(title_text, title);
            info = as_value(info_text, info);
        }
        MonitorInstance* inner = g.monitor_funcs_ ? g.monitor_funcs_->create(title, info) : nullptr;
        if (!inner)
            return nullptr;
        // Each monitor is allocated on its own because the module keeps the address of its record:
        // the vector may move its pointers as it grows, but not the monitors themselves.
        auto m = std::make_unique<Monitor>();
        m->inner = inner;
        m->record.data = m.get();
        m->record.start = monitor_start;
        m->record.step = monitor_step;
        m->record.finish = monitor_finish;
        g.monitors_.push_back(std::move(m));
        return &g.monitors_.back()->record;
    }

    static void monitor_destroy(MonitorInstance* record)
    {
        Guard& g = guard();
        g.check_records();
        auto it = std::find_if(g.monitors_.begin(), g.monitors_.end(),
                               [&](const auto& m) { return &m->record == record && m->inner; });
        if (it == g.monitors_.end())
            return g.note(Fault::UnknownMonitor, "monitor_destroy");
        // The entry stays in the list with its inner pointer cleared, so a second destroy or a
        // later call finds no match and is noted as UnknownMonitor instead of reaching the host.
        MonitorInstance* inner = std::exchange((*it)->inner, nullptr);
        g.monitor_funcs_->destroy(inner);
    }

    static MonitorInstance* monitor(void* data, const char* slot)
    {
        Guard& g = guard();
        g.check_records();
        // The module's data word is only compared with known addresses, not followed, so a stray
        // value does no harm here. A null return tells the three slots to skip the host's call.
        for (const auto& m : g.monitors_)
            if (m.get() == data && m->inner)
                return m->inner;
        g.note(Fault::UnknownMonitor, slot);
        return nullptr;
    }
    static void monitor_start(void* data, ModValue total)
    {
        if (MonitorInstance* m = monitor(data, "monitor_start"))
            m->start(m->data, total);
    }
    static int monitor_step(void* data, ModValue increment)
    {
        MonitorInstance* m = monitor(data, "monitor_step");
        return m ? m->step(m->data, increment) : 0;
    }
    static void monitor_finish(void* data)
    {
        if (MonitorInstance* m = monitor(data, "monitor_finish"))
            m->finish(m->data);
    }

    static constexpr MonitorFuncs monitor_funcs = {monitor_create, monitor_destroy};

    // The guard's copy of a text value in place of the module's, for the call.
    static ModValue as_value(const std::optional<std::string>& text, ModValue original)
    {
        // The value points into the caller's string and is good only as long as that string is.
        // Without a text the original passes through, which is how a zero value stays zero.
        return text ? reinterpret_cast<ModValue>(text->c_str()) : original;
    }

    // ---- "Info Messages 2" (values read as texts) --------------------------------------
    template <int Slot> static void message(ModValue a, ModValue b)
    {
        static constexpr const char* names[] = {"message_1", "message_2", "message_3"};
        Guard& g = guard();
        g.check_records();
        std::optional<std::string> first, second;
        if (!g.value_text(a, std::string(names[Slot]) + " first text", &first) ||
            !g.value_text(b, std::string(names[Slot]) + " second text", &second))
            return;
        // The pointer is set by lookup() before it hands this table to the module. Either text
        // failing to read has already dropped the whole message, so the host is not shown half of
        // one.
        const MessageFuncs& m = *g.message_funcs_;
        auto slot = Slot == 0 ? m.message_1 : Slot == 1 ? m.message_2 : m.message_3;
        if (slot)
            slot(as_value(first, a), as_value(second, b));
    }
    static constexpr MessageFuncs message_funcs = {message<0>, message<1>, message<2>};

    // ---- "File Request" ------------------------------------------------------------------
    // The host reads the proposed name up to its NUL or the buffer's length,
    // whichever comes first: a byte before that which cannot be read is
    // refused (0, no file chosen).
    static int file_request(ModValue a, char* buffer, ModValue c, ModValue d, int length)
    {
        Guard& g = guard();
        g.check_records();
        if (buffer && length > 0) {
            TextRead read = g.memory_.text(buffer, static_cast<std::size_t>(length));
            if (read.end == TextEnd::Unreadable) {
                g.note(Fault::UnreadableText, "file_request name", read.detail());
                return 0;
            }
        }
        return g.file_request_(a, buffer, c, d, length);
    }
};

Guard::Guard(Backend& backend, void* data_word) : backend_(backend)
{
    live = this;
    iface_.data = data_word;
    iface_.find_command = Slots::find_command;
    iface_.run_command = Slots::run_command;
    iface_.begin_edit = Slots::begin_edit;
    iface_.run_command_line = Slots::run_command_line;
    // The reference copy that later writes are measured against; it must follow the last
    // assignment to iface_.
    iface_handed_ = iface_;
}

Guard::~Guard()
{
    // A guard constructed later may have taken over the pointer, and then it must keep it.
    if (live == this)
        live = nullptr;
}

HostLookupFn Guard::lookup() const { return Slots::lookup; }

EditBeginFn Guard::edit_opener() const { return Slots::begin_edit; }

// Ordered so that the earliest evidence wins: a fault noted during the calls, then a record
// written after the last call, then a session left open, and only then the result code. A module
// that left a session open and also returned an undefined code is therefore reported for the
// session.
std::optional<Finding> Guard::verdict(int result) const
{
    if (first_)
        return first_;
    if (auto written = written_record())
        return written;
    if (session_open_)
        return Finding{Fault::SessionLeftOpen, {}, {}};
    if (result != ACTIVATE_OK && result != ACTIVATE_BAD_VERSION && result != ACTIVATE_NO_SERVICE)
        return Finding{Fault::UnknownResultCode, {}, std::to_string(result)};
    if (result == ACTIVATE_NO_SERVICE && work_sent_ > 0)
        return Finding{Fault::WorkWithoutService,
                       {},
                       std::to_string(work_sent_) +
                           (work_sent_ == 1 ? " command or session" : " commands and sessions")};
    return std::nullopt;
}

std::optional<Finding> Guard::written_record() const
{
    long at = first_change(&iface_, &iface_handed_, sizeof iface_);
    if (at >= 0)
        return Finding{Fault::RecordWritten, "the command interface record",
                       "byte " + std::to_string(at)};
    at = first_change(&session_, &session_handed_, sizeof session_);
    if (at >= 0)
        return Finding{Fault::RecordWritten, "the mesh-edit session record",
                       "byte " + std::to_string(at)};
    return std::nullopt;
}

std::string Guard::command_name(int code) const
{
    // The name the module itself looked up comes first, then the backend's, and as a last resort
    // the number, as in "code 12".
    auto it = command_names_.find(code);
    if (it != command_names_.end())
        return it->second;
    std::string name = backend_.command_name(code);
    return name.empty() ? "code " + std::to_string(code) : name;
}

void Guard::note(Fault fault, std::string where, std::string detail)
{
    Finding finding{fault, std::move(where), std::move(detail)};
    // The callback hears of each fault, while first_ keeps only the earliest. The text is made
    // before the finding is moved from, since the move may empty its strings.
    if (on_fault_)
        on_fault_(finding);
    if (!first_) {
        first_text_ = finding.text();
        first_ = std::move(finding);
    }
}

bool Guard::data_ok(const void* data, const char* slot)
{
    // Compared with the copy as handed over, not with iface_, so a module that overwrites the
    // record's data word does not change what is expected of it.
    if (data == iface_handed_.data)
        return true;
    note(Fault::WrongDataWord, slot);
    return false;
}

void Guard::check_no_session(const std::string& what)
{
    if (!session_open_)
        return;
    // Only notes the fault; the caller goes on and forwards the command.
    ++commands_in_session_;
    note(Fault::CommandInSession, what);
}

// A write into a host record is noted at the first call after it, once per
// record; verdict() finds one made after the last call.
void Guard::check_records()
{
    auto check = [&](bool* noted, const void* now, const void* then, std::size_t size,
                     const char* what) {
        if (*noted)
            return;
        long at = first_change(now, then, size);
        if (at < 0)
            return;
        *noted = true;
        note(Fault::RecordWritten, what, "byte " + std::to_string(at));
    };
    check(&iface_written_, &iface_, &iface_handed_, sizeof iface_, "the command interface record");
    check(&session_written_, &session_, &session_handed_, sizeof session_,
          "the mesh-edit session record");
}

std::optional<std::string> Guard::text(const char* address, const std::string& where)
{
    TextRead read = memory_.text(address, text_bound);
    // Asks for a complete read, where value_text() refuses only an unreadable one. The caller gets
    // a copy, so later changes to the module's memory do not reach it.
    if (read)
        return std::move(read.text);
    note(Fault::UnreadableText, where, read.detail());
    return std::nullopt;
}

bool Guard::value_text(ModValue value, const std::string& where, std::optional<std::string>* out)
{
    out->reset();
    // Zero means no text: true with *out empty, which as_value() turns back into the zero. False
    // is kept for a text that cannot be read, and the caller must then drop the call.
    if (value == 0)
        return true;
    TextRead read = memory_.text(reinterpret_cast<const char*>(value), text_bound + 1);
    if (read.end == TextEnd::Unreadable) {
        note(Fault::UnreadableText, where, read.detail());
        return false;
    }
    *out = std::move(read.text);
    return true;
}

void Guard::read_arguments(Command& c)
{
    const std::string where = "run_command " + c.name;
    // A count of -1 gives "count -1"; a count of 2 without an array gives "count 2 with a null
    // array". Stopping here also keeps a negative count from becoming a huge size in the resize
    // below.
    if (c.argc < 0 || (c.argc > 0 && !c.argv)) {
        note(Fault::BadArgumentList, where,
             "count " + std::to_string(c.argc) + (c.argc > 0 ? " with a null array" : ""));
        c.shown = "[bad count " + std::to_string(c.argc) + "]";
        return;
    }
    if (c.argc == 0 && c.argv)
        note(Fault::BadArgumentList, where, "count 0 with a non-null array");
    c.elements.resize(static_cast<std::size_t>(c.argc));
    // The whole array is copied once, and the type checks and the shown text work from that copy,
    // not from the module's memory.
    if (!memory_.read(c.argv, c.elements.data(), sizeof(DynValue) * c.elements.size())) {
        c.elements.clear();
        note(Fault::BadArgumentList, where, "the argument array is not readable");
        c.shown = "[<unreadable>]";
        return;
    }
    c.readable = true;
    c.shown = "[";
    for (std::size_t i = 0; i < c.elements.size(); ++i) {
        const DynValue& v = c.elements[i];
        const std::string at = "run_command argument " + std::to_string(i + 1);
        c.shown += i ? ", " : "";
        if (!known_value_type(v.type)) {
            note(Fault::UnknownValueType, at, "type " + std::to_string(v.type));
            c.shown += describe_value(v);
        } else if (v.type == DVT_STRING) {
            std::optional<std::string> text = this->text(v.text, at + " text");
            // One unreadable text clears the flag for the whole list, but the loop goes on, so
            // that the remaining arguments are still checked and shown.
            c.readable = c.readable && text.has_value();
            c.shown += describe_text_value(v, text ? &*text : nullptr);
        } else {
            c.shown += describe_value(v);
        }
    }
    c.shown += "]";
}

MeshEditIface* Guard::session_for(void* state, const char* slot)
{
    check_records();
    // The state word is the address of a member of the guard's and is only compared. It is checked
    // before the open flag, so a foreign word is reported as WrongStateWord even when the session
    // is done.
    if (state != &session_word_) {
        note(Fault::WrongStateWord, slot);
        return nullptr;
    }
    if (!session_open_) {
        note(Fault::SlotAfterDone, slot);
        return nullptr;
    }
    return session_inner_;
}

} // namespace modhost::contract
