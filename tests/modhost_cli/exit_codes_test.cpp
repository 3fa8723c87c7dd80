// The exit codes are one list: the program's help gives it, and the guide's
// table explains each code of it, with the same words.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "host/exit_codes.h"
#include "process.h"

namespace {

TEST(ExitCodes, TheHelpAndTheGuideGiveTheOneList)
{
    modhost_test::ProcessResult help = modhost_test::run_process(MODHOST_EXE, {"--help"}, ".");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find(modhost::exit_codes_text()), std::string::npos) << help.out;

    std::ifstream guide(DOCS_DIR "/modhost-run.md");
    std::stringstream read;
    read << guide.rdbuf();
    const std::string text = read.str();
    std::string rows;
    const std::regex row(R"(\n\| (\d+) \| ([^|]+) \|)");
    for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it)
        rows += (*it)[1].str() + " " + (*it)[2].str() + "\n";
    std::string listed;
    for (const modhost::ExitCodeMeaning& e : modhost::exit_codes)
        listed += std::to_string(e.code) + " " + e.words + "\n";
    EXPECT_EQ(rows, listed) << "docs/modhost-run.md's table of exit codes";
}

} // namespace
