// The upgrade page's kind and path (the file dialog answered through the chooser hook) and the
// restore page's hidden box and its enable calls from other threads.

#include "PageTestSupport.h"

#include "pages/DeviceRestoreSettingsPage.h"
#include "pages/DeviceUpgradePage.h"
#include "pages/FileChooser.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace zyn::test {
namespace {

// Drives the upgrade page and the restore page through child widgets found by object name, and
// checks what their getters and signals report. Both fixtures prepare the application and language
// once per suite and build a new page on a FakePageHost for each test. A chooser hook answers in
// place of the file dialog: it records each request and returns m_answer, so a test sets m_answer
// before calling browse(). The restore tests call enable() and disable() from worker threads, then
// pump events until the queued change shows.
class UpgradePage : public ::testing::Test
{
protected:
    // Before the fixture's widgets are built.
    static void SetUpTestSuite()
    {
        pagesApp();
        loadShippedLanguage();
    }

    void SetUp() override
    {
        m_page = std::make_unique<DeviceUpgradePage>(&m_window);
        setFileChooserHook([this](const FileChooserRequest& request) {
            m_requests.push_back(request);
            return m_answer;
        });
    }
    // The hook's lambda captures this, so it is removed before the fixture it points to is
    // destroyed.
    void TearDown() override { setFileChooserHook({}); }

    void browse() { m_page->findChild<QPushButton*>("btnSelectFile")->click(); }

    // Declared before m_page, so the page is destroyed first, while the window it was built on
    // still exists.
    FakePageHost m_window;
    std::unique_ptr<DeviceUpgradePage> m_page;
    QString m_answer;
    std::vector<FileChooserRequest> m_requests;
};

TEST_F(UpgradePage, StartsWithApplicationSoftwareAndNoPath)
{
    EXPECT_EQ(m_page->upgradeType(), 0);
    EXPECT_TRUE(m_page->filePath().isEmpty());
    auto* kinds = m_page->findChild<QComboBox*>("cbType");
    ASSERT_EQ(kinds->count(), 2);
    kinds->setCurrentIndex(1);
    EXPECT_EQ(m_page->upgradeType(), 1);
}

TEST_F(UpgradePage, ChosenFileGivesItsAbsolutePathAndACancelClearsIt)
{
    m_answer = QStringLiteral("pkg/fw.bin"); // as relative, to see it made absolute
    browse();
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].kind, FileChoice::OpenFile);
    EXPECT_EQ(m_requests[0].parent, m_page.get());
    EXPECT_TRUE(m_requests[0].caption.isEmpty());
    EXPECT_TRUE(m_requests[0].directory.isEmpty());
    EXPECT_TRUE(m_requests[0].filter.isEmpty());
    EXPECT_EQ(m_page->filePath(), QDir::currentPath() + QStringLiteral("/pkg/fw.bin"));

    // An empty answer is how the hook reports a cancelled dialog.
    m_answer.clear();
    browse();
    EXPECT_TRUE(m_page->filePath().isEmpty()) << "a cancel clears the earlier choice";
}

TEST_F(UpgradePage, FolderWithoutFileNameClears)
{
    // The old path is put in first, so an empty result shows that browse() cleared it. "/tmp/"
    // ends in a slash and so names no file.
    m_page->findChild<QLineEdit*>("editFile")->setText("/tmp/old.bin");
    m_answer = QStringLiteral("/tmp/");
    browse();
    EXPECT_TRUE(m_page->filePath().isEmpty());
}

TEST_F(UpgradePage, TypedPathComesBackAndUpgradeIsEmitted)
{
    auto* edit = m_page->findChild<QLineEdit*>("editFile");
    typeText(edit, "relative/pkg 1.bin");
    // Typed text comes back as entered, still relative, unlike a path from the chooser, which is
    // made absolute.
    EXPECT_EQ(m_page->filePath(), QStringLiteral("relative/pkg 1.bin"));
    int upgrades = 0;
    QObject::connect(m_page.get(), &DeviceUpgradePage::upgrade, [&] { ++upgrades; });
    m_page->findChild<QPushButton*>("btnUpgrade")->click();
    EXPECT_EQ(upgrades, 1);
}

class RestorePage : public ::testing::Test
{
protected:
    // Before the fixture's widgets are built.
    static void SetUpTestSuite()
    {
        pagesApp();
        loadShippedLanguage();
    }

    void SetUp() override
    {
        m_page = std::make_unique<DeviceRestoreSettingsPage>(&m_window);
        // isVisible() is false for each child of a window that is not shown, so without this the
        // checks for hidden widgets would prove nothing and the one for btnSet would fail.
        m_window.show();
    }

    FakePageHost m_window;
    std::unique_ptr<DeviceRestoreSettingsPage> m_page;
};

TEST_F(RestorePage, ShowsOnlyTheButtonAndNeedsThePassword)
{
    EXPECT_TRUE(m_page->needPassword());
    EXPECT_FALSE(m_page->findChild<QCheckBox*>("checkPassword")->isVisible());
    EXPECT_FALSE(m_page->findChild<QLabel*>("tipIcon")->isVisible());
    EXPECT_FALSE(m_page->findChild<QLabel*>("restoreSettingsTip")->isVisible());
    EXPECT_TRUE(m_page->findChild<QPushButton*>("btnSet")->isVisible());
    int sets = 0;
    QObject::connect(m_page.get(), &DeviceRestoreSettingsPage::sig_set, [&] { ++sets; });
    m_page->findChild<QPushButton*>("btnSet")->click();
    EXPECT_EQ(sets, 1);
    EXPECT_TRUE(m_page->needPassword()) << "stays true";
}

// Records the thread on which the page's enabled state changes.
class EnabledChangeWatcher final : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            threads.push_back(QThread::currentThread());
        // False lets the event go on to the page; the watcher only looks.
        return false;
    }
    std::vector<QThread*> threads;
};

TEST_F(RestorePage, EnableFromAWorkerThreadLandsOnTheGuiThread)
{
    EnabledChangeWatcher watcher;
    m_page->installEventFilter(&watcher);
    std::thread worker([page = m_page.get()] { page->disable(); });
    worker.join();
    // The worker has ended, but this thread has not run its event loop since, so a queued disable
    // cannot have taken effect yet.
    EXPECT_TRUE(m_page->isEnabled()) << "queued, not done on the worker";
    ASSERT_TRUE(pumpUntil([&] { return !m_page->isEnabled(); }));

    std::thread again([page = m_page.get()] { page->enable(); });
    again.join();
    ASSERT_TRUE(pumpUntil([&] { return m_page->isEnabled(); }));
    // One change for disable() and one for enable(). The fatal check also keeps the loop below
    // from passing on an empty list.
    ASSERT_EQ(watcher.threads.size(), 2u);
    for (QThread* thread : watcher.threads)
        EXPECT_EQ(thread, qApp->thread());
}

TEST_F(RestorePage, EnableOnTheGuiThreadActsAtOnce)
{
    m_page->setEnabled(false);
    EXPECT_FALSE(m_page->isEnabled());
    // No events are pumped between this call and the check, so a queued enable would fail here.
    m_page->enable();
    EXPECT_TRUE(m_page->isEnabled());
}

} // namespace
} // namespace zyn::test
