// The activation page's password check and ONVIF box, and the security-question dialog: its items,
// rows, answers, Escape and Cancel, the empty-answer box and its modality. Boxes go through
// MsgBox::setHook; the dialog runs its own modal loop, driven from timers inside it.

#include "PageTestSupport.h"

#include "../support/NamedRows.h"

#include "common/Translator.h"
#include "pages/CDeviceActivateDlg.h"
#include "pages/PageText.h"
#include "pages/SecurityQuestionDlg.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynLineEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace zyn::test {
namespace {

// ---- the activation page ----

class ActivationPage : public ::testing::Test
{
protected:
    // Before the fixture's widgets are built.
    static void SetUpTestSuite()
    {
        pagesApp();
        // The suite setup runs once before the first test, so every page built by SetUp starts
        // with the language already loaded.
        loadShippedLanguage();
    }

    // Each test gets a new page, so typed text and the state of the box never carry over.
    void SetUp() override { m_page = std::make_unique<CDeviceActivateDlg>(&m_window); }

    // The new-password edit, then the confirmation edit.
    QList<ZynLineEdit*> edits() const { return m_page->findChildren<ZynLineEdit*>(); }
    // findChild gives the first match or null, so this relies on the page holding one box of this
    // type.
    ZynCheckBox* onvifBox() const { return m_page->findChild<ZynCheckBox*>(); }

