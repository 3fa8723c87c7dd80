// One server's activations: on a complete host, for each interface version it
// must refuse, without each service, with commands that fail or are unknown,
// without sessions, for each mode answer, on hosts that vary their answers,
// and a thousand times in one loaded module.
#include <cctype>
#include <climits>

#include "checks.h"
#include "file_commands.h"
#include "probe.h"

namespace modhost::check {

namespace {

// All of these run in one call of the check's body, so the time limit of a check holds for the
// thousand together.
constexpr int repeated_activations = 1000;
// Serves as the number of seeds, the last seed named in the rule and the count in the passing
// text, so the three agree.
constexpr int varied_activations = 32;

const char* const services[] = {
    SVC_PRODUCT_INFO, SVC_SYSTEM_ID,     SVC_LOCALE_INFO,    SVC_DYNAMIC_MONITOR,
    SVC_STATE_QUERY,  SVC_SURFACE_FUNCS, SVC_FONT_LIST,      SVC_DISPLAY_INFO,
    SVC_FILE_REQUEST, SVC_INFO_MESSAGES, SVC_DIRECTORY_INFO,
};

// An id's word for a number: "4", "minus-1".
std::string number_word(int n)
{
    // Widened before it is negated, since the negative of INT_MIN does not fit an int.
    return n < 0 ? "minus-" + std::to_string(-static_cast<long long>(n)) : std::to_string(n);
}

// An id's word for a service: "HVN: State Query 3" is "hvn-state-query-3".
std::string service_word(const std::string& service)
{
    // A run of other characters becomes one hyphen: in "HVN: State" the colon adds it and the
    // space finds it already there. Leading ones add nothing, as the word is still empty.
    std::string word;
    for (char c : service) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!word.empty() && word.back() != '-')
            word += '-';
    }
    // A name that ends in other characters, such as "List (2)", would otherwise leave "list-2-".
    while (!word.empty() && word.back() == '-')
        word.pop_back();
    return word;
}

// A check of one activation in the case `a`.
std::function<Verdict(const Subject&)> once(Activation a)
{
    // The case is copied into the function, which runs long after the table was built.
    return [a](const Subject& s) { return activate_once(s.path, s.server.index, a); };
}

// The case whose host `setup` prepares, answered 0.
Activation with(Setup setup) { return {MOD_INTERFACE_VERSION, std::move(setup), Answer::Ok}; }

Verdict varied(const Subject& s)
{
    // One call makes one activation, with the subject's seed. The text speaks of all of them
    // because the validator calls this once per seed, stops at the first that does not pass and
    // keeps only the last result.
    return with_server(s.path, s.server.index, [seed = s.seed](ActivateFn activate) {
        if (auto problem =
                activate_on(activate, {}, [seed](testkit::HostDouble& h) { h.vary_answers(seed); }))
            return fail(problem->reason, problem->fault);
        return pass(std::to_string(varied_activations) + " activations, each returned 0");
    });
}

// LOAD and SAVE carried out in the scratch folder, the other commands as on
// the complete host.
Verdict file_commands(const Subject& s)
{
    // What the activation itself did wrong is reported first; a problem with the files it named
    // counts only once the activation came back right.
    return with_server(s.path, s.server.index, [&s](ActivateFn activate) {
        FileCommands files(s.scratch_dir);
        std::string said;
        if (auto problem = activate_on(
                activate, {}, [&](testkit::HostDouble& h) { h.file_commands(files.action()); },
                &said))
            return fail(problem->reason, problem->fault);
        if (!files.problem().empty())
            return fail(files.problem());
        return pass(said + "; " + files.done());
    });
}

Verdict repeat(const Subject& s)
{
    // The loop stands inside with_server, so that what one activation leaves behind in the module
    // meets the next. Counting in the text starts at 1: a failure at i = 0 is "activation 1".
    return with_server(s.path, s.server.index, [](ActivateFn activate) {
        std::string said;
        for (int i = 0; i < repeated_activations; ++i)
            if (auto problem = activate_on(activate, {}, {}, &said))
                return fail("activation " + std::to_string(i + 1) + ": " + problem->reason,
                            problem->fault);
        return pass("every activation returned 0; the last " + said);
    });
}

} // namespace

