// The activation batch end to end: the window's two phases activate simulated devices in a
// private network namespace, the question dialog is answered from the event loop it runs, and
// the devices' journals show what was sent.
#include "AppTestSupport.h"
#include "WindowFixture.h"

#include "app/AppMain.h"
#include "app/AppText.h"
#include "app/MainWindow.h"
#include "app/SavedPassword.h"

#include "common/Cipher.h"
#include "common/ThreadDispatcher.h"
#include "pages/SecurityQuestionDlg.h"
#include "registry/DeviceManager.h"
#include "registry/RequestDocument.h"

#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace std::chrono_literals;
using zyn::translated;

namespace {

// The expected body in IsWrittenByteForByte holds a fixed md5 text for this password, so the two
// have to change together.
const std::string kNewPassword = "Zx9!Zx9!pq";
// QuestionAnswerer types this into each answer field. Requests and devices carry only its digest,
// so the tests search for answerDigest(kAnswerA) instead of the word itself.
const QString kAnswerA = QStringLiteral("blue");

// A list holding one of the built-in questions, one holding two of them, one with no question.
const char* const kMovieList =
    R"(<config version="1.0" xmlns="http://www.zyn-device.local/ver10"><types><questionType><enum value="Your favorite movie">7</enum><enum value="City you were born in?">2</enum><enum value="Your favourite teacher?">3</enum></questionType></types><securityQuestion><question><item><questionID type="uint32">7</questionID><answer type="string" maxLen="63"><![CDATA[]]></answer></item><item><questionID type="uint32">2</questionID><answer type="string" maxLen="63"><![CDATA[]]></answer></item><item><questionID type="uint32">3</questionID><answer type="string" maxLen="63"><![CDATA[]]></answer></item></question></securityQuestion></config>)";
// Well-formed XML with neither an enum nor an item, so the read succeeds and yet there is nothing
// to ask. That differs from the truncated reply used further down, which does not parse.
const char* const kEmptyList =
    R"(<config version="1.0" xmlns="http://www.zyn-device.local/ver10"><types><questionType></questionType></types><securityQuestion><question></question></securityQuestion></config>)";

// Answers every question dialog that shows up while it lives: OK with one answer per row, Cancel,
// or a rejection; counts the dialogs and notes whether their Cancel button was shown.
class QuestionAnswerer final
{
public:
    // Cancel presses the dialog's own button, and the batch goes on without questions. Reject
    // closes the dialog past both buttons, which stops the batch.
    enum class Mode { Ok, Cancel, Reject };

    // A one-element list makes the single mode also the last one, so it serves however many
    // dialogs appear.
    explicit QuestionAnswerer(Mode mode) : QuestionAnswerer(std::vector<Mode>{mode}) {}
    // One mode per dialog in order; the last one serves every further dialog.
    explicit QuestionAnswerer(std::vector<Mode> modes) : m_modes(std::move(modes))
    {
        // The dialog is modal and runs its own event loop inside the batch, so no test code can
        // act on it directly. A timer on the same thread still fires in that nested loop. The list
        // of modes must not be empty, because poll() indexes it with size() - 1.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }

    int dialogs() const { return m_dialogs; }
    // Holds the state of the most recent dialog, and stays false when none has appeared.
    bool cancelShown() const { return m_cancelShown; }

private:
    // Runs on each tick and looks at the application's active modal widget. The cast ignores other
    // modal windows, so only question dialogs are answered and counted.
    void poll()
    {
        auto* dialog = qobject_cast<SecurityQuestionDlg*>(QApplication::activeModalWidget());
        // A dialog may still be up at the next tick. Remembering it keeps it from being counted
        // and answered twice.
        if (!dialog || dialog == m_last)
            return;
        m_last = dialog;
        // Uses the count before it is raised, as a zero-based index capped at the last mode. With
        // {Ok, Cancel} the first dialog gets index 0, the second index 1, and a third gets min(2,
        // 1) = 1, which is Cancel again.
        const Mode mode = m_modes[std::min(static_cast<size_t>(m_dialogs), m_modes.size() - 1)];
        ++m_dialogs;
        auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"));
        // isVisibleTo asks whether the button would show when the dialog does, so the result does
        // not depend on the dialog already being on screen. A button that cannot be found counts
        // as not shown.
        m_cancelShown = cancel && cancel->isVisibleTo(dialog);
        if (mode == Mode::Reject) {
            dialog->reject();
            return;
        }
        if (mode == Mode::Cancel) {
            // The slot is looked up by name at run time. After a rename this still compiles but
            // does nothing, and since m_last already holds the dialog it would stay open until the
            // wait in activate() runs out.
            QMetaObject::invokeMethod(dialog, "on_btnCancel_clicked");
            return;
        }
        // The answer fields share one object name, so findChildren returns one per row and each
        // gets the same text.
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>(QStringLiteral("answer")))
            edit->setText(kAnswerA);
        QMetaObject::invokeMethod(dialog, "on_ok_clicked");
    }

