// The file dialog the pages open: the list's size, type and date columns show their texts whole.

#include "PageTestSupport.h"

#include "pages/FileChooser.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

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
    dialog->setOption(QFileDialog::DontUseNativeDialog);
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

} // namespace
