// Stopping a running request: OnPoll runs on the request's thread while the script runs,
// StopRequest ends the running code, and after a time-out the host's limit stops the
// shut-down functions that run on.

#include "EngineFixture.h"

#include <chrono>
#include <thread>

using PhpInterrupts = EngineTest;

namespace {

const QByteArray kEndlessShutdown =
    "register_shutdown_function(function () { echo 's'; while (true) {} }); echo 'a'; while (true) {}";

TEST_F(PhpInterrupts, OnPollRunsOnTheRequestThreadAndStopRequestEndsTheCode) {
    engine();
    TZbPHP php;
    php.PollDelay = 0;
    php.PollInterval = 10;
    int polls = 0;
    bool otherThread = false;
    const auto requestThread = std::this_thread::get_id();
    // The first stop ends the script, the second its shut-down function.
    php.OnPoll = [&](QObject *sender) {
        otherThread |= std::this_thread::get_id() != requestThread || sender != &php;
        if (++polls % 3 == 0) {
            EXPECT_TRUE(php.StopRequest(QStringLiteral("Cancelled by the user")));
        }
    };
    EXPECT_EQ(run(php, kEndlessShutdown), "as");
    EXPECT_FALSE(otherThread);
    EXPECT_GE(polls, 6);
    ASSERT_EQ(recorder().errors.size(), 2u);
    for (const ReportedError &e : recorder().errors) {
        EXPECT_EQ(e.type, etError);
        EXPECT_EQ(e.text, "Cancelled by the user");
        EXPECT_EQ(e.sender, &php);
    }
    // A request that is not running cannot be stopped; the next one runs as usual.
    EXPECT_FALSE(php.StopRequest(QStringLiteral("late")));
    php.OnPoll = nullptr;
    recorder().clear();
    EXPECT_EQ(run(php, "echo 'next';"), "next");
    EXPECT_TRUE(recorder().errors.empty());
}

TEST_F(PhpInterrupts, StopFromAnotherThreadAndNoPollBeforeTheDelay) {
    engine();
    TZbPHP php;
    php.PollDelay = 60000;
    int polls = 0;
    php.OnPoll = [&](QObject *) { ++polls; };
    std::thread stopper([&] {
        // A stop asked for at once would end the script before its first statement.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        while (!php.StopRequest(QStringLiteral("stopped")))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    EXPECT_EQ(run(php, "echo 'a'; while (true) {}"), "a");
    stopper.join();
    EXPECT_EQ(polls, 0);
    ASSERT_EQ(recorder().errors.size(), 1u);
    EXPECT_EQ(recorder().errors[0].text, "stopped");
}

TEST_F(PhpInterrupts, AfterATimeOutTheShutdownFunctionsAreStoppedToo) {
    engine();
    TZbPHP php;
    php.MaxExecutionTime = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(php, kEndlessShutdown), "as");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(recorder().errors.size(), 2u);
    for (const ReportedError &e : recorder().errors) {
        EXPECT_EQ(e.type, etError);
        EXPECT_EQ(e.text, "Maximum execution time of 1 second exceeded");
    }
    // The limit that a script sets itself holds the same way.
    php.MaxExecutionTime = 0;
    recorder().clear();
    EXPECT_EQ(run(php, "set_time_limit(2); " + kEndlessShutdown), "as");
    ASSERT_EQ(recorder().errors.size(), 2u);
    EXPECT_EQ(recorder().errors[1].text, "Maximum execution time of 2 seconds exceeded");
    recorder().clear();
    EXPECT_EQ(run(php, "echo 'next';"), "next");
    EXPECT_TRUE(recorder().errors.empty());
}

} // namespace