    std::vector<Mode> m_modes;
    QTimer m_timer;
    // A QPointer becomes null when the dialog is destroyed. With a raw pointer, a later dialog
    // allocated at the same address would pass for the one already answered and be left open.
    QPointer<SecurityQuestionDlg> m_last;
    int m_dialogs = 0;
    bool m_cancelShown = false;
};

// Holds the simulated fleet and the window under test. A test enters its private namespace, calls
// open(), creates a QuestionAnswerer if a dialog may appear, runs the batch and then reads
// journals, rows and boxes. The fleet and window pointers are null until open() has run, so
// changes to a device come after it.
class ActivationBatch : public ::testing::Test
{
protected:
    // The window on its search page, once the registry lists the whole fleet with its rows.
    MainWindow& open(const devsim::FleetOptions& options)
    {
        std::string error;
        // The failure is noted with EXPECT because the ASSERT macros need a function returning
        // void, and this one returns a reference.
        m_fleet = zyn::test::startFleet(options, &error);
        EXPECT_TRUE(m_fleet) << error;
        m_world.writeAppIni(zyn::apptest::testAppIni());
        m_world.selectAppIni();
        zyn::apptest::app();
        m_window = std::make_unique<MainWindow>();
        // If the fleet did not start, a count of 0 makes the wait below succeed at once, so its
        // lambda does not reach through the null m_fleet.
        const int count = m_fleet ? m_fleet->count() : 0;
        EXPECT_TRUE(zyn::apptest::waitFor(
            [this, count] {
                for (int i = 0; i < count; ++i)
                    if (!m_window->findDeviceItem(QString::fromStdString(m_fleet->device(i).mac)))
                        return false;
                return true;
            },
            zyn::apptest::kFleetListedLimit));
        // Drops the texts of boxes shown during start-up, so that a test can compare the whole
        // list with exactly what its batch produced.
        zyn::apptest::boxTexts().clear();
        return *m_window;
    }

    static devsim::FleetOptions newDevices(int count)
    {
        // The options come back by value, so a test can still change them before open(), as the
        // old-device tests do with the versions.
        devsim::FleetOptions o = zyn::test::fleetOptions({.count = count, .activated = false});
        o.base = "127.0.0.10";
        return o;
    }

    // Waits until device i's record shows the change made to it.
    bool modifyAndWait(int i, const std::function<void(devsim::DeviceState&)>& change,
                       const std::function<bool(const zyn::DeviceInfo&)>& seen)
    {
        // The simulated device and the registry's record of it are separate, and the change
        // reaches the record only after a delay. A record that does not exist yet counts as not
        // seen, and the result is false once 20 seconds have passed.
        m_fleet->modify(i, change);
        return zyn::apptest::waitFor(
            [&] {
                const zyn::DeviceInfoPtr r = zyn::DeviceManager::instance().getDevice(m_fleet->device(i).mac);
                return r && seen(*r);
            },
            20s);
    }