    // Declared before m_page so that it is destroyed after it. The page is a child of this window:
    // deleted first, it leaves the window's child list, whereas a window that went first would
    // delete the page and leave the unique_ptr to delete it again.
    FakePageHost m_window;
    std::unique_ptr<CDeviceActivateDlg> m_page;
};

struct PasswordRow
{
    const char* name;
    const char* entered;
    const char* confirmed;
    // What checkPassword returns: 0 when both edits agree, 1 when the new password is empty, 2
    // when the confirmation differs from it.
    int result;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// in place of the raw bytes of the struct.
void PrintTo(const PasswordRow& row, std::ostream* os)
{
    *os << row.name;
}

// The second row fixes the order of the checks: an empty new password with "Abc12345" as
// confirmation is also a mismatch, yet it must give 1 and not 2. The fifth row fixes that the
// comparison heeds letter case.
const PasswordRow kPasswordRows[] = {
    {"empty new password", "", "", 1},
    {"empty new password whatever the confirmation", "", "Abc12345", 1},
    {"empty confirmation", "Abc12345", "", 2},
    {"differing", "Abc12345", "Abc12346", 2},
    {"letter case only", "Abc12345", "abc12345", 2},
    {"equal", "Abc12345", "Abc12345", 0},
};

// Adds WithParamInterface to the fixture instead of deriving from TestWithParam, which would bring
// in a second ::testing::Test base.
class PasswordCheck : public ActivationPage, public ::testing::WithParamInterface<PasswordRow>
{};

TEST_P(PasswordCheck, StoresTheNewPasswordWhateverTheResult)
{
    const PasswordRow& row = GetParam();
    int state = -1;
    // A good pair is stored first, so a check that returned early without storing would leave
    // "Earlier1" behind and fail the last expectation, even in the rows whose entered text is
    // empty.
    edits()[0]->setText(QStringLiteral("Earlier1"));
    edits()[1]->setText(QStringLiteral("Earlier1"));
    ASSERT_EQ(m_page->checkPassword(), 0);
    ASSERT_EQ(m_page->getPassword(state), QStringLiteral("Earlier1"));

    edits()[0]->setText(QString::fromUtf8(row.entered));
    edits()[1]->setText(QString::fromUtf8(row.confirmed));
    EXPECT_EQ(m_page->checkPassword(), row.result);
    // The entered text is kept for results 1 and 2 as well, so a caller has to go by the result of
    // checkPassword, not by whether getPassword gives something.
    EXPECT_EQ(m_page->getPassword(state), QString::fromUtf8(row.entered));
}

INSTANTIATE_TEST_SUITE_P(Rows, PasswordCheck, ::testing::ValuesIn(kPasswordRows), RowName());

TEST_F(ActivationPage, PasswordEditsHideTheirTextAndTakeNineteenCharacters)
{
    // The other tests use edits()[0] and edits()[1] without a check of their own; this count is
    // what backs those two indexes.
    ASSERT_EQ(edits().size(), 2);
    for (ZynLineEdit* edit : edits()) {
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        // The limit also cuts text set by program. The passwords in kPasswordRows are 8 characters
        // long, so none of them is shortened.
        EXPECT_EQ(edit->maxLength(), 19);
    }
}

TEST_F(ActivationPage, OnvifStateIsTwoUntilTheBoxIsCleared)
{
    // Starts at a value that is never expected, so a getPassword that left its out parameter alone
    // would be noticed.
    int state = -1;
    m_page->getPassword(state);
    // The values are those of Qt::CheckState: 2 is Checked and 0 is Unchecked. The box therefore
    // starts ticked, and each click moves it between the two.
    EXPECT_EQ(state, 2);
    onvifBox()->click();
    m_page->getPassword(state);
    EXPECT_EQ(state, 0);
    onvifBox()->click();
    m_page->getPassword(state);
    EXPECT_EQ(state, 2);
}

TEST_F(ActivationPage, ActivateButtonEmitsTheSignal)
{
    int activations = 0;
    QObject::connect(m_page.get(), &CDeviceActivateDlg::sig_activated, [&] { ++activations; });
    // click() runs the connected lambda before it returns, so the count needs no event loop.
    m_page->findChild<ZynButton*>()->click();
    EXPECT_EQ(activations, 1);
}

TEST_F(ActivationPage, OnvifBoxVisibilityFromAWorkerReachesTheBox)
{
    // isVisible() is true only when every ancestor is shown too, so the last wait below could not
    // succeed with the window hidden. isHidden() looks at the box's own flag alone.
    m_window.show();
    EXPECT_TRUE(m_page->isOnvifBoxVisible());
    // The worker gets the plain page pointer and is joined at once, so the page outlives it. This
    // thread handles no events during join(), which is why the box must still be unhidden right
    // after it.
    std::thread hide([page = m_page.get()] { page->setOnvifBoxVisible(false); });
    hide.join();
    EXPECT_FALSE(onvifBox()->isHidden()) << "queued, not done on the worker";
    // Running events here delivers the queued call. The getter is read only afterwards, when the
    // box has really changed.
    ASSERT_TRUE(pumpUntil([&] { return onvifBox()->isHidden(); }));
    EXPECT_FALSE(m_page->isOnvifBoxVisible());

    std::thread show([page = m_page.get()] { page->setOnvifBoxVisible(true); });
    show.join();
    ASSERT_TRUE(pumpUntil([&] { return onvifBox()->isVisible(); }));
    EXPECT_TRUE(m_page->isOnvifBoxVisible());
}

TEST_F(ActivationPage, DisableFromAWorkerLandsOnTheGuiThread)
{
    std::thread worker([page = m_page.get()] { page->disable(); });
    worker.join();
    // As with the ONVIF box, the worker has finished but its request still waits in this thread's
    // event queue.
    EXPECT_TRUE(m_page->isEnabled()) << "queued, not done on the worker";
    ASSERT_TRUE(pumpUntil([&] { return !m_page->isEnabled(); }));
    // Called on the GUI thread, enable() takes effect before it returns, so there is nothing to
    // pump for.
    m_page->enable();
    EXPECT_TRUE(m_page->isEnabled());
}

// ---- the security-question dialog ----

using Pairs = SecurityQuestionDlg::Pairs;

class QuestionDialog : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pagesApp();
        loadShippedLanguage();
    }

    void SetUp() override { m_dialog = std::make_unique<SecurityQuestionDlg>(&m_window); }

    // Rows are found by object name, "question_0" for the first. list() and answer() go straight
    // through the result, so they need an index whose row exists.
    QWidget* row(int index) const
    {
        return m_dialog->findChild<QWidget*>(QStringLiteral("question_%1").arg(index));
    }
    QComboBox* list(int index) const
    {
        return row(index)->findChild<QComboBox*>(QStringLiteral("question_list"));
    }
    QLineEdit* answer(int index) const { return row(index)->findChild<QLineEdit*>(QStringLiteral("answer")); }
    QPushButton* button(const char* name) const
    {
        return m_dialog->findChild<QPushButton*>(QLatin1String(name));
    }

