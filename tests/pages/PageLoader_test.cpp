// The loading convention of the configuration pages: credentials from the host, one job per load on
// the page-loading thread, only 200 reaching the page, the posting order, and the tickets that keep
// a late reply of an earlier load (or of a load before a reset) off the page.

#include "PageTestSupport.h"

#include "../support/NamedRows.h"

#include "common/XmlFields.h"
#include "pages/PageLoader.h"
#include "pages/PageThreads.h"
#include "pages/PageXml.h"
#include "platform/CMarkupSTL.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zyn::test {
namespace {

using namespace std::chrono_literals;

// The registry reads of the tests: each MAC answers a status and a body; a held MAC blocks its
// read (on the loading thread) until the test releases it.
class ScriptedReads final
{
public:
    // What one read was called with, so tests can check the order of the jobs and the credentials
    // that reached them.
    struct Seen
    {
        std::string mac;
        std::string user;
        std::string password;
    };

    // A later call for the same MAC replaces its answer. The hold is only ever added here:
    // scripting without held does not lift an earlier hold, release does.
    void script(const std::string& mac, int status, const std::string& body, bool held = false)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers[mac] = Answer{status, body};
        if (held)
            m_held.insert(mac);
    }

    void release(const std::string& mac)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held.erase(mac);
        }
        // Notified after the inner block has given up the lock, so a woken reader need not wait
        // for it again.
        m_changed.notify_all();
    }

    // Lets go of every held read at once. TearDown relies on it, since a read still blocked would
    // keep the loading thread from finishing.
    void releaseAll()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held.clear();
        }
        m_changed.notify_all();
    }

    // Called by the jobs, on the loading thread.
    int read(const std::string& mac, const std::string& user, const std::string& password, CMarkupSTL& reply)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Recorded before the wait below, so a test can see that a held read has begun while it is
        // still blocked.
        m_seen.push_back(Seen{mac, user, password});
        // One condition variable serves both the test waiting for a read and the read waiting for
        // its release, hence notify_all throughout.
        m_changed.notify_all();
        // The wait gives up the mutex while it sleeps; otherwise release could never remove the
        // MAC.
        m_changed.wait(lock, [&] { return m_held.count(mac) == 0; });
        // Looked up only after the hold ends, so the answer served is the one scripted last. A MAC
        // without a script gives -1 and leaves the reply untouched.
        const auto answer = m_answers.find(mac);
        if (answer == m_answers.end())
            return -1;
        reply.SetDoc(answer->second.body);
        return answer->second.status;
    }

    // Waits at most ten seconds and returns false if the read never came. It searches all reads so
    // far, so for a second read of the same MAC it returns at once; tests of a reload count the
    // reads instead.
    bool waitUntilRead(const std::string& mac)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] {
            for (const Seen& seen : m_seen) {
                if (seen.mac == mac)
                    return true;
            }
            return false;
        });
    }

    // Returns a copy made under the lock, because the loading thread may be adding entries
    // meanwhile.
    std::vector<Seen> seen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

    std::vector<std::string> macsRead() const
    {
        std::vector<std::string> macs;
        for (const Seen& seen : seen())
            macs.push_back(seen.mac);
        return macs;
    }

private:
    struct Answer
    {
        int status = -1;
        std::string body;
    };

    // Mutable because seen() is const and still has to lock.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Answer> m_answers;
    std::set<std::string> m_held;
    std::vector<Seen> m_seen;
};

// A loading page as the pages build one: the loader disables it when a load starts, it shows
// config/value of a reply in two hops (the reply, then the end of the load, which enables it
// unless the host is busy) and resets.
class LoadingPage final : public QWidget
{
public:
    // The host is looked up once, from the parent given here, and kept. Moving the page under
    // another widget later does not change where its credentials come from.
    LoadingPage(QWidget* parent, ScriptedReads& reads)
        : QWidget(parent)
        , m_host(pageHostOf(parent))
        , m_reads(reads)
        , m_loader(this)
    {
        setEnabled(false);
        // Forgets the disable logged by the line above, so a test's event list starts with its own
        // first load.
        m_events.clear();
    }