    // Keeps the fleet's order, so position i in the batch is device i. Tests that count dialogs or
    // expect the first device to be asked first rely on this.
    QStringList macs() const
    {
        QStringList list;
        for (int i = 0; i < m_fleet->count(); ++i)
            list << QString::fromStdString(m_fleet->device(i).mac);
        return list;
    }

    QString rowText(int device) const
    {
        // A device without a row gives an empty text instead of a null dereference, so rowSays()
        // can go on polling.
        QTreeWidgetItem* item = m_window->findDeviceItem(QString::fromStdString(m_fleet->device(device).mac));
        return item ? item->text(MainWindow::ColStatusText) : QString();
    }

    bool rowSays(int device, const QString& text) const
    {
        // Polls instead of comparing once, because a row may be updated shortly after the work
        // that caused it. Callers print rowText() on failure to show what the row held instead.
        return zyn::apptest::waitFor([&] { return rowText(device) == text; }, 5s);
    }

    // The row of a new device the second phase passed over.
    static QString notActivated(const char* reasonKey)
    {
        // The row is expected to read as the general text, one space and then the reason.
        const QString text =
            translated("IDCS_DEVICE_NOT_ACTIVATED") + QLatin1Char(' ') + translated(reasonKey);
        // Without this check a reason key lacking a translation could go unnoticed, since the
        // expected text would merely end in the space.
        EXPECT_FALSE(translated(reasonKey).isEmpty()) << reasonKey << " has a text";
        return text;
    }

    // Runs both phases on key 1 and waits until they and their hops are done.
    void activate(const QStringList& list, const std::string& user = "admin", bool onvif = true)
    {
        // Starts the batch with kNewPassword; tests that need a weaker password call
        // activateWorker themselves.
        m_window->activateWorker(list, user, kNewPassword, onvif);
        // The flag is shared with the posted task, so it outlives this function even when the wait
        // below gives up first.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // A marker queued behind the batch on the same key. Its running means the batch is
        // finished only as long as tasks of one key run one after another in the order they were
        // posted.
        ThreadDispatcher::instance().post(1, [done] { done->store(true); });
        // A fatal failure here leaves only this helper. The calling test carries on with its
        // checks, so a timeout is usually followed by further failures.
        ASSERT_TRUE(zyn::apptest::waitFor([done] { return done->load(); }, 120s));
        zyn::apptest::settle();
    }

    std::vector<devsim::JournalEntry> sent(int device, const std::string& api) const
    {
        // Keeps the journal entries whose path equals the request name exactly. An empty result
        // means the device received no such request.
        return zyn::test::requestsOf(*m_fleet, device,
                                     [&api](const devsim::JournalEntry& e) { return e.path == api; });
    }

    // The securityQuestion element of a request body ("" without one).
    static std::string questionsOf(const std::string& body)
    {
        // The result begins with the opening tag and leaves out the closing one. For
        // <securityQuestion>abc</securityQuestion>, from is 0 and to is 21, which gives the 18
        // characters of the tag plus abc.
        const size_t from = body.find("<securityQuestion>");
        const size_t to = body.find("</securityQuestion>");
        return from == std::string::npos || to == std::string::npos ? std::string()
                                                                    : body.substr(from, to - from);
    }

    void TearDown() override
    {
        // The window goes first, so the devices are still running while it shuts down.
        m_window.reset();
        m_fleet.reset();
    }

    // Members are destroyed in reverse order of declaration, so this one outlives both the fleet
    // and the window, even if TearDown did not reset them.
    zyn::apptest::World m_world;
    std::unique_ptr<devsim::Fleet> m_fleet;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(ActivationBatch, ThreeNewDevicesWithTheSameQuestionsAskOnceAndCarryTheSameAnswers)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open(newDevices(3));
    QuestionAnswerer answerer(QuestionAnswerer::Mode::Ok);
    activate(macs());

