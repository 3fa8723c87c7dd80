// The index page of --report DIR: every file with its outcome and a relative
// link to its page, every text escaped, nothing loaded from elsewhere.
#include <regex>

#include "batch/index_page.h"
#include "batch_fixture.h"

namespace {

using modhost::batch::Counts;
using modhost::batch::IndexEntry;
using modhost::batch::LedgerLine;
using modhost::batch::report_page_name;
using modhost::batch::write_index_page;

// Only the fields given are set, and the counts keep their defaults until a test fills them in. An
// empty page stands for a file that got no page of its own, and its row must then carry no link.
IndexEntry entry(std::string input, std::string outcome, std::string page, std::string message = "")
{
    IndexEntry e;
    e.line.input = std::move(input);
    e.line.outcome = std::move(outcome);
    e.line.message = std::move(message);
    e.page = std::move(page);
    return e;
}

TEST(IndexPage, EveryFileWithItsOutcomeAndARelativeLinkAndEveryTextEscaped)
{
    // The second name holds a space, '#' and '?', which matter in a link. The third holds the five
    // characters HTML gives a meaning to: <, >, &, and both quotes.
    std::vector<IndexEntry> entries = {
        entry("in/a.obj", "done", report_page_name("a.obj")),
        entry("in/sub dir/b#1?.ply", "timed out", report_page_name("sub dir/b#1?.ply"),
              "no answer in 300 s"),
        entry("in/<script>alert(1)</script>&\"'.obj", "bad input mesh", "",
              "<b>line 3</b>: \"bad\" & 'worse'"),
    };
    entries[0].line.before = Counts{10, 6};
    entries[0].line.after = Counts{8, 4};
    std::ostringstream out;
    write_index_page(out, entries, "mod<ule>.p", "out/modhost-batch.jsonl");
    const std::string page = out.str();

    EXPECT_EQ(report_page_name("sub/a.obj"), "sub/a.obj.html");
    EXPECT_NE(page.find("href=\"./a.obj.html\""), std::string::npos) << page;
    // Unencoded, '#' would start a fragment and '?' a query, and the link would miss its page. The
    // slash stays, as it separates folders.
    EXPECT_NE(page.find("href=\"./sub%20dir/b%231%3F.ply.html\""), std::string::npos) << page;
    EXPECT_NE(page.find("3 files, 2 failed"), std::string::npos);
    EXPECT_NE(page.find("10 &rarr; 8"), std::string::npos);
    for (const char* escaped :
         {"in/&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;&#39;.obj",
          "&lt;b&gt;line 3&lt;/b&gt;: &quot;bad&quot; &amp; &#39;worse&#39;", "mod&lt;ule&gt;.p"})
        EXPECT_NE(page.find(escaped), std::string::npos) << "lacks " << escaped;
    EXPECT_EQ(page.find("<script"), std::string::npos) << "no script, and none let in";
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // One row per file, each with its outcome, in the order given.
    std::vector<std::string> outcomes;
    // The dot does not match a newline in this regex grammar, so a row matches only if its outcome
    // cell is on the same line as its <tr>.
    const std::regex row("<tr class=\"(done|failed|skipped)\">.*?<td class=\"outcome\">([^<]*)<");
    for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it)
        outcomes.push_back((*it)[1].str() + " " + (*it)[2].str());
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{"done done", "failed timed out", "failed bad input mesh"}));
    // Self-contained: no link or load leaves DIR.
    for (const char* outside : {"http:", "https:", "src=", "href=\"/", "../", "file:"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n') > 0, true);
    // The search starts at the last row's name, past the links of the rows before it. That the
    // name is there at all is checked above.
    EXPECT_EQ(page.find("<a href", page.find("in/&lt;script")), std::string::npos)
        << "a file without a page has no link";
}

} // namespace