    void loadConfig(const QString& mac)
    {
        // True means the call came from another thread and was posted to the GUI thread, where it
        // runs again from the top; this call must then do nothing more.
        if (repostToGui(this, &LoadingPage::loadConfig, mac))
            return;
        if (mac.isEmpty()) {
            reset();
            return;
        }
        // The job runs on the loading thread and may outlive the page, so it captures the scripted
        // reads and not the page itself.
        m_loader.start(m_host, mac, [reads = &m_reads](const PageLoad& load) {
            const PageReply reply = load.read(
                [&](CMarkupSTL& doc) { return reads->read(load.mac(), load.user(), load.password(), doc); });
            if (!reply)
                return;
            // The order of the two deliveries counts: the reply is shown first and only then is
            // the page enabled. When the read gave no reply neither is sent, so the page stays
            // off.
            load.deliver(&LoadingPage::applyConfig, reply);
            load.deliver(&LoadingPage::finishLoad);
        });
    }

    void finishLoad() { setEnabled(m_loader.finish(m_host)); }
    bool hasEnded() const { return m_loader.hasEnded(); }

    void reset()
    {
        if (repostToGui(this, &LoadingPage::reset))
            return;
        // Makes every load started earlier out of date. Without it a reply still on its way would
        // fill and enable the page just cleared.
        m_loader.advance();
        m_shown.clear();
        setEnabled(false);
    }

    void applyConfig(const PageReply& reply)
    {
        if (repostToGui(this, &LoadingPage::applyConfig, reply))
            return;
        // Kept whole before it is searched, so a reply without the value is kept too.
        m_kept = reply;
        std::string value;
        // The shown text changes only if both config and value are found; otherwise the previous
        // text stays, and the event below logs that one.
        if (enterXmlPath(*reply, "config") && xmlChildText(*reply, value, "value"))
            m_shown = value;
        m_events.push_back("apply " + m_shown);
    }

    // Hides the QWidget function of the same name, which is not virtual. A call made through a
    // QWidget pointer is therefore not logged, which is why the disabling at the start of a load
    // is missing from the expected events.
    void setEnabled(bool enabled)
    {
        if (repostToGui(this, &LoadingPage::setEnabled, enabled))
            return;
        QWidget::setEnabled(enabled);
        m_events.push_back(enabled ? "enable" : "disable");
    }

    const std::string& shown() const { return m_shown; }
    const PageReply& kept() const { return m_kept; }
    const std::vector<std::string>& events() const { return m_events; }

private:
    PageHost& m_host;
    ScriptedReads& m_reads;
    PageLoader m_loader;
    std::string m_shown;
    PageReply m_kept;
    std::vector<std::string> m_events;
};

std::string valueReply(const std::string& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config><value>" + value + "</value></config>";
}

class PageLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pagesApp();
        m_host = std::make_unique<FakePageHost>();
        // Built under the fake host, so the page finds it as its host, and the host owns and
        // deletes the page.
        m_page = new LoadingPage(m_host.get(), m_reads);
    }

    void TearDown() override
    {
        // Released first: draining waits for the loading thread, which a held read would block.
        // The host goes last, when no job is left.
        m_reads.releaseAll();
        EXPECT_TRUE(drainPageLoads());
        m_host.reset(); // deletes the page with it
    }

    // Loads a device whose answer shows `value`, and waits until the page shows it.
    void showDevice(const std::string& mac, const std::string& value)
    {
        // An ASSERT in here leaves only this helper, not the test that called it, though the test
        // is still marked as failed.
        m_reads.script(mac, 200, valueReply(value));
        m_page->loadConfig(QString::fromStdString(mac));
        ASSERT_TRUE(drainPageLoads());
        ASSERT_EQ(m_page->shown(), value);
    }

    // Declared before the host, so it is destroyed after it; the page keeps a reference to it.
    ScriptedReads m_reads;
    std::unique_ptr<FakePageHost> m_host;
    // Turns null by itself when a test deletes the page.
    QPointer<LoadingPage> m_page;
};