    EXPECT_EQ(answerer.dialogs(), 1);
    EXPECT_TRUE(answerer.cancelShown()) << "new devices may go without questions";
    const std::string digest = MainWindow::answerDigest(kAnswerA);
    std::string first;
    for (int i = 0; i < 3; ++i) {
        const auto requests = sent(i, "ActiveDeviceConfig");
        // Fatal, because requests[0] is read right after it.
        ASSERT_EQ(requests.size(), 1u) << i;
        const std::string questions = questionsOf(requests[0].body);
        EXPECT_NE(questions.find(digest), std::string::npos) << questions;
        if (i == 0)
            first = questions;
        // Trivially true for device 0, which supplies the reference; devices 1 and 2 do the real
        // comparison.
        EXPECT_EQ(questions, first) << "the same answers for every device";
        EXPECT_TRUE(m_fleet->device(i).activated);
        EXPECT_NE(m_fleet->device(i).sections["security"].find(digest), std::string::npos)
            << "the device keeps the answers it was activated with";
        EXPECT_TRUE(rowSays(i, translated("IDCS_SUCCESS_SET"))) << rowText(i).toStdString();
    }
    // Comparing the whole list also shows that three devices led to one summary box and to no
    // other box.
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{translated("IDCS_SECURITY_QUESTION_SET_SUCCESS")});
}

TEST_F(ActivationBatch, CancelActivatesWithoutQuestionsInOneRequest)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open(newDevices(1));
    QuestionAnswerer answerer(QuestionAnswerer::Mode::Cancel);
    activate(macs());

    EXPECT_EQ(answerer.dialogs(), 1);
    const auto requests = sent(0, "ActiveDeviceConfig");
    ASSERT_EQ(requests.size(), 1u);
    // Searches for the bare word without angle brackets, so neither an empty element nor an
    // attribute of that name would slip through.
    EXPECT_EQ(requests[0].body.find("securityQuestion"), std::string::npos) << requests[0].body;
    EXPECT_TRUE(m_fleet->device(0).activated);
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty()) << "no answers were attempted: no summary";
}

TEST_F(ActivationBatch, OnlyTheImmediatelyPrecedingListIsRemembered)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open(newDevices(3));
    // Makes the order of lists A, B, A. No wait for the registry is needed, because the batch
    // reads the questions from the device itself with GetSecurityQuestion.
    m_fleet->modify(1, [](devsim::DeviceState& d) { d.sections["security"] = kMovieList; });
    QuestionAnswerer answerer(QuestionAnswerer::Mode::Ok);
    activate(macs());

    // When the third device is reached, the remembered list is B, so A is asked again. A memory of
    // every earlier list would have given 2 dialogs.
    EXPECT_EQ(answerer.dialogs(), 3) << "lists A, B, A";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sent(i, "ActiveDeviceConfig").size(), 1u) << i;
    // Id 7 comes from kMovieList, so device 1 was sent answers to its own questions and not those
    // given for device 0.
    EXPECT_NE(questionsOf(sent(1, "ActiveDeviceConfig")[0].body).find(">7</questionID>"), std::string::npos);
}

// A device activated without questions (Cancel) is not counted in the questions' summary, even
// when its activation fails: the other device's questions were set, and the summary says so.
TEST_F(ActivationBatch, AFailedActivationWithoutAnswersIsNotCountedInTheSummary)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open(newDevices(2));
    // A list different from device 0's brings up a second dialog, which is the one the answerer
    // cancels.
    m_fleet->modify(1, [](devsim::DeviceState& d) { d.sections["security"] = kMovieList; });
    // The device refuses the activation itself, after its questions were read without trouble.
    m_fleet->setApiOverride(1, "ActiveDeviceConfig", 500);
    QuestionAnswerer answerer({QuestionAnswerer::Mode::Ok, QuestionAnswerer::Mode::Cancel});
    activate(macs());

    EXPECT_EQ(answerer.dialogs(), 2);
    EXPECT_TRUE(m_fleet->device(0).activated);
    EXPECT_TRUE(rowSays(1, translated("IDCS_CONFIG_SET_FAIL"))) << rowText(1).toStdString();
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{translated("IDCS_SECURITY_QUESTION_SET_SUCCESS")});
}