    // Runs the dialog's modal loop with `during` called inside it once the dialog is shown; a
    // dialog still open 10 s later ends with -1, so a failing test never hangs.
    int run(const std::function<void()>& during)
    {
        // The zero timer fires only once exec() below runs its event loop, which puts the callback
        // inside the modal loop. With the dialog as context, the timer is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(0, m_dialog.get(), [this, during] {
            pumpUntil([this] { return m_dialog->isVisible(); });
            during();
        });
        // After a normal end this timer is still pending; it goes away with the dialog when the
        // fixture is torn down.
        QTimer::singleShot(10000, m_dialog.get(), [this] { m_dialog->done(-1); });
        // Blocks until done() is called, so locals that a test captures by reference stay alive
        // for the whole callback.
        return m_dialog->exec();
    }

    FakePageHost m_window;
    std::unique_ptr<SecurityQuestionDlg> m_dialog;
};

// The ids 7, 9 and 12 match neither the positions 0 to 2 nor the row numbers, so an answer that
// carried an index in place of the id would show up.
const Pairs kThreeQuestions = {{7, QStringLiteral("Your favorite movie?")},
                               {9, QStringLiteral("Your birthplace")},
                               {12, QStringLiteral("Name of your first pet")}};

// Each question's caption keeps the word and the row number apart.
TEST_F(QuestionDialog, CaptionsNumberTheQuestionsApart)
{
    m_dialog->initQuestions(kThreeQuestions, 3);
    for (int i = 0; i < 3; ++i) {
        const QList<QLabel*> labels = row(i)->findChildren<QLabel*>();
        ASSERT_FALSE(labels.isEmpty()) << i;
        // The caption has to be the first label in the row. Numbering starts at one: row 0 ends in
        // " 1".
        EXPECT_EQ(labels.first()->text(),
                  zyn::pageText("IDCS_SECURITY_QUESTION") + QStringLiteral(" %1").arg(i + 1));
    }
}

struct ItemRow
{
    const char* name;
    const char* deviceText;
    // When a text holds several built-in questions, the order is that of the built-in list, not of
    // the device's text.
    std::vector<const char*> items; // English texts shown, in order; each carries the device id 4
};
void PrintTo(const ItemRow& row, std::ostream* os)
{
    *os << row.name;
}

// The rows pin how a device text is split. "1. Your favorite movie?" contains a built-in question,
// so only that question is shown, without number or question mark. A text holding two gives two
// items. With no match the device's text is shown unchanged, and a lower-case "your" already
// counts as no match.
const ItemRow kItemRows[] = {
    {"built-in question", "1. Your favorite movie?", {"Your favorite movie"}},
    {"two built-in questions",
     "Your favorite book or Your father's name",
     {"Your father's name", "Your favorite book"}},
    {"no built-in question", "Name of your first pet", {"Name of your first pet"}},
    {"letter case differs", "your favorite movie", {"your favorite movie"}},
};

class QuestionItems : public QuestionDialog, public ::testing::WithParamInterface<ItemRow>
{};

