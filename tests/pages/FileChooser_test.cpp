// The file dialog the pages open: always the toolkit's own; the list's size, type and date columns
// show their texts whole; a save dialog gives a typed name the chosen filter's extension before
// its overwrite question, whether Return or Save confirms it, and refuses a name in a folder that
// does not exist; a parent deleted while the dialog runs ends the run without a second delete.

#include "PageTestSupport.h"

#include "../support/NamedRows.h"
#include "../support/Sanitizers.h"

#include "pages/FileChooser.h"
#include "pages/PageText.h"

#include <QAbstractItemModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

TEST(FileChooser, DetailColumnsShowTheirTextsWhole)
{
    zyn::test::pagesApp();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("001122AABBCC.config.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("config");
    file.close();

    zyn::FileChooserRequest request;
    request.kind = zyn::FileChoice::OpenFile;
    request.directory = folder.path();
    const std::unique_ptr<QFileDialog> dialog = zyn::makeFileDialog(request);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->show();
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    const QModelIndex root = list->rootIndex();
    ASSERT_TRUE(zyn::test::pumpUntil([&] {
        return list->model()->rowCount(root) > 0
               && !list->model()->index(0, 3, root).data().toString().isEmpty();
    }));
    zyn::test::pumpUntil([] { return false; }, std::chrono::milliseconds(100)); // the header follows

    QHeaderView* header = list->header();
    for (int column = 1; column < header->count(); ++column) {
        const QString text = list->model()->index(0, column, root).data().toString();
        EXPECT_GE(header->sectionSize(column), list->fontMetrics().horizontalAdvance(text))
            << "column " << column << " \"" << text.toStdString() << "\"";
    }
    EXPECT_GE(dialog->width(), 800);
    dialog->hide();
}

// Runs `act` once on the first modal widget of type T that shows, from the event loop of a running
// exec; the watch ends with `owner` when none showed. A generous guard rejects whatever modal
// widget is still open, so a case never hangs.
template <typename T>
void whenModal(std::function<void(T*)> act, QObject* owner = nullptr)
{
    auto* poll = new QTimer(owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
        auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!widget || !widget->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(widget);
    });
    poll->start();
}