// A reply that is not XML offers no question: the device is passed over.
TEST_F(ActivationBatch, AQuestionReplyThatIsNotXmlIsPassedOver)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open(newDevices(1));
    // Status 200 with a body cut off inside a tag: the request succeeds and only the parsing
    // fails. The row therefore gives the reason for having no questions, not the one for a failed
    // read.
    m_fleet->setApiOverride(0, "GetSecurityQuestion", 200, std::string("<config><types><questionType><enum"));
    QuestionAnswerer answerer(QuestionAnswerer::Mode::Ok);
    activate(macs());

    EXPECT_EQ(answerer.dialogs(), 0);
    EXPECT_TRUE(sent(0, "ActiveDeviceConfig").empty());
    EXPECT_TRUE(rowSays(0, notActivated("IDCS_SECURITY_QUESTION_NONE"))) << rowText(0).toStdString();
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty());
}

TEST_F(ActivationBatch, ADeviceOfferingNoQuestionIsPassedOverAndNotActivated)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open(newDevices(2));
    m_fleet->modify(0, [](devsim::DeviceState& d) { d.sections["security"] = kEmptyList; });
    QuestionAnswerer answerer(QuestionAnswerer::Mode::Ok);
    activate(macs());

    EXPECT_TRUE(sent(0, "ActiveDeviceConfig").empty());
    EXPECT_FALSE(m_fleet->device(0).activated);
    EXPECT_TRUE(rowSays(0, notActivated("IDCS_SECURITY_QUESTION_NONE"))) << rowText(0).toStdString();
    EXPECT_EQ(sent(1, "ActiveDeviceConfig").size(), 1u);
    // The one dialog belongs to device 1; the empty list of device 0 brings up none.
    EXPECT_EQ(answerer.dialogs(), 1);
}

// A new device whose questions cannot be read is not activated either: its row says so and why,
// while the next device goes on.
struct QuestionReadRow
{
    const char* name;
    int status;
    const char* reason; // the key after "IDCS_DEVICE_NOT_ACTIVATED"
};

void PrintTo(const QuestionReadRow& row, std::ostream* os)
{
    *os << row.name;
}

// A 401 has its own reason, so that the row points at the credentials. The other two statuses
// share the general read failure.
const QuestionReadRow kQuestionReadRows[] = {
    {"an error status", 500, "IDCS_SECURITY_QUESTION_GET_FAIL"},
    {"no such request", 404, "IDCS_SECURITY_QUESTION_GET_FAIL"},
    {"refused credentials", 401, "IDCS_USERPWD_ERROR"},
};

// ActivationBatch already derives from ::testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class QuestionReadFails : public ActivationBatch, public ::testing::WithParamInterface<QuestionReadRow>
{};

TEST_P(QuestionReadFails, LeavesTheDeviceNotActivatedAndItsRowSaysWhy)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const QuestionReadRow& row = GetParam();
    open(newDevices(2));
    // Only device 0 fails to give its questions. Device 1 answers normally and shows that the
    // batch went on.
    m_fleet->setApiOverride(0, "GetSecurityQuestion", row.status);
    QuestionAnswerer answerer(QuestionAnswerer::Mode::Ok);
    activate(macs());

    EXPECT_TRUE(sent(0, "ActiveDeviceConfig").empty());
    EXPECT_FALSE(m_fleet->device(0).activated);
    EXPECT_TRUE(rowSays(0, notActivated(row.reason))) << rowText(0).toStdString();
    EXPECT_TRUE(m_fleet->device(1).activated);
    EXPECT_TRUE(rowSays(1, translated("IDCS_SUCCESS_SET"))) << rowText(1).toStdString();
    // The summary still reports success, because a device passed over before any answers were sent
    // is not counted in it.
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{translated("IDCS_SECURITY_QUESTION_SET_SUCCESS")});
}

INSTANTIATE_TEST_SUITE_P(Rows, QuestionReadFails, ::testing::ValuesIn(kQuestionReadRows),
                         zyn::test::RowName());

