/*
 * Tests the call-stack record chain and the condition checks. Each callStack becomes
 * callStack::root while it lives, and leaving its scope restores the record before it. dump writes
 * the live chain, innermost first, into the file "Call Stack" in the sandboxed working directory.
 * Failing checks run inside EXPECT_EXIT death tests, so the parent reads back the dump and
 * trace.log the child left behind. The fixture closes the trace log and turns tracing off both
 * before and after each test, so no test inherits an open log or a traced state.
 */
#include <pellix/conditio.h>
#include <pellix/tracer.h>

#include "cwd_sandbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Name of the file the dump writes, relative to the sandbox directory each test runs in.
const char* const Dump = "Call Stack";

class ConditioTest : public CwdSandbox {
protected:
    void SetUp() override
    {
        CwdSandbox::SetUp();
        tracer::closeLog();
        tracer::traceOff();
    }

    void TearDown() override
    {
        tracer::closeLog();
        tracer::traceOff();
        // Clears the trace log's file name so the next test starts without one.
        tracer::fileName = nullptr;
        CwdSandbox::TearDown();
    }
};

TEST_F(ConditioTest, DumpListsTheLiveRecordsInnermostFirst)
{
    callStack outer("main", 1);
    {
        callStack middle("load", 20);
        callStack inner("parse", -3);
        // The newest live record is the root, and the chain runs outward from it, as the dump
        // order below shows.
        EXPECT_EQ(callStack::root, &inner);
        callStack::dump();
    }
    // middle and inner are gone by now, but the file still holds the dump taken while they lived.
    EXPECT_EQ(readFile(Dump), "*** Call Stack Dump ***\nparse @ -3\nload @ 20\nmain @ 1\n");
    // Destroying inner and middle unlinks them, which leaves outer as the root again.
    EXPECT_EQ(callStack::root, &outer);
    // This dump replaces the file rather than appending, so only the one remaining record appears.
    callStack::dump();
    EXPECT_EQ(readFile(Dump), "*** Call Stack Dump ***\nmain @ 1\n");
}

TEST_F(ConditioTest, DumpOfAnEmptyChainWritesNoFile)
{
    { callStack gone("f", 1); }
    EXPECT_EQ(callStack::root, nullptr);
    callStack::dump();
    EXPECT_FALSE(exists(Dump));
}

TEST_F(ConditioTest, ALongRecordIsCutTo127Characters)
{
    std::string name(200, 'n');
    callStack record(name.c_str(), 5);
    callStack::dump();
    // A 200-character name gives a line of its first 127 characters, so " @ 5" falls in the part
    // that is cut off.
    EXPECT_EQ(readFile(Dump), "*** Call Stack Dump ***\n" + name.substr(0, 127) + "\n");
}

TEST_F(ConditioTest, HoldingConditionsOnlyCheckTheHeap)
{
    callStack record("main", 1);
    tracer::traceOn();
    _MemCheck();
    _FailIf(0, "x < 0", "main.c", 10);
    _Ensure(1, "x >= 0", "main.c", 11);
    // Conditions that hold neither dump nor log, even with tracing on.
    EXPECT_FALSE(exists(Dump));
    EXPECT_FALSE(exists("trace.log"));
}

struct Failure {
    const char* name;
    std::function<void()> call;
    const char* message;
};

TEST_F(ConditioTest, FailingConditionsLogDumpAndExitWithCode1)
{
    const Failure cases[] = {
        {"FailIf", [] { _FailIf(2, "x < 0", "src\\main.c", 17); }, "FailIf(x < 0) failed"},
        {"Fail", [] { _Fail("no way", "src/main.c", 17); }, "Fail(no way)"},
        {"Ensure", [] { _Ensure(0, "p != 0", "main.c", 17); }, "Ensure(p != 0) failed"},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        // The record and tracing exist only in the child process, so the files checked below are
        // the ones it wrote before exiting with code 1.
        EXPECT_EXIT(
            {
                callStack record("main", 3);
                tracer::traceOn();
                c.call();
            },
            ::testing::ExitedWithCode(1), "");
        EXPECT_EQ(readFile(Dump), "*** Call Stack Dump ***\nmain @ 3\n");
        std::string log = readFile("trace.log");
        // The cases pass "src\\main.c", "src/main.c" and "main.c", yet all expect "main.c". The
        // directory is dropped for either separator, and the name is padded to a fixed width
        // before the line number and message.
        std::string line = std::string("        main.c   17: ") + c.message + "\n";
        ASSERT_GE(log.size(), line.size());
        // The log begins with a "Started " line and ends with the failure line, so only its two
        // ends are compared.
        EXPECT_EQ(log.substr(0, 8), "Started ");
        EXPECT_EQ(log.substr(log.size() - line.size()), line);
    }
}

TEST_F(ConditioTest, FailingWithTracingOffStillDumps)
{
    EXPECT_EXIT(
        {
            callStack record("main", 3);
            _FailIf(1, "x", "main.c", 1);
        },
        ::testing::ExitedWithCode(1), "");
    // With tracing off no log file is made, but the dump is still written.
    EXPECT_FALSE(exists("trace.log"));
    EXPECT_EQ(readFile(Dump), "*** Call Stack Dump ***\nmain @ 3\n");
}

TEST_F(ConditioTest, FailingWithNoRecordsWritesNoDump)
{
    EXPECT_EXIT(_Fail("x", "main.c", 1), ::testing::ExitedWithCode(1), "");
    EXPECT_FALSE(exists(Dump));
}

} // namespace
