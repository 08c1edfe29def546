// The first step of a page method that may be called from any thread: off the GUI thread it is
// queued there with copies of its arguments, on the GUI thread it runs inline.

#include "PageTestSupport.h"

#include "pages/PageLoader.h"
#include "pages/PageThreads.h"
#include "platform/ThreadId.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace zyn::test {
namespace {

struct Call
{
    int32_t thread = -1;
    QString text;
    PageReply reply;
    int number = 0;
};

class NotingPage final : public QWidget
{
public:
    explicit NotingPage(std::vector<Call>& calls) : m_calls(calls) {}

    void note(const QString& text, const PageReply& reply, int number)
    {
        if (repostToGui(this, &NotingPage::note, text, reply, number))
            return;
        m_calls.push_back(Call{zyn::platform::currentThreadId(), text, reply, number});
    }

private:
    std::vector<Call>& m_calls;
};

class RepostTest : public ::testing::Test
{
protected:
    void SetUp() override { pagesApp(); }

    std::vector<Call> m_calls; // outlives the page, so a dropped call would show here
};

TEST_F(RepostTest, CallFromAWorkerLandsOnTheGuiThreadWithItsArguments)
{
    NotingPage page(m_calls);
    const auto reply = std::make_shared<CMarkupSTL>("<config><x>1</x></config>");
    int32_t workerThread = -1;
    std::thread worker([&] {
        workerThread = zyn::platform::currentThreadId();
        QString text = QStringLiteral("Kamera Süd");
        page.note(text, reply, 42);
        text = QStringLiteral("changed after the call");
        EXPECT_TRUE(m_calls.empty()) << "queued, not run on the worker";
    });
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return !m_calls.empty(); }));

    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].thread, zyn::platform::currentThreadId());
    EXPECT_NE(m_calls[0].thread, workerThread);
    EXPECT_EQ(m_calls[0].text, QStringLiteral("Kamera Süd"));
    EXPECT_EQ(m_calls[0].reply, reply) << "the reply travels as the same shared document";
    EXPECT_EQ(m_calls[0].number, 42);
}

TEST_F(RepostTest, CallFromTheGuiThreadRunsInline)
{
    NotingPage page(m_calls);
    page.note(QStringLiteral("inline"), nullptr, 7);

    ASSERT_EQ(m_calls.size(), 1u); // before any event ran
    EXPECT_EQ(m_calls[0].thread, zyn::platform::currentThreadId());
    EXPECT_EQ(m_calls[0].text, QStringLiteral("inline"));
}

TEST_F(RepostTest, CallsFromOneWorkerKeepTheirOrder)
{
    NotingPage page(m_calls);
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            page.note(QString(), nullptr, i);
    });
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return m_calls.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(m_calls[i].number, i);
}

TEST_F(RepostTest, QueuedCallOfADeletedPageIsDropped)
{
    auto* page = new NotingPage(m_calls);
    std::thread worker([&] { page->note(QStringLiteral("late"), nullptr, 1); });
    worker.join();
    delete page;
    ASSERT_TRUE(drainPageLoads()); // the GUI thread has run everything queued before

    EXPECT_TRUE(m_calls.empty());
}

} // namespace
} // namespace zyn::test