TEST_F(ActivationBatch, ADialogClosedAnotherWayStopsTheBatch)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open(newDevices(2));
    QuestionAnswerer answerer(QuestionAnswerer::Mode::Reject);
    activate(macs());

    EXPECT_EQ(answerer.dialogs(), 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(sent(i, "ActiveDeviceConfig").empty()) << i;
        // The questions of device 0 were read before its dialog could show, hence one request. The
        // batch stopped there, so device 1 was not even asked for its questions.
        EXPECT_TRUE(sent(i, "GetSecurityQuestion").size() == (i == 0 ? 1u : 0u))
            << "device " << i << " untouched";
        EXPECT_FALSE(m_fleet->device(i).activated);
    }
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty());
}

TEST_F(ActivationBatch, AnOldDeviceWithoutQuestionSupportIsActivatedWithoutADialog)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions o = newDevices(1);
    o.versions = {"5.0.3"};
    open(o);
    // Set on the device after the window has listed it; the batch must then skip both the dialog
    // and the request for questions.
    m_fleet->modify(0, [](devsim::DeviceState& d) { d.supportSecurityQuestion = false; });
    QuestionAnswerer answerer(QuestionAnswerer::Mode::Ok);
    activate(macs());

    EXPECT_EQ(answerer.dialogs(), 0);
    EXPECT_TRUE(m_fleet->device(0).activated);
    // Shows that the new password itself reached the device, not just the activated flag.
    EXPECT_EQ(m_fleet->device(0).password, kNewPassword);
    EXPECT_TRUE(sent(0, "GetSecurityQuestion").empty());
    EXPECT_TRUE(rowSays(0, translated("IDCS_SUCCESS_SET"))) << rowText(0).toStdString();
    EXPECT_TRUE(zyn::apptest::boxTexts().isEmpty()) << "not counted in the summary";
}

TEST_F(ActivationBatch, AnOldDeviceGetsItsOwnReplyBackWithTheAnswers)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions o = newDevices(1);
    o.versions = {"5.0.3"};
    open(o);
    QuestionAnswerer answerer(QuestionAnswerer::Mode::Ok);
    activate(macs());

    EXPECT_EQ(answerer.dialogs(), 1);
    EXPECT_FALSE(answerer.cancelShown()) << "old devices have no Cancel";
    const auto sets = sent(0, "SetSecurityQuestion");
    ASSERT_EQ(sets.size(), 1u);
    // The body built for a new device has no types element, as the expected text in
    // IsWrittenByteForByte shows. Finding one here means the device's own reply was sent back with
    // the answers filled in.
    EXPECT_NE(sets[0].body.find("<types>"), std::string::npos) << "the reply, edited in place";
    EXPECT_NE(m_fleet->device(0).sections["security"].find(MainWindow::answerDigest(kAnswerA)),
              std::string::npos);
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{translated("IDCS_SECURITY_QUESTION_SET_SUCCESS")});
}

TEST_F(ActivationBatch, AnAlreadyActivatedDeviceAloneGetsItsRowAndTheBox)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions o = newDevices(1);
    o.activated = true;
    open(o);
    // No QuestionAnswerer exists here. A dialog would stay unanswered and make the wait in
    // activate() fail.
    activate(macs());

    EXPECT_TRUE(sent(0, "ActiveDeviceConfig").empty());
    EXPECT_TRUE(rowSays(0, translated("IDCS_DEVICE_YES_ACTIVATED"))) << rowText(0).toStdString();
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{translated("IDCS_DEVICE_YES_ACTIVATED")});
}