TEST_P(QuestionItems, ShowTranslatedBuiltInQuestionsWithTheDeviceId)
{
    const ItemRow& item = GetParam();
    m_dialog->initQuestions({{4, QString::fromUtf8(item.deviceText)}}, 1);
    QComboBox* items = list(0);
    // Must stop the test on a mismatch, since the loop below indexes the expected texts by the
    // combo's count.
    ASSERT_EQ(items->count(), int(item.items.size()));
    for (int i = 0; i < items->count(); ++i) {
        const char* text = item.items[std::size_t(i)];
        EXPECT_EQ(items->itemText(i), QString::fromUtf8(text)) << i;
        // Both items split from one text keep id 4, so the id alone does not tell which of them
        // was picked.
        EXPECT_EQ(items->itemData(i).toInt(), 4) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, QuestionItems, ::testing::ValuesIn(kItemRows), RowName());

TEST(BuiltInQuestions, EachHasItsOwnTextInTheShippedEnglishFile)
{
    pagesApp();
    loadShippedLanguage();
    const QStringList questions = SecurityQuestionDlg::defaultQuestions();
    // Asserted before first() and last(), which need a list that is not empty.
    ASSERT_EQ(questions.size(), 15);
    EXPECT_EQ(questions.first(), QStringLiteral("Your father's name"));
    EXPECT_EQ(questions.last(), QStringLiteral("Your favorite game"));
    for (const QString& question : questions)
        EXPECT_EQ(Translator::instance().translate(question), question) << question.toStdString();
}

TEST_F(QuestionDialog, RowsStartOnTheirOwnQuestionBelowTheTitle)
{
    m_dialog->initQuestions(kThreeQuestions, 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(row(i), nullptr) << i;
        EXPECT_EQ(list(i)->count(), 3) << i;
        // Every row offers all the questions but starts on the one at its own position, so three
        // rows begin with three different questions.
        EXPECT_EQ(list(i)->currentIndex(), i) << i;
    }
    auto* layout = m_dialog->layout();
    const int title = layout->indexOf(m_dialog->findChild<QWidget*>(QStringLiteral("titleBar")));
    // The rows follow the title bar with nothing in between: with the title at 0 they would sit at
    // 1, 2 and 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(layout->indexOf(row(i)), title + 1 + i) << i;
    // isVisibleTo tells whether the button would show along with the dialog; isVisible would be
    // false for every child here, as the dialog has not been shown yet.
    EXPECT_FALSE(button("btnCancel")->isVisibleTo(m_dialog.get())) << "hidden until asked for";
}

TEST_F(QuestionDialog, OkGivesOnePairPerRowInRowOrder)
{
    m_dialog->initQuestions(kThreeQuestions, 3);
    // Moves row 0 from id 7 to id 12, which row 2 already has. The expected pairs then hold 12
    // twice: the current choice counts, and duplicates are kept.
    list(0)->setCurrentIndex(2);
    const int result = run([this] {
        typeText(answer(0), QStringLiteral("Rex"));
        typeText(answer(1), QStringLiteral("Lyon"));
        typeText(answer(2), QStringLiteral("Up"));
        button("ok")->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    const Pairs expected = {
        {12, QStringLiteral("Rex")}, {9, QStringLiteral("Lyon")}, {12, QStringLiteral("Up")}};
    EXPECT_EQ(m_dialog->answers(), expected);
}

TEST_F(QuestionDialog, ARowWithoutAQuestionAnswersWithIdZero)
{
    // Two questions for three rows leave nothing at position 2, so the last row starts with no
    // selection. Its answer is still handed over, paired with id 0.
    m_dialog->initQuestions(Pairs{kThreeQuestions[0], kThreeQuestions[1]}, 3);
    EXPECT_EQ(list(2)->currentIndex(), -1);
    for (int i = 0; i < 3; ++i)
        answer(i)->setText(QStringLiteral("a%1").arg(i));
    EXPECT_EQ(run([this] { button("ok")->click(); }), QDialog::Accepted);
    const Pairs expected = {{7, QStringLiteral("a0")}, {9, QStringLiteral("a1")}, {0, QStringLiteral("a2")}};
    EXPECT_EQ(m_dialog->answers(), expected);
}

TEST_F(QuestionDialog, AnEmptyAnswerShowsTheErrorAndKeepsTheDialogOpen)
{
    // In place before the run so that the error box is recorded and the callback can go on to the
    // second click.
    BoxRecorder boxes;
    m_dialog->initQuestions(kThreeQuestions, 3);
    // Row 1 is left empty between two filled rows, so a check of only the first or the last answer
    // would not pass.
    answer(0)->setText(QStringLiteral("Rex"));
    answer(2)->setText(QStringLiteral("Up"));
    bool stayedOpen = false;
    const int result = run([&] {
        button("ok")->click();
        stayedOpen = m_dialog->isVisible();
        // No partial result: rows 0 and 2 are filled, yet the refused click stores nothing.
        EXPECT_TRUE(m_dialog->answers().isEmpty());
        EXPECT_EQ(answer(0)->text(), QStringLiteral("Rex")) << "what was typed stays";
        answer(1)->setText(QStringLiteral("Lyon"));
        button("ok")->click();
    });
    EXPECT_TRUE(stayedOpen);
    // One box for two clicks on OK, so the second, complete attempt raised none.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], Translator::instance().translate("IDCS_ANSWER_CANNOT_BE_EMPTY"));
    EXPECT_EQ(result, QDialog::Accepted);
    const Pairs expected = {
        {7, QStringLiteral("Rex")}, {9, QStringLiteral("Lyon")}, {12, QStringLiteral("Up")}};
    EXPECT_EQ(m_dialog->answers(), expected);
}

TEST_F(QuestionDialog, EscapeDoesNotCloseIt)
{
    m_dialog->initQuestions(kThreeQuestions, 3);
    bool openAfterEscape = false;
    const int result = run([&] {
        answer(0)->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // A line edit does not use Escape, so the event goes on to its parents and reaches the
        // dialog, where a plain QDialog would reject.
        QApplication::sendEvent(answer(0), &press);
        // The condition never holds, so this just runs events for 50 ms and gives a delayed close
        // time to happen before the state is read.
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        openAfterEscape = m_dialog->isVisible();
        // 7 is neither Rejected (0), Accepted (1) nor the -1 of the time limit in run(), so the
        // result tells who ended the dialog.
        m_dialog->done(7);
    });
    EXPECT_TRUE(openAfterEscape);
    EXPECT_EQ(result, 7) << "ended by the test, not by Escape";
}

TEST_F(QuestionDialog, AShownCancelAcceptsWithoutAnswers)
{
    m_dialog->initQuestions(kThreeQuestions, 3);
    m_dialog->setCancelVisible(true);
    const int result = run([this] {
        EXPECT_TRUE(button("btnCancel")->isVisible());
        // Every row is filled so that the empty result below can only come from Cancel, not from
        // missing answers.
        for (int i = 0; i < 3; ++i)
            answer(i)->setText(QStringLiteral("typed"));
        button("btnCancel")->click();
    });
    // Cancel and OK both end with Accepted; what tells them apart is that answers() is empty after
    // Cancel.
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(m_dialog->answers().isEmpty());
}

TEST_F(QuestionDialog, IsAModalWindowOfItsOwnUnderAHiddenParent)
{
    EXPECT_FALSE(m_window.isVisible());
    m_dialog->initQuestions(kThreeQuestions, 3);
    bool window = false;
    bool modal = false;
    run([&] {
        window = m_dialog->isWindow();
        // Read inside the run because the dialog is the active modal widget only while its loop is
        // running.
        modal = QApplication::activeModalWidget() == m_dialog.get();
        m_dialog->done(QDialog::Rejected);
    });
    EXPECT_TRUE(window);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(m_dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(QuestionDialog, AClickOnTheWindowBehindHasNoEffectWhileItRuns)
{
    auto* behind = new QPushButton(QStringLiteral("behind"), &m_window);
    behind->setGeometry(20, 20, 120, 30);
    int clicks = 0;
    QObject::connect(behind, &QPushButton::clicked, [&] { ++clicks; });
    m_window.resize(400, 200);
    m_window.show();
    // windowHandle() is null until the native window has been created, and the clicks below are
    // sent to that handle.
    ASSERT_TRUE(pumpUntil([&] { return m_window.windowHandle() && m_window.isVisible(); }));
    // The centre in window coordinates: the button's own centre (59, 14) plus its position (20,
    // 20) gives (79, 34).
    const QPoint centre = behind->mapTo(&m_window, behind->rect().center());
    m_dialog->initQuestions(kThreeQuestions, 3);
    run([&] {
        // Sent to the window rather than to the button, so it passes through Qt's window event
        // handling, where a modal dialog blocks other windows.
        QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        m_dialog->done(QDialog::Rejected);
    });
    EXPECT_EQ(clicks, 0);
    // The same click once the dialog has ended does reach the button.
    QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
    // Shows that the point really hits the button; without it, a misplaced click would also
    // explain the count of 0 above.
    EXPECT_TRUE(pumpUntil([&] { return clicks == 1; }));
}

} // namespace
} // namespace zyn::test
