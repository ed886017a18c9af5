// The tests' process runner: what it hands the program and what it reports.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ProcessRunner, PassesArgumentsEnvironmentFolderAndInput) {
    const altest::TTempDir dir("al_runner");
    altest::WriteText(dir / "in.txt", "from stdin");
    altest::TRunRequest job;
    // Under sh -c the word after the script ("sh") becomes $0 and "two words" becomes $1, so the
    // argument must arrive unsplit. Standard output gets the argument, the variable, the working
    // folder and then standard input copied by cat; exit 3 sets the status.
    job.args = {"/bin/sh", "-c", "printf '%s|%s|%s|' \"$1\" \"$AL_RUNNER\" \"$(pwd)\"; cat; echo oops >&2; exit 3",
                 "sh", "two words"};
    // The second run prints "unset", so the bare name HOME gives the child no HOME value.
    job.env = {"AL_RUNNER=set", "HOME"};
    job.cwd = dir.Str();
    job.stdinFile = (dir / "in.txt").string();
    const altest::TRunResult r = altest::RunProcess(job);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "two words|set|" + dir.Str() + "|from stdin");
    EXPECT_EQ(r.err, "oops\n");

    job.args = {"/bin/sh", "-c", "echo \"${HOME-unset}\"; echo e >&2; echo o"};
    // Standard error joins standard output in the order written.
    job.mergeErr = true;
    EXPECT_EQ(altest::RunProcess(job).out, "unset\ne\no\n");
}

TEST(ProcessRunner, MissingProgramAndTimeOut) {
    // A program that cannot start reports started false and status -1.
    const altest::TRunResult missing = altest::RunProcess({"/nonexistent/program"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.status, -1);

    altest::TRunRequest job;
    // exec makes sleep the started process itself; output written before the time-out is still
    // returned.
    job.args = {"/bin/sh", "-c", "echo before; exec sleep 30"};
    job.timeout = std::chrono::milliseconds(200);
    const altest::TRunResult r = altest::RunProcess(job);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "before\n");
}

// A program left running: its first line read while it runs, standard
// error appended to a file, a signal ending it; reading a line that never
// comes gives up at the time-out.
TEST(ProcessRunner, ChildLeftRunningIsReadSignalledAndReaped) {
    const altest::TTempDir dir("al_runner");
    altest::WriteText(dir / "log", "before\n");
    altest::TRunRequest job;
    job.args = {"/bin/sh", "-c", "echo 4711; echo started >&2; exec sleep 30"};
    // The earlier "before" line survives, so standard error is appended to the file.
    job.errFile = (dir / "log").string();
    altest::TChildProcess child;
    ASSERT_TRUE(child.Start(job));
    std::string line;
    ASSERT_TRUE(child.ReadLine(line, std::chrono::seconds(30)));
    EXPECT_EQ(line, "4711");
    // The only line was already read, so this read gives up after 50 ms while the child keeps
    // running.
    EXPECT_FALSE(child.ReadLine(line, std::chrono::milliseconds(50)));
    EXPECT_FALSE(child.Ended());
    child.Signal(SIGTERM);
    const altest::TRunResult r = child.Finish(std::chrono::seconds(30));
    EXPECT_FALSE(r.timedOut);
    // An end by signal gives status -1, with the signal number reported separately.
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_TRUE(child.Ended());
    EXPECT_EQ(altest::ReadText(dir / "log"), "before\nstarted\n");

    altest::TChildProcess missing;
    job.args = {"/nonexistent/program"};
    EXPECT_FALSE(missing.Start(job));
}

TEST(ProcessRunner, SplitWordsKeepsQuotedBlanks) {
    // Single quotes keep blanks inside a word, and quoted pieces join their neighbours ("d''e"
    // becomes "de"). A lone '' gives an empty word, while empty input gives no words.
    EXPECT_EQ(altest::SplitWords("  a 'b c'  d''e '' "), (std::vector<std::string>{"a", "b c", "de", ""}));
    EXPECT_TRUE(altest::SplitWords("").empty());
}

}  // namespace