TEST_F(ActivationBatch, APasswordBelowTheDevicesLevelGetsTheLevelTip)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open(newDevices(1));
    // Checks the premise: the password has to grade below the level 3 set next, otherwise a
    // missing refusal would prove nothing.
    ASSERT_LT(passwordStrength("abcdefgh"), 3);
    // Waits for the registry's record, so the batch does not start while the record still shows
    // the earlier level.
    ASSERT_TRUE(modifyAndWait(
        0, [](devsim::DeviceState& d) { d.passwordLevel = 3; },
        [](const zyn::DeviceInfo& r) { return r.passwordLevel == 3; }));
    m_window->activateWorker(macs(), "admin", "abcdefgh", true);
    EXPECT_TRUE(rowSays(0, passwordLevelTip(3))) << rowText(0).toStdString();
    // The box is waited for separately, since the row can change before the box appears.
    EXPECT_TRUE(zyn::apptest::waitFor([] { return !zyn::apptest::boxTexts().isEmpty(); }, 10s));
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{passwordLevelTip(3)});
    // The password is refused on the window's side, before any activation request leaves for the
    // device.
    EXPECT_TRUE(sent(0, "ActiveDeviceConfig").empty());
}

// Digits alone grade weak; the fleet's devices ask for medium: the row and the box say what the
// device needs.
TEST_F(ActivationBatch, AnAllDigitPasswordIsRefusedWithWhatTheDeviceNeeds)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open(newDevices(1));
    // Both premises are fixed here: the device asks for level 2 and the password grades 1, so a
    // change to either rule fails at this point and not in the row text.
    ASSERT_EQ(m_fleet->device(0).passwordLevel, 2);
    ASSERT_EQ(passwordStrength("12345678"), 1);
    m_window->activateWorker(macs(), "admin", "12345678", true);
    EXPECT_TRUE(rowSays(0, passwordLevelTip(2))) << rowText(0).toStdString();
    // Checks part of the wording itself. The comparison above takes both sides from
    // passwordLevelTip and would not notice a wrong text. It needs the English texts to be in use.
    EXPECT_TRUE(rowText(0).contains(QStringLiteral("8 to 16 characters"))) << rowText(0).toStdString();
    EXPECT_TRUE(zyn::apptest::waitFor([] { return !zyn::apptest::boxTexts().isEmpty(); }, 10s));
    EXPECT_EQ(zyn::apptest::boxTexts(), QStringList{passwordLevelTip(2)});
    EXPECT_TRUE(sent(0, "ActiveDeviceConfig").empty());
}

// ---- the request body of a new device ----

struct BodyRow
{
    const char* name;
    std::string user;
    bool onvif;
    std::string aesKey; // the key the ONVIF password must be encrypted with
};

void PrintTo(const BodyRow& row, std::ostream* os)
{
    *os << row.name;
}

// Needs neither window nor fleet, because the body comes from a static function that is called
// directly.
class ActivationBody : public ::testing::TestWithParam<BodyRow>
{};

TEST_P(ActivationBody, IsWrittenByteForByte)
{
    const BodyRow& row = GetParam();
    // The literal is split because a hex escape takes in every hex digit that follows, so the
    // letter a would otherwise join \x87. The non-ASCII answer fixes which byte encoding the
    // digest is taken over.
    const MainWindow::QuestionPairs answers{{1, QString::fromUtf8("\xC3\x87"
                                                                  "a\xE4\xB8\xAD")},
                                            {2, kAnswerA}};
    std::string onvif;
    // Computed rather than written out, because the key differs from row to row. An unticked box
    // leaves the whole element out.
    if (row.onvif)
        onvif = R"(<onvifPassword encryptType="aes" type="string" maxLen="63"><![CDATA[)"
                + zyn::aesEncryptHex(row.aesKey, kNewPassword) + "]]></onvifPassword>";
    // The digests are literal text, so a change in hashing or letter case shows up. Item ids count
    // from 0 while question ids come from the pairs: questions 1 and 2 become items 0 and 1.
    const std::string expected =
        R"(<?xml version="1.0" encoding="utf-8" ?><config version="1.0" xmlns="http://www.zyn-device.local/ver10">)"
        R"(<userPassword><password encryptType="md5" type="string" maxLen="63"><![CDATA[3B1683EF7B2E9EA41F3C56BAFC6DAF2A]]></password>)"
        + onvif
        + R"(</userPassword><securityQuestion><question type="list" maxCount="3" count="3">)"
          R"(<item><id type="uint32">0</id><questionID type="questionType">1</questionID><answer><![CDATA[AC0C44C80731306A562B0722EDFED8C6]]></answer></item>)"
          R"(<item><id type="uint32">1</id><questionID type="questionType">2</questionID><answer><![CDATA[48D6215903DFF56238E52E8891380C8F]]></answer></item>)"
          R"(</question></securityQuestion></config>)";
    EXPECT_EQ(MainWindow::activationBodyV52(answers, kNewPassword, row.onvif, row.user), expected);
}

