// The file dialog the pages open: always the toolkit's own; the list's size, type and date columns
// show their texts whole; a save dialog gives a typed name the chosen filter's extension before
// its overwrite question; a parent deleted while the dialog runs ends the run without a second
// delete.

#include "PageTestSupport.h"

#include "../support/NamedRows.h"
#include "../support/Sanitizers.h"

#include "pages/FileChooser.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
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

struct KindRow
{
    const char* name;
    zyn::FileChoice kind;
};

void PrintTo(const KindRow& row, std::ostream* os)
{
    *os << row.name;
}

const KindRow kKindRows[] = {
    {"open", zyn::FileChoice::OpenFile},
    {"save", zyn::FileChoice::SaveFile},
    {"folder", zyn::FileChoice::Folder},
};

class DialogKind : public ::testing::TestWithParam<KindRow>
{};

// A platform's native save dialog asks about overwriting before the filter's extension is added,
// so "fleet" would replace an existing "fleet.csv" unasked; this platform has none to show it.
TEST_P(DialogKind, IsTheToolkitsOwnNeverANativeOne)
{
    zyn::test::pagesApp();
    zyn::FileChooserRequest request;
    request.kind = GetParam().kind;
    request.filter = QStringLiteral("CSV(*.csv);;All File(*.*)");
    EXPECT_TRUE(zyn::makeFileDialog(request)->testOption(QFileDialog::DontUseNativeDialog));
}

INSTANTIATE_TEST_SUITE_P(Rows, DialogKind, ::testing::ValuesIn(kKindRows), zyn::test::RowName());

// Runs `act` once on the first modal widget of type T that shows, from the event loop of a running
// exec. A generous guard rejects whatever modal widget is still open, so a case never hangs.
template <typename T>
void whenModal(std::function<void(T*)> act)
{
    auto* poll = new QTimer;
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

// Types a name into the dialog's name field under the chosen filter and presses Return there.
void typeNameAndReturn(QFileDialog* dialog, const QString& filter, const QString& name)
{
    if (!filter.isEmpty())
        dialog->selectNameFilter(filter);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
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
        [&](QFileDialog* dialog) { typeNameAndReturn(dialog, row.chosenFilter, row.typed); });
    EXPECT_EQ(zyn::chooseFile(request), QDir(folder.path()).filePath(QString::fromLatin1(row.saved)));
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveSuffix, ::testing::ValuesIn(kSuffixRows), zyn::test::RowName());

// The overwrite question is asked about the file that will be written, the name with its extension.
TEST(FileChooser, OverwriteQuestionNamesTheFileWithItsExtension)
{
    zyn::test::pagesApp();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile existing(folder.filePath(QStringLiteral("fleet.csv")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    zyn::FileChooserRequest request;
    request.kind = zyn::FileChoice::SaveFile;
    request.directory = folder.path();
    request.filter = QString::fromLatin1(kListFilter);
    QString question;
    guardAgainstHanging();
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
        whenModal<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        typeNameAndReturn(dialog, QStringLiteral("CSV(*.csv)"), QStringLiteral("fleet"));
    });
    EXPECT_EQ(zyn::chooseFile(request), folder.filePath(QStringLiteral("fleet.csv")));
    EXPECT_TRUE(question.contains(QStringLiteral("fleet.csv"))) << question.toStdString();
}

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
