// Selection changes through mesh-edit sessions: the scan functions, which open a
// session marked with OPSEL_MODIFY for one scan, and the selection slots that
// are valid only inside such a session.
#include <cstdint>

#include "library_test.h"

namespace library_test {
namespace {

// Compared with the caught text character by character, so the spaces inside the parentheses must
// match the library's assertion.
const char EXPR_MODIFY[] = "mod_select: ( md->edit != NULL ) && ( md->opsel & OPSEL_MODIFY )";

struct Scan {
    const char* name;
    int (*call)(ModValue, ModValue, ModValue);
    const char* slot; // the session slot the scan runs through
};

const Scan SCANS[] = {
    {"sel_points_by_scan", sel_points_by_scan, "point_scan"},
    {"sel_polygons_by_scan", sel_polygons_by_scan, "polygon_scan"},
};

using SelectionSession = Library;

// The scan's outcome decides the result and goes to done; the flag is set from
// the opening to the closing, and afterwards only that bit is cleared.
TEST_F(SelectionSession, ScanRunsInAMarkedSessionAndClosesWithItsOutcome)
{
    ModState* md = start();
    int opsel_during_scan = -1;
    // Samples opsel while the scan slot is being called, because the flag is already cleared again
    // when the scan function returns. The pattern fits point_scan( and polygon_scan( but neither
    // begin_edit( nor done(.
    host.on_call([&](const std::string& call) {
        if (call.find("_scan(") != std::string::npos)
            opsel_during_scan = md->opsel;
    });
    struct Outcome {
        int entry_opsel;
        ModValue scan_result;
        int returned;
        const char* done;
        int exit_opsel;
    };
    // Only a scan result whose low 32 bits are 0 returns 1. For example, 1 << 32 has a low word of
    // 0 and closes with done(0, 0), while 0xFFFFFFFF reads as -1 and returns 0.
    const Outcome outcomes[] = {
        {OPSEL_USER, 0, 1, "done(0, 0)", OPSEL_USER},
        {OPSEL_USER, 7, 0, "done(7, 0)", OPSEL_USER},
        {OPSEL_DIRECT, -1, 0, "done(-1, 0)", OPSEL_DIRECT},
        {OPSEL_USER | OPSEL_MODIFY, 0, 1, "done(0, 0)", OPSEL_USER}, // entered marked: left clear
        {0x10 | OPSEL_DIRECT, 0, 1, "done(0, 0)", 0x10 | OPSEL_DIRECT}, // other bits kept
#if UINTPTR_MAX > 0xFFFFFFFFu
        // The outcome is the scan's 32-bit word: the close and the result agree.
        {OPSEL_USER, ModValue{1} << 32, 1, "done(0, 0)", OPSEL_USER},
        {OPSEL_USER, (ModValue{1} << 32) | 7, 0, "done(7, 0)", OPSEL_USER},
        {OPSEL_USER, ModValue{0xFFFFFFFF}, 0, "done(-1, 0)", OPSEL_USER},
#endif
    };
    for (const Scan& scan : SCANS) {
        for (const Outcome& o : outcomes) {
            SCOPED_TRACE(std::string(scan.name) + " entered with opsel " +
                         std::to_string(o.entry_opsel) + ", scan " + std::to_string(o.scan_result));
            // One started library serves all rows, so everything a row depends on is set afresh.
            // The sample goes back to -1, which equals no marked value, so a scan slot that was
            // not reached fails the check below.
            host.clear_calls();
            host.session_result(o.scan_result);
            md->opsel = o.entry_opsel;
            opsel_during_scan = -1;

            EXPECT_EQ(scan.call(4, 5, 6), o.returned);
            // For the row entered with 0x10 | OPSEL_DIRECT, 18 becomes 18 + 32768 = 32786 while
            // the session is open and returns to 18 afterwards.
            const int marked = o.entry_opsel | OPSEL_MODIFY;
            // The whole list is compared, so an extra call or a different order fails too.
            EXPECT_EQ(host.calls(), (Calls{"begin_edit(0, 0, " + std::to_string(marked) + ")",
                                           std::string(scan.slot) + "(4, 5, 6)", o.done}));
            EXPECT_EQ(opsel_during_scan, marked);
            EXPECT_EQ(md->opsel, o.exit_opsel);
            EXPECT_EQ(md->edit, nullptr);
        }
    }
    // No row clears the reports, so one check here covers them all.
    EXPECT_EQ(reports(), Calls{});
}

TEST_F(SelectionSession, RefusedSessionSkipsTheScanAndStillClearsTheFlag)
{
    ModState* md = start();
    // A scan answering 0 would return 1, so the 0 expected below can only come from the refused
    // opening.
    host.refuse_sessions().session_result(0);
    for (const Scan& scan : SCANS) {
        // The int{} gives both elements the same type, which a braced list in a range-for needs.
        for (int entry : {int{OPSEL_USER}, OPSEL_DIRECT | OPSEL_MODIFY}) {
            SCOPED_TRACE(std::string(scan.name) + " entered with opsel " + std::to_string(entry));
            host.clear_calls();
            md->opsel = entry;
            EXPECT_EQ(scan.call(1, 2, 3), 0);
            EXPECT_EQ(host.calls(),
                      (Calls{"begin_edit(0, 0, " + std::to_string(entry | OPSEL_MODIFY) + ")"}));
            // The second entry, 2 | 32768, reaches the host as 32770 and leaves 2: the flag is
            // cleared even if the caller had set it.
            EXPECT_EQ(md->opsel, entry & ~OPSEL_MODIFY);
            EXPECT_EQ(md->edit, nullptr);
        }
    }
    EXPECT_EQ(reports(), Calls{});
}

TEST_F(SelectionSession, ScanWithASessionOpenReportsFirst)
{
    ModState* md = start();
    for (const Scan& scan : SCANS) {
        SCOPED_TRACE(scan.name);
        // Without this, front() in the second row would still be the first row's report.
        clear_reports();
        MeshEditIface stale{}; // a null done: closing it would crash
        md->edit = &stale;
        scan.call(0, 0, 0);
        // ASSERT rather than EXPECT, since front() on an empty vector is undefined. Later reports
        // are allowed; only the first is compared.
        ASSERT_FALSE(reports().empty());
        EXPECT_EQ(reports().front(), "mod_select: md->edit == NULL");
        EXPECT_EQ(md->opsel, OPSEL_USER);
    }
}

// ---- sel_edit_point and sel_edit_polygon ---------------------------------------

struct Edit {
    const char* name;
    ModValue (*call)(ModValue, ModValue);
    const char* slot;
};

const Edit EDITS[] = {
    {"sel_edit_point", sel_edit_point, "point_select"},
    {"sel_edit_polygon", sel_edit_polygon, "polygon_select"},
};

TEST_F(SelectionSession, SelectionEditInAMarkedSessionPassesThrough)
{
    // The flag has to be in opsel before open_session, which passes md's opsel to the host.
    ModState* md = start(OPSEL_USER | OPSEL_MODIFY);
    open_session();
    host.session_result(-9);
    md->status = 42;
    for (const Edit& edit : EDITS) {
        SCOPED_TRACE(edit.name);
        host.clear_calls();
        EXPECT_EQ(edit.call(3, -4), -9);
        EXPECT_EQ(host.calls(), Calls{std::string(edit.slot) + "(3, -4)"});
    }
    EXPECT_EQ(md->status, 42);
    EXPECT_EQ(md->edit, host.last_session());
    EXPECT_EQ(reports(), Calls{});
}

TEST_F(SelectionSession, SelectionEditInAPlainSessionReportsAndStillCalls)
{
    // A session is open but the flag is missing, so only the second half of the condition fails.
    // The report does not stop the call, and the slot's 5 still comes back.
    start(OPSEL_USER);
    open_session();
    host.session_result(5);
    for (const Edit& edit : EDITS) {
        SCOPED_TRACE(edit.name);
        host.clear_calls();
        clear_reports();
        EXPECT_EQ(edit.call(1, 2), 5);
        EXPECT_EQ(host.calls(), Calls{std::string(edit.slot) + "(1, 2)"});
        EXPECT_EQ(reports(), Calls{EXPR_MODIFY});
    }
}

TEST_F(SelectionSession, SelectionEditWithoutASessionReportsAndReturnsZero)
{
    // With the flag set, the missing session alone makes the condition fail.
    ModState* md = start(OPSEL_USER | OPSEL_MODIFY);
    md->status = 42;
    // A slot would answer 5, so the 0 returned below shows that none was reached.
    host.session_result(5);
    for (const Edit& edit : EDITS) {
        SCOPED_TRACE(edit.name);
        clear_reports();
        EXPECT_EQ(edit.call(1, 2), 0);
        EXPECT_EQ(reports(), Calls{EXPR_MODIFY});
    }
    // Calls are not cleared between rows, so this covers both functions.
    EXPECT_EQ(host.calls(), Calls{});
    EXPECT_EQ(md->status, 42);
}

} // namespace
} // namespace library_test