// The user name serves as the AES key, and an empty name falls back to admin. The row without
// ONVIF leaves its key empty because it is not used.
INSTANTIATE_TEST_SUITE_P(Rows, ActivationBody,
                         ::testing::Values(BodyRow{"box_unticked", "admin", false, ""},
                                           BodyRow{"named_user_is_the_key", "installer", true, "installer"},
                                           BodyRow{"empty_user_takes_admin", "", true, "admin"}),
                         zyn::test::RowName());

TEST(ActivationBodyWithoutAnswers, HasNoSecurityQuestion)
{
    // An empty list of pairs drops the whole element instead of writing one without items.
    const std::string body = MainWindow::activationBodyV52({}, kNewPassword, false, "admin");
    EXPECT_EQ(body.find("securityQuestion"), std::string::npos) << body;
}

// ---- closing while the dialog is open ----

// In a child: the fleet, the window, the activation of the only device, and a close as soon as
// its question dialog shows.
int runActivationAndClose()
{
    std::string error;
    auto options = zyn::test::fleetOptions({.count = 1, .activated = false});
    std::unique_ptr<devsim::Fleet> fleet = zyn::test::startFleet(options, &error);
    // A status of its own, so a fleet that failed to start can be told from an application that
    // exited badly.
    if (!fleet)
        return 3;
    zyn::apptest::ChildArgs args;
    zyn::AppHooks hooks;
    // The hook captures the fleet by reference. This holds because appMain runs below in the same
    // scope, and the fleet is destroyed only after it has returned.
    hooks.windowShown = [&](MainWindow& window) {
        // Parented to the window, so the timer cannot outlive the window its callback refers to.
        auto* poll = new QTimer(&window);
        // Lives on the heap because the hook returns before the first tick, and a local variable
        // would be gone by then.
        auto* started = new bool(false);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, started, &fleet] {
            // The first ticks wait for the device's row and then start the batch once. Later ticks
            // look only for the dialog, whose nested event loop keeps this timer firing.
            if (!*started && window.findDeviceItem(QString::fromStdString(fleet->device(0).mac))) {
                *started = true;
                window.activateWorker({QString::fromStdString(fleet->device(0).mac)}, "admin", kNewPassword,
                                      true);
                return;
            }
            if (*started && qobject_cast<SecurityQuestionDlg*>(QApplication::activeModalWidget())) {
                // The timer is stopped before the flag is freed, since another tick would read it.
                poll->stop();
                delete started;
                zyn::apptest::closeNotingTheMoment(window);
            }
        });
        poll->start(50);
    };
    return zyn::appMain(args.argc, args.argv, hooks);
}

TEST(ActivationShutdown, ClosingWhileTheQuestionDialogIsOpenExitsWithZeroWithinSeconds)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::apptest::World world;
    world.writeAppIni(zyn::apptest::shutdownAppIni());
    // The 180 seconds cover the child's whole life, including start-up and activation. The time
    // taken to close is judged separately below.
    const int status = zyn::apptest::runChild(runActivationAndClose, world.path(""), 180s);
    const auto closing = zyn::apptest::sinceCloseAsked(world);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(closing) << "the window was never asked to close";
    // Timed from the close, not the fork: under ThreadSanitizer on a loaded machine the start and
    // the activation alone took most of a minute.
    EXPECT_LT(*closing, 20s) << "the open dialog does not hold the process";
    // Besides the zero exit status, the log has to contain this word, so a process that merely
    // ended is not enough.
    EXPECT_NE(world.logText().find("destroyed"), std::string::npos);
}

} // namespace