TEST_F(PageLoaderTest, ReplyOfTheDeviceShownIsAppliedThenThePageEnabled)
{
    m_reads.script("A", 200, valueReply("a-settings"));
    m_page->loadConfig("A");
    ASSERT_TRUE(drainPageLoads());

    EXPECT_EQ(m_page->shown(), "a-settings");
    ASSERT_TRUE(m_page->kept());
    EXPECT_TRUE(m_page->isEnabled());
    EXPECT_EQ(m_page->events(), (std::vector<std::string>{"apply a-settings", "enable"}));
}

TEST_F(PageLoaderTest, AReloadOfTheDeviceShownKeepsThePageOffUntilItsReplyIsShown)
{
    showDevice("A", "a-settings");
    ASSERT_TRUE(m_page->isEnabled());
    m_reads.script("A", 200, valueReply("a-reloaded"), /*held=*/true);
    m_page->loadConfig("A");
    EXPECT_FALSE(m_page->isEnabled()) << "the user could change what the reply then overwrites";
    // The first load already read A, so waiting for A by name would succeed at once; the count of
    // 2 means the reload itself has begun.
    ASSERT_TRUE(pumpUntil([&] { return m_reads.seen().size() == 2; })); // the reload is on its way
    EXPECT_FALSE(m_page->isEnabled());
    m_reads.release("A");
    ASSERT_TRUE(drainPageLoads());
    EXPECT_EQ(m_page->shown(), "a-reloaded");
    EXPECT_TRUE(m_page->isEnabled());
}

// Its button would start a second batch beside the window's: the page waits for the batch's end,
// when the window enables it (or loads it again).
TEST_F(PageLoaderTest, AReplyThatLandsWhileTheHostIsBusyLeavesThePageOff)
{
    m_host->busy = true;
    m_reads.script("A", 200, valueReply("a-settings"));
    m_page->loadConfig("A");
    ASSERT_TRUE(drainPageLoads());
    EXPECT_EQ(m_page->shown(), "a-settings");
    // Ended and enabled are separate: the load is over, yet the busy host keeps the page off.
    EXPECT_TRUE(m_page->hasEnded());
    EXPECT_FALSE(m_page->isEnabled());

    m_page->reset();
    // The reset starts a new count of loads, and for that one nothing has ended yet.
    EXPECT_FALSE(m_page->hasEnded());
    m_host->busy = false;
    m_reads.script("A", 200, valueReply("a-settings"), /*held=*/true);
    m_page->loadConfig("A");
    ASSERT_TRUE(pumpUntil([&] { return m_reads.seen().size() == 2; }));
    EXPECT_FALSE(m_page->hasEnded()) << "on its way";
    m_reads.release("A");
    ASSERT_TRUE(drainPageLoads());
    EXPECT_TRUE(m_page->hasEnded());
    EXPECT_TRUE(m_page->isEnabled());
}

TEST_F(PageLoaderTest, AFailedReloadLeavesThePageOff)
{
    showDevice("A", "a-settings");
    m_reads.script("A", 401, valueReply("a-refused"));
    m_page->loadConfig("A");
    ASSERT_TRUE(drainPageLoads());
    // The refused body is not shown. The old text stays, but the load had switched the page off
    // and nothing switches it on again.
    EXPECT_EQ(m_page->shown(), "a-settings");
    EXPECT_FALSE(m_page->isEnabled());
}