std::vector<Check> activation_checks(std::uint64_t seed)
{
    // The order here is the order of the run, so the complete host has to come before the checks
    // that wait on it.
    std::vector<Check> checks;
    // Every case added this way needs a working activation: it is reported as not run when the
    // complete host's check crashed or timed out.
    auto add = [&](std::string id, std::string rule, Activation a) {
        checks.push_back(
            {"activate." + std::move(id), std::move(rule), Needs::Activation, once(std::move(a))});
    };
    // Needs only the server, as it is the check that tells whether activation works at all. A
    // plain failure here does not hold back the others.
    checks.push_back({"activate.complete-host",
                      "with every service offered, the activation returns 0", Needs::Server,
                      once({}), Gives::Activation});
    // Takes both neighbours of the accepted version 3 as well as zero, a negative number and the
    // largest int. The ids run from activate.version-0 to activate.version-2147483647.
    for (int version : {0, 1, 2, 4, -1, INT_MAX})
        add("version-" + number_word(version),
            "for an interface version other than 3 the activation returns 1 without calling the "
            "host",
            {version, nullptr, Answer::BadVersion});
    // Gives one check per entry of the table. The name is captured by value, since the setup runs
    // after this loop has ended.
    for (const char* service : services) {
        std::string s = service;
        add("without-" + service_word(s),
            "with \"" + s +
                "\" withheld the activation returns 0, or 2 before it sends the host any work; it "
                "calls nothing through the missing service",
            {MOD_INTERFACE_VERSION, [s](testkit::HostDouble& h) { h.withhold(s); },
             Answer::OkOrMissing});
    }
    // The other way a service can be missing: its value is 0, where the loop above withholds it by
    // name.
    add("product-info-0",
        "a \"Product Info\" of 0 (not offered): the activation returns 0, or 2 before it sends "
        "the host any work",
        {MOD_INTERFACE_VERSION, [](testkit::HostDouble& h) { h.product_info(0); },
         Answer::OkOrMissing});
    add("commands-fail",
        "when every command and command line fails, the activation still "
        "returns 0",
        with([](testkit::HostDouble& h) { h.command_status(1); }));
    add("unknown-commands",
        "when find_command knows no name (gives 0) and such commands fail, the activation "
        "returns 0",
        with([](testkit::HostDouble& h) { h.unknown_commands(); }));
    add("no-session",
        "when begin_edit gives no session, the activation touches no session slot and returns 0",
        with([](testkit::HostDouble& h) { h.refuse_sessions(); }));
    // Each value must give 0, the negative one too; its id is activate.mode-minus-1.
    for (int mode : {0, 1, 2, -1})
        add("mode-" + number_word(mode),
            "whatever the state query's mode answers (here " + std::to_string(mode) +
                "), the activation returns 0",
            with([mode](testkit::HostDouble& h) { h.mode_answer(mode); }));
    checks.push_back({"activate.file-commands",
                      "the host carries out LOAD and SAVE in its scratch folder (a relative name "
                      "is taken there, one outside fails with status 3): every file the module "
                      "names lies inside it and is a regular file or none yet, and the "
                      "activation returns 0",
                      Needs::Activation, file_commands});
    // The last field sends this check through one child per seed. Both seeds in the rule are
    // included, hence the - 1: from seed 1 the 32 runs use 1 to 32.
    checks.push_back({"activate.varied-host",
                      "whatever a host answers within the contract (refusals now and then, odd "
                      "counts, results and words; seeds " +
                          std::to_string(seed) + " to " +
                          std::to_string(seed + varied_activations - 1) +
                          "), the activation returns 0",
                      Needs::Activation, varied, Gives::Nothing, varied_activations});
    checks.push_back(
        {"activate.texts",
         "every text the module hands the host (service and command names, string arguments, "
         "command lines, message texts, monitor titles, the file request's name) is readable and "
         "NUL-terminated",
         Needs::Activation, [](const Subject& s) {
             // Judges the activation by what the host noted, not by its return value alone.
             return activate_judged(
                 s.path, s.server.index, [](const Aftermath& a) -> std::optional<Problem> {
                     // Any other fault is passed over here, so that this check fails for
                     // unreadable text and nothing else.
                     if (a.fault.id != contract::info(contract::Fault::UnreadableText).id)
                         return std::nullopt;
                     return Problem{a.fault.text, a.fault.id};
                 });
         }});
    // The number is part of the id. With another count, a result saved earlier names a check that
    // is no longer known, and --only-failed refuses it.
    checks.push_back({"activate.repeat-" + std::to_string(repeated_activations),
                      "the activation can run " + std::to_string(repeated_activations) +
                          " times in one loaded module",
                      Needs::Activation, repeat});
    return checks;
}

} // namespace modhost::check
