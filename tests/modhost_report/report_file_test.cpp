// The report file in its two parts: the page is whole however much of the
// first part the module's process wrote.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "fixtures.h"
#include "report/report_file.h"

namespace {

using modhost::report::ReportFile;

// A file that goes when the test ends.
struct TempFile {
    TempFile()
    {
        char name[] = "/tmp/report-file-XXXXXX";
        fd = ::mkstemp(name);
        ::unlink(name);
    }
    ~TempFile() { ::close(fd); }
    std::string content() const
    {
        std::string all(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
        EXPECT_EQ(::pread(fd, all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
        return all;
    }
    int fd = -1;
};

std::string page_of(const modhost::report::ReportInput& input, const nlohmann::json& summary)
{
    std::ostringstream out;
    modhost::report::write_page(out, input, summary);
    return out.str();
}

TEST(ReportFile, APageIsWholeHoweverMuchOfItsFirstPartWasWritten)
{
    modhost::Scene scene;
    scene.layers[0] = fixtures::make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    modhost::ChangeLog log;
    modhost::report::ReportInput input;
    input.after = &scene;
    input.log = &log;
    const nlohmann::json summary = {{"exit_code", 5}};
    const std::string whole = page_of(input, summary);
    const std::string without_geometry = page_of({}, summary);

    {
        TempFile f;
        ReportFile page(f.fd);
        ASSERT_TRUE(page.write_start(input));
        std::string error;
        ASSERT_TRUE(page.finish(true, summary, &error)) << error;
        EXPECT_EQ(f.content(), whole);
    }
    // The module's process ended before, or in the middle of, its part.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, whole.size() / 2}) {
        SCOPED_TRACE(cut);
        TempFile f;
        ASSERT_EQ(::write(f.fd, whole.data(), cut), static_cast<ssize_t>(cut));
        std::string error;
        ASSERT_TRUE(ReportFile(f.fd).finish(true, summary, &error)) << error;
        EXPECT_EQ(f.content(), without_geometry);
    }
    // A run whose module never returned writes no first part.
    TempFile f;
    std::string error;
    ASSERT_TRUE(ReportFile(f.fd).finish(false, summary, &error)) << error;
    EXPECT_EQ(f.content(), without_geometry);
}

} // namespace