TEST_F(PageLoaderTest, SlowReplyOfThePreviousDeviceNeverShowsWhenTheNextFails)
{
    m_reads.script("A", 200, valueReply("a-settings"), /*held=*/true);
    m_reads.script("B", 500, valueReply("b-error-page"));
    m_page->loadConfig("A");
    ASSERT_TRUE(m_reads.waitUntilRead("A"));
    m_page->loadConfig("B");
    // A is released only after B was requested, so its good reply arrives when it is already out
    // of date.
    m_reads.release("A");
    ASSERT_TRUE(drainPageLoads());

    // A was read to the end, so the empty page below shows that its reply was dropped on the way
    // and not that the read was skipped.
    EXPECT_EQ(m_reads.macsRead(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(m_page->shown(), "");
    EXPECT_FALSE(m_page->kept()) << "A's reply must not be kept as B's request body";
    EXPECT_FALSE(m_page->isEnabled());
}

TEST_F(PageLoaderTest, SlowReplyAfterAResetLeavesThePageDisabled)
{
    m_reads.script("A", 200, valueReply("a-settings"), /*held=*/true);
    m_page->loadConfig("A");
    ASSERT_TRUE(m_reads.waitUntilRead("A"));
    m_page->reset();
    m_reads.release("A");
    ASSERT_TRUE(drainPageLoads());

    EXPECT_EQ(m_page->shown(), "");
    EXPECT_FALSE(m_page->kept());
    EXPECT_FALSE(m_page->isEnabled());
}

TEST_F(PageLoaderTest, StaleJobSkipsItsReadAndJobsRunInPostingOrder)
{
    m_reads.script("X", 200, valueReply("x-settings"), /*held=*/true);
    m_reads.script("A", 200, valueReply("a-settings"));
    m_reads.script("B", 200, valueReply("b-settings"));
    m_page->loadConfig("X");
    ASSERT_TRUE(m_reads.waitUntilRead("X")); // the loading thread is busy with X
    m_page->loadConfig("A");
    m_page->loadConfig("B"); // A is stale before its job begins
    m_reads.release("X");
    ASSERT_TRUE(drainPageLoads());

    // A is missing: its job found itself out of date before reading, so no request was spent on
    // it.
    EXPECT_EQ(m_reads.macsRead(), (std::vector<std::string>{"X", "B"}));
    EXPECT_EQ(m_page->shown(), "b-settings");
    EXPECT_TRUE(m_page->isEnabled());
}

TEST_F(PageLoaderTest, LoadsOneAfterAnotherEachShowTheirDevice)
{
    showDevice("A", "a-settings");
    showDevice("B", "b-settings");
    // A gets a new text, so the page cannot pass by showing what it remembered from the first
    // load.
    showDevice("A", "a-again");

    EXPECT_EQ(m_page->events(), (std::vector<std::string>{"apply a-settings", "enable", "apply b-settings",
                                                          "enable", "apply a-again", "enable"}));
}

TEST_F(PageLoaderTest, EmptyMacResetsThePageAndReadsNothing)
{
    showDevice("A", "a-settings");
    m_page->loadConfig(QString());
    ASSERT_TRUE(drainPageLoads());

    // The single read is the one made by showDevice; the empty MAC caused none.
    EXPECT_EQ(m_reads.macsRead(), (std::vector<std::string>{"A"}));
    EXPECT_FALSE(m_page->isEnabled());
    EXPECT_EQ(m_page->shown(), "");
}

TEST_F(PageLoaderTest, CredentialsComeFromTheHostWhateverTheyAreEvenAfterReparenting)
{
    m_host->user = QStringLiteral("operator");
    m_host->password = QString(); // empty is used as it is
    QWidget tabs;
    m_page->setParent(&tabs); // as a tab widget does with its pages
    m_reads.script("A", 200, valueReply("a"));
    m_page->loadConfig("A");
    ASSERT_TRUE(drainPageLoads());
    // Put back before tabs goes out of scope, since tabs would otherwise delete the page as its
    // child.
    m_page->setParent(m_host.get());

    const auto seen = m_reads.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].user, "operator");
    EXPECT_EQ(seen[0].password, "");
    // One load asks the host for credentials once.
    EXPECT_EQ(m_host->credentialCalls, 1);
}

TEST_F(PageLoaderTest, PageWithoutHostLoadsWithEmptyCredentials)
{
    LoadingPage alone(nullptr, m_reads);
    m_reads.script("A", 200, valueReply("a"));
    alone.loadConfig("A");
    ASSERT_TRUE(drainPageLoads());

    const auto seen = m_reads.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].user, "");
    EXPECT_EQ(seen[0].password, "");
    EXPECT_EQ(alone.shown(), "a");
}

