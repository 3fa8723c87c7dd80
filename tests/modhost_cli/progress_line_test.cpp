// The terminal line: drawn after its delay, redrawn as its text changes, cut
// to the width, and cleared at its stop; its pieces of text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "host/progress_line.h"
#include "host/run_progress.h"

namespace {

using modhost::ProgressLine;
using modhost::ProgressLineOptions;

// The write end of a pipe and all that reached its read end.
struct Pipe {
    // A value of -1 marks an end that is not open, so the destructor skips it.
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    // Closing the write end comes first because read reports the end of the data only when no
    // write end is left open; otherwise the loop would block once the pipe is empty. Call it when
    // the line has stopped or has nothing more to draw.
    std::string drain()
    {
        ::close(fds[1]);
        // Keeps the destructor from closing the number again, which by then could belong to
        // another descriptor.
        fds[1] = -1;
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }
};

// The text shrinks from 14 columns to 7, so the second drawing carries 7 blanks to cover the old
// tail, and the stop wipes 14 columns, not 7.
TEST(ProgressLine, DrawsEachNewTextAndClearsItsWidthAtTheStop)
{
    Pipe pipe;
    // Atomic because the text function reads it on the drawing thread while the test changes it.
    std::atomic<int> step{0};
    {
        ProgressLine line(
            [&] {
                int s = step.load();
                return s == 0 ? std::string("reading 1.5 MB") : std::string("write 9");
            },
            ProgressLineOptions{pipe.fds[1], std::chrono::milliseconds(0),
                                std::chrono::milliseconds(5), 80});
        // Without this wait the step could change before the first drawing, and the longer text
        // would never reach the pipe.
        while (!line.ever_drawn())
            std::this_thread::yield();
        step = 1;
        // Time for about ten redraw intervals of 5 ms. The new text is still expected only once,
        // so an unchanged text must not be written again.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The shorter text overwrites the longer one's tail; the clearing covers
    // the widest line drawn and leaves the cursor at the line's start.
    EXPECT_EQ(pipe.drain(), "\rreading 1.5 MB"
                            "\rwrite 9       "
                            "\r              \r");
}

TEST(ProgressLine, ARunShorterThanTheDelayShowsNothing)
{
    Pipe pipe;
    {
        // The 30 s delay far outlasts this scope, so the line stops before its first drawing and
        // has nothing to clear.
        ProgressLine line([] { return std::string("reading"); },
                          ProgressLineOptions{pipe.fds[1], std::chrono::seconds(30),
                                              std::chrono::milliseconds(5), 80});
        EXPECT_FALSE(line.ever_drawn());
    }
    EXPECT_EQ(pipe.drain(), "");
}

TEST(ProgressLine, ClearLeavesACleanLineForOtherText)
{
    Pipe pipe;
    // The 30 s redraw interval keeps the line from being drawn again between the clear and the
    // stop, which would add bytes to the expected output.
    ProgressLine line([] { return std::string("abc"); },
                      ProgressLineOptions{pipe.fds[1], std::chrono::milliseconds(0),
                                          std::chrono::seconds(30), 80});
    while (!line.ever_drawn())
        std::this_thread::yield();
    line.clear();
    line.stop(); // nothing left to clear
    line.stop();
    EXPECT_EQ(pipe.drain(), "\rabc\r   \r");
}

TEST(ProgressLine, ALinePrintedOverIsDrawnAnewAndOnlyItsNewWidthCleared)
{
    Pipe pipe;
    std::atomic<int> step{0};
    {
        // The last function answers true once, when step is 1, and moves it to 2, which also
        // switches the text to "xy". Checking for 1 before the exchange matters: a call while step
        // is still 0 would otherwise set it to 2 too early. After that answer the old line counts
        // as gone, so "xy" gets no padding and the stop clears 2 columns, not 6.
        ProgressLine line(
            [&] { return step.load() == 2 ? std::string("xy") : std::string("abcdef"); },
            ProgressLineOptions{pipe.fds[1], std::chrono::milliseconds(0),
                                std::chrono::milliseconds(5), 80},
            [&] { return step.load() == 1 && step.exchange(2) == 1; });
        while (!line.ever_drawn())
            std::this_thread::yield();
        step = 1; // another process printed a line of its own, which cleared this one
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(pipe.drain(), "\rabcdef\rxy\r  \r");
}

TEST(ProgressLine, TheLineKeepsToTheWidthLessOneColumn)
{
    Pipe pipe;
    {
        // A width of 11 leaves 10 columns, so the 16 characters are cut after "9" and the clearing
        // writes 10 blanks.
        ProgressLine line([] { return std::string("0123456789abcdef"); },
                          ProgressLineOptions{pipe.fds[1], std::chrono::milliseconds(0),
                                              std::chrono::seconds(30), 11});
        while (!line.ever_drawn())
            std::this_thread::yield();
    }
    EXPECT_EQ(pipe.drain(), "\r0123456789\r          \r");
}

TEST(ProgressLine, TextPieces)
{
    struct Case {
        std::string got, want;
    };
    // Amounts beyond the total fill the bar and stop at 100%, and a zero total gives an empty bar
    // and 0% instead of a division by zero. Scaled amounts keep three significant digits in steps
    // of 1000. In fit_line, control bytes and broken UTF-8 bytes each become one '?', so no escape
    // sequence reaches the terminal.
    const Case cases[] = {
        {modhost::progress_bar(0, 4, 4), "[    ]"},
        {modhost::progress_bar(1, 4, 4), "[#   ]"},
        {modhost::progress_bar(9, 4, 4), "[####]"},
        {modhost::progress_bar(5, 0, 3), "[   ]"},
        {modhost::progress_percent(1, 3), " 33%"},
        {modhost::progress_percent(7, 0), "  0%"},
        {modhost::progress_percent(8, 4), "100%"},
        {modhost::byte_amount(0), "0 B"},
        {modhost::byte_amount(999), "999 B"},
        {modhost::byte_amount(1000), "1.00 kB"},
        {modhost::byte_amount(1'540'000), "1.54 MB"},
        {modhost::byte_amount(27'300'000), "27.3 MB"},
        {modhost::byte_amount(612'000'000), "612 MB"},
        {modhost::byte_amount(1'700'000'000), "1.70 GB"},
        {modhost::element_amount(950), "950"},
        {modhost::element_amount(12'345), "12.3 k"},
        {modhost::element_amount(10'000'000), "10.0 M"},
        {modhost::fit_line("abcdef", 4), "abcd"},
        {modhost::fit_line("abc", 0), ""},
        {modhost::fit_line("a\x1b[2Jb\n", 80), "a?[2Jb?"},
        // A multi-byte character counts one column and is kept whole or not at all.
        {modhost::fit_line("\xc3\xa9t\xc3\xa9", 3), "\xc3\xa9t\xc3\xa9"},
        {modhost::fit_line("t\xc3\xa9", 1), "t"},
        {modhost::fit_line("a\xc3", 80), "a?"},
        {modhost::fit_line("\xa9z", 80), "?z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(ProgressLine, WantedOnATerminalOrWhenAskedNeverWhenSilenced)
{
    Pipe pipe;
    // A pipe is no terminal, so the second argument (asked for) alone turns the line on here, and
    // the third (silenced) overrides it.
    EXPECT_FALSE(modhost::progress_line_wanted(pipe.fds[1], false, false));
    EXPECT_TRUE(modhost::progress_line_wanted(pipe.fds[1], true, false));
    EXPECT_FALSE(modhost::progress_line_wanted(pipe.fds[1], true, true));
}

TEST(RunProgress, TheLineSaysWhatTheBoardHolds)
{
    modhost::ProgressBoard board;
    modhost::BoardProgress progress(board, -1);
    using Unit = modhost::Progress::Unit;
    EXPECT_EQ(modhost::progress_text(board), ""); // before any phase
    struct Step {
        std::function<void()> tell;
        std::string want;
    };
    // The steps build on one another through the shared board, so their order matters. The bar has
    // 20 cells: 1,000,000 of 4,000,000 is 25%, or 5 cells. Adding 9,000,000 more overshoots, and
    // the shown amount stops at the total. A new phase starts its count at 0 again, and with a
    // total of 0 it shows no bar.
    const Step steps[] = {
        {[&] { progress.begin("reading", 4'000'000, Unit::Bytes); },
         "reading [                    ]   0% 0 B of 4.00 MB"},
        {[&] { progress.add(1'000'000); },
         "reading [#####               ]  25% 1.00 MB of 4.00 MB"},
        {[&] { progress.add(9'000'000); },
         "reading [####################] 100% 4.00 MB of 4.00 MB"},
        {[&] { progress.begin("UNIFYPOLS", 0, Unit::Elements); }, "UNIFYPOLS"},
        {[&] { progress.set_total(200, Unit::Elements); },
         "UNIFYPOLS [                    ]   0% 0 of 200"},
        {[&] { progress.monitor(3, 4); },
         "UNIFYPOLS [                    ]   0% 0 of 200 | module  75% (3 of 4)"},
        {[&] {
             progress.begin("writing", 0, Unit::Bytes);
             // A monitor total of 0 takes the module's part off the line.
             progress.monitor(0, 0);
         },
         "writing"},
        {[&] { progress.add(2'500); }, "writing 2.50 kB"},
        // A name longer than the board holds is cut, not run past its end.
        {[&] { progress.begin(std::string(100, 'x'), 0, Unit::Elements); },
         std::string(modhost::ProgressBoard::phase_size - 1, 'x')},
    };
    for (const Step& s : steps) {
        s.tell();
        EXPECT_EQ(modhost::progress_text(board), s.want);
    }
}

} // namespace
