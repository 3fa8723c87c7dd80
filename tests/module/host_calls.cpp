/*
 * Builds the expected host-call transcripts as lists of strings, which tests join with + and
 * compare whole with what the host double recorded, so spelling, spacing and order all count. The
 * command pieces go through command(), where Send decides whether a lookup line comes first and
 * how the code is shown.
 */
#include "host_calls.h"

namespace ferrow_test {

// The left operand is a copy, so neither piece changes. Calls is an alias of a std type, so code
// outside this namespace does not find the operator by argument-dependent lookup.
Calls operator+(Calls a, const Calls& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Calls lookup(const char* service) { return {"lookup(\"" + std::string(service) + "\", 0)"}; }

Calls activation_start()
{
    return lookup(SVC_STATE_QUERY) + lookup(SVC_INFO_MESSAGES) + Calls{"mode(0)"};
}

Calls library_start()
{
    Calls calls;
    // Two of these services were already looked up in activation_start(), so a full transcript
    // holds them twice.
    for (const char* service :
         {SVC_PRODUCT_INFO, SVC_SYSTEM_ID, SVC_LOCALE_INFO, SVC_DYNAMIC_MONITOR, SVC_STATE_QUERY,
          SVC_SURFACE_FUNCS, SVC_FONT_LIST, SVC_DISPLAY_INFO, SVC_FILE_REQUEST, SVC_INFO_MESSAGES,
          SVC_DIRECTORY_INFO})
        calls = calls + lookup(service);
    return calls;
}

Calls library_start_without_product() { return lookup(SVC_PRODUCT_INFO); }

Calls point_line() { return {"command_line(\"SEL_POINT SET VOLUME <0 0 0> <0 0 0>\")"}; }

Calls polygon_line()
{
    return {"command_line(\"SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>\")"};
}

Calls opening_lines() { return point_line() + polygon_line(); }

Calls closing_line(int mode_answer) { return mode_answer == 0 ? point_line() : polygon_line(); }

Calls command(const std::string& name, const std::string& args, Send send)
{
    Calls calls;
    // With unknown, DELETE gives find_command("DELETE"), then run_command(#0, [], opsel 1); with
    // cached, only run_command(DELETE, [], opsel 1).
    if (send.lookup)
        calls.push_back("find_command(\"" + name + "\")");
    calls.push_back("run_command(" + (send.known ? name : "#0") + ", " + args + ", opsel 1)");
    return calls;
}

Calls nvlt_selection(Send send) { return command("SEL_POLYGON", R"([S"SET", S"NVLT", I3])", send); }
Calls delete_command(Send send) { return command("DELETE", "[]", send); }
Calls merge_points(Send send) { return command("MERGEPOINTS", "[F0]", send); }
Calls unify_polygons(Send send) { return command("UNIFYPOLS", "[]", send); }
Calls nonplanar_selection(Send send)
{
    return command("SEL_POLYGON", R"([S"SET", S"NONPLANAR", N])", send);
}
Calls triple_command(Send send) { return command("TRIPLE", "[]", send); }

Calls count_block() { return {"begin_edit(0, 0, 2)", "polygon_count(3, 1)", "done(0, 0)"}; }
Calls refused_count() { return {"begin_edit(0, 0, 2)"}; }

std::vector<std::string> looked_up(const Calls& calls)
{
    const std::string prefix = "find_command(\"";
    std::vector<std::string> names;
    // The 2 drops the closing quote and bracket: find_command("DELETE") has 22 characters, and 22
    // - 14 - 2 leaves the 6 of DELETE.
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0)
            names.push_back(call.substr(prefix.size(), call.size() - prefix.size() - 2));
    return names;
}

} // namespace ferrow_test