void guardAgainstHanging()
{
    QTimer::singleShot(20000 * zyn::test::kSanitizerSlowdown, [] {
        while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
}

enum class Confirm {
    Return, // Return pressed in the name field, which has the focus as the user typed there
    SaveButton, // a click on the Save button
};

// Types a name into the dialog's name field under the chosen filter, as a user does in the active
// dialog, and confirms it as `confirm` says.
void typeNameAndConfirm(QFileDialog* dialog, const QString& filter, const QString& name,
                        Confirm confirm = Confirm::Return)
{
    if (!filter.isEmpty())
        dialog->selectNameFilter(filter);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, name);
    if (confirm == Confirm::Return) {
        ASSERT_TRUE(edit->hasFocus()) << "Return reaches the field the user typed in";
        QTest::keyClick(edit, Qt::Key_Return);
        return;
    }
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* save = buttons->button(QDialogButtonBox::Save);
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
}

struct SuffixRow
{
    const char* name;
    zyn::FileChoice kind;
    const char* chosenFilter;
    const char* typed;
    const char* saved; // the file name chooseFile gives
};

void PrintTo(const SuffixRow& row, std::ostream* os)
{
    *os << row.name;
}

constexpr const char* kListFilter = "CSV(*.csv);;All File(*.*)";

const SuffixRow kSuffixRows[] = {
    {"bare name takes csv", zyn::FileChoice::SaveFile, "CSV(*.csv)", "fleet", "fleet.csv"},
    {"csv name kept", zyn::FileChoice::SaveFile, "CSV(*.csv)", "fleet.csv", "fleet.csv"},
    {"upper case csv kept", zyn::FileChoice::SaveFile, "CSV(*.csv)", "fleet.CSV", "fleet.CSV"},
    {"other extension takes csv", zyn::FileChoice::SaveFile, "CSV(*.csv)", "fleet.2026", "fleet.2026.csv"},
    {"all files keeps the bare name", zyn::FileChoice::SaveFile, "All File(*.*)", "fleet", "fleet"},
    {"open dialog adds nothing", zyn::FileChoice::OpenFile, "All File(*.*)", "notes", "notes"},
};

class SaveSuffix : public ::testing::TestWithParam<SuffixRow>
{};

TEST_P(SaveSuffix, TypedNameAndChosenFilterGiveThePath)
{
    const SuffixRow& row = GetParam();
    zyn::test::pagesApp();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile existing(folder.filePath(QStringLiteral("notes")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    zyn::FileChooserRequest request;
    request.kind = row.kind;
    request.directory = folder.path();
    request.filter = QString::fromLatin1(kListFilter);
    guardAgainstHanging();
    whenModal<QFileDialog>(
        [&](QFileDialog* dialog) { typeNameAndConfirm(dialog, row.chosenFilter, row.typed); });
    EXPECT_EQ(zyn::chooseFile(request), QDir(folder.path()).filePath(QString::fromLatin1(row.saved)));
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveSuffix, ::testing::ValuesIn(kSuffixRows), zyn::test::RowName());

struct OverwriteRow
{
    const char* name;
    Confirm confirm;
    const char* existing; // a file under the folder before the dialog opens (the folder has "sub")
    const char* typed; // under the CSV filter
    const char* saved; // what chooseFile gives, under the folder; null: the name is refused
    bool asked; // the overwrite question comes (and is answered Yes)
    const char* refused = "nosuch"; // the folder a refusal names, under the folder
    const char* refusal = "IDS_SAVE_FOLDER_NOT_FOUND"; // its text
};

void PrintTo(const OverwriteRow& row, std::ostream* os)
{
    *os << row.name;
}

const OverwriteRow kOverwriteRows[] = {
    {"return, new file", Confirm::Return, "notes", "fleet", "fleet.csv", false},
    {"save button, new file", Confirm::SaveButton, "notes", "fleet", "fleet.csv", false},
    {"return beside a bare name", Confirm::Return, "fleet", "fleet", "fleet.csv", false},
    {"save button beside a bare name", Confirm::SaveButton, "fleet", "fleet", "fleet.csv", false},
    {"return over the file", Confirm::Return, "fleet.csv", "fleet", "fleet.csv", true},
    {"save button over the file", Confirm::SaveButton, "fleet.csv", "fleet", "fleet.csv", true},
    {"return into a subfolder", Confirm::Return, "fleet.csv", "sub/fleet", "sub/fleet.csv", false},
    {"save button over the file in a subfolder", Confirm::SaveButton, "sub/fleet.csv", "sub/fleet",
     "sub/fleet.csv", true},
    {"return into a folder that does not exist", Confirm::Return, "fleet.csv", "nosuch/fleet", nullptr,
     false},
    {"save button into a folder that does not exist", Confirm::SaveButton, "fleet.csv", "nosuch/fleet",
     nullptr, false},
    {"return into a file as its folder", Confirm::Return, "fleet.csv", "fleet.csv/fleet", nullptr, false,
     "fleet.csv", "IDS_SAVE_FOLDER_IS_FILE"},
    {"save button into a file as its folder", Confirm::SaveButton, "fleet.csv", "fleet.csv/fleet", nullptr,
     false, "fleet.csv", "IDS_SAVE_FOLDER_IS_FILE"},
};

class SaveConfirm : public ::testing::TestWithParam<OverwriteRow>
{};

// A name typed under the CSV filter: Return and Save both write it with ".csv", in the folder the
// name names, and the overwrite question comes when that file exists, naming it. The toolkit's own
// dialog asks only once the name has its extension; a platform's native one would ask about
// "fleet" and then replace "fleet.csv" unasked, so the pages never use one (this platform has none
// to show it). A name in a folder that does not exist, or in a "folder" that is a file, gets a
// message naming it and saying which, and the dialog stays open for another name: no file is aimed
// anywhere else (here the user then cancels).
TEST_P(SaveConfirm, WritesWhereTheNameAimsAndAsksAboutItWithItsExtension)
{
    const OverwriteRow& row = GetParam();
    zyn::test::pagesApp();
    zyn::test::loadShippedLanguage();
    zyn::test::BoxRecorder boxes;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    QFile existing(folder.filePath(QString::fromLatin1(row.existing)));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    zyn::FileChooserRequest request;
    request.kind = zyn::FileChoice::SaveFile;
    request.directory = folder.path();
    request.filter = QString::fromLatin1(kListFilter);
    QObject caseScope;
    QString question;
    bool openAfterRefusal = false;
    guardAgainstHanging();
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        whenModal<QMessageBox>(
            [&](QMessageBox* box) {
                question = box->text();
                box->button(QMessageBox::Yes)->click();
            },
            &caseScope);
        typeNameAndConfirm(dialog, QStringLiteral("CSV(*.csv)"), QString::fromLatin1(row.typed), row.confirm);
        if (!row.saved) {
            openAfterRefusal = dialog->isVisible();
            if (openAfterRefusal)
                dialog->reject();
        }
    });
    const QString chosen = zyn::chooseFile(request);
    if (row.saved) {
        EXPECT_EQ(chosen.toStdString(), folder.filePath(QString::fromLatin1(row.saved)).toStdString());
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
    } else {
        EXPECT_TRUE(chosen.isEmpty()) << chosen.toStdString();
        EXPECT_TRUE(openAfterRefusal) << "the dialog waits for another name";
        const QString refused = QDir::toNativeSeparators(folder.filePath(QString::fromLatin1(row.refused)));
        ASSERT_EQ(boxes.texts.size(), 1u) << "one message";
        EXPECT_EQ(boxes.texts.front().toStdString(), zyn::pageText(row.refusal).arg(refused).toStdString());
        EXPECT_EQ(boxes.texts.front().contains(QStringLiteral("does not exist")),
                  std::string(row.refusal) == "IDS_SAVE_FOLDER_NOT_FOUND");
    }
    if (row.asked)
        EXPECT_TRUE(question.contains(QStringLiteral("fleet.csv"))) << question.toStdString();
    else
        EXPECT_TRUE(question.isEmpty()) << question.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveConfirm, ::testing::ValuesIn(kOverwriteRows), zyn::test::RowName());

// The page that opened the dialog may go while the dialog runs (the window closes it): the run
// ends as cancelled and the dialog, deleted with its parent, is not deleted again.
TEST(FileChooser, ParentDeletedWhileTheDialogRunsEndsTheRun)
{
    zyn::test::pagesApp();
    QPointer<QWidget> page = new QWidget;
    page->show();
    zyn::FileChooserRequest request;
    request.kind = zyn::FileChoice::SaveFile;
    request.parent = page;
    request.filter = QString::fromLatin1(kListFilter);
    guardAgainstHanging();
    QPointer<QFileDialog> seen;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        seen = dialog;
        delete page.data();
    });
    EXPECT_TRUE(zyn::chooseFile(request).isEmpty());
    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(seen.isNull());
}

} // namespace