TEST_F(PageLoaderTest, LoadCalledFromAWorkerThreadRunsOnTheGuiThread)
{
    m_reads.script("A", 200, valueReply("a-settings"));
    std::thread worker([page = m_page.data()] { page->loadConfig("A"); });
    worker.join();
    // After the join the load is only posted, so the event loop has to run before any job exists;
    // hence waiting for the text and not just draining.
    ASSERT_TRUE(pumpUntil([&] { return m_page->shown() == "a-settings"; }));
    EXPECT_EQ(m_host->credentialCalls, 1);
}

TEST_F(PageLoaderTest, PageDeletedWhileItsJobWaitsIsLeftAlone)
{
    m_reads.script("A", 200, valueReply("a-settings"), /*held=*/true);
    m_page->loadConfig("A");
    ASSERT_TRUE(m_reads.waitUntilRead("A"));
    delete m_page.data();
    m_reads.release("A");
    ASSERT_TRUE(drainPageLoads());

    EXPECT_TRUE(m_page.isNull());
    // The read still ran to its end after the page was gone; only the delivery was dropped.
    EXPECT_EQ(m_reads.macsRead(), (std::vector<std::string>{"A"}));
}

// Statuses other than 200 end the load without a word: the page keeps what it showed.
struct StatusRow
{
    const char* name;
    int status;
    bool reachesPage;
};

void PrintTo(const StatusRow& row, std::ostream* os)
{
    *os << row.name;
}

const StatusRow kStatusRows[] = {
    {"ok 200", 200, true},
    {"wrong credentials 401", 401, false},
    {"server error 500", 500, false},
    {"no device or no answer -1", -1, false},
    {"no content 204", 204, false},
};

// The fixture already derives from the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class PageLoaderStatus : public PageLoaderTest, public ::testing::WithParamInterface<StatusRow>
{};

TEST_P(PageLoaderStatus, OnlyStatus200ReachesThePage)
{
    // Shows a first device beforehand, so that an unchanged page can be told from one that was
    // never filled.
    showDevice("A", "a-settings");
    m_reads.script("B", GetParam().status, valueReply("b-settings"));
    m_page->loadConfig("B");
    ASSERT_TRUE(drainPageLoads());

    EXPECT_EQ(m_page->shown(), GetParam().reachesPage ? "b-settings" : "a-settings");
    // The load switches the page off in every row, so being enabled at the end means that this
    // reply arrived.
    EXPECT_EQ(m_page->isEnabled(), GetParam().reachesPage);
}

INSTANTIATE_TEST_SUITE_P(Rows, PageLoaderStatus, ::testing::ValuesIn(kStatusRows), RowName());

// Replies come from devices: whatever a 200 carries, the page changes only what it reads and is
// enabled, as a reply without `config` does.
struct BadReplyRow
{
    const char* name;
    std::string body;
};

void PrintTo(const BadReplyRow& row, std::ostream* os)
{
    *os << row.name;
}

// Each body lacks a readable value directly inside config. The cut off row does contain the text
// b, but its elements are never closed, so b is not shown.
const BadReplyRow kBadReplyRows[] = {
    {"not XML", "this is not XML <<<"},
    {"empty", ""},
    {"no config", "<response><value>b</value></response>"},
    {"config without the leaf", "<config><other>b</other></config>"},
    {"cut off", "<config><value>b"},
    {"leaf one level too deep", "<config><group><value>b</value></group></config>"},
};

class PageLoaderBadReply : public PageLoaderTest, public ::testing::WithParamInterface<BadReplyRow>
{};

TEST_P(PageLoaderBadReply, ChangesNothingButStillEnablesThePage)
{
    // The text of A is what must survive; an empty page would not show whether a bad reply had
    // cleared it.
    showDevice("A", "a-settings");
    m_reads.script("B", 200, GetParam().body);
    m_page->loadConfig("B");
    ASSERT_TRUE(drainPageLoads());

    EXPECT_EQ(m_page->shown(), "a-settings");
    // The status was 200, so the load ends as usual and enables the page, unlike the failed
    // statuses above.
    EXPECT_TRUE(m_page->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Rows, PageLoaderBadReply, ::testing::ValuesIn(kBadReplyRows), RowName());

} // namespace
} // namespace zyn::test
