#include "common/Task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Answer final : public zyn::Task
{
public:
    explicit Answer(int result) : Task("answer", "AA:BB:CC:DD:EE:FF"), m_result(result) {}

protected:
    int doTask() override { return m_result; }

private:
    int m_result;
};

} // namespace

// The pool and the managers hold tasks as runnables: the result comes through the base.
TEST(TaskRun, ResultComesThroughTheRunnableBase)
{
    Answer task(9);
    task.setFinishedCallback([](const std::string&, const std::string&, int state) { return state * 2; });
    zyn::Runnable& job = task;
    EXPECT_EQ(job.run(), 18);

    Answer silent(9);
    zyn::Runnable& bare = silent;
    EXPECT_EQ(bare.run(), -1);
    EXPECT_EQ(silent.state(), 9);
}

// Every run starts from state -1, so a second run with the same outcome reports it again.
TEST(TaskRun, EachRunStartsFromMinusOne)
{
    Answer task(4);
    std::vector<int> states;
    task.setStateChangedCallback([&](const std::string&, const std::string&, int state) {
        states.push_back(state);
        return 0;
    });
    task.run();
    task.run();
    EXPECT_EQ(states, (std::vector<int>{4, 4}));
}
