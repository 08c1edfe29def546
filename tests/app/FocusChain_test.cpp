// Keyboard only, from the device tree: every stop of the window's focus chain shows where the focus
// is, and Shift+Tab back to the tree gives it the arrow keys again.
#include "RowsFixture.h"

#include "../support/PrivateNetns.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTest>

#include <string>

using zyn::apptest::RowsWindow;
using zyn::apptest::settle;

namespace {

class FocusChain : public RowsWindow
{
protected:
    MainWindow& openShown()
    {
        MainWindow& w = open();
        setSecondsAfterStart(2);
        for (const char* mac : {"02:5A:00:00:02:01", "02:5A:00:00:02:02", "02:5A:00:00:02:03"})
            EXPECT_TRUE(addRecord(record(mac)));
        w.show();
        QApplication::setActiveWindow(&w);
        settle();
        // A click on the first row's name: the tree has the focus, by the mouse.
        const QRect cell = tree()->visualItemRect(tree()->topLevelItem(0));
        QTest::mouseClick(
            tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(tree()->header()->sectionViewportPosition(MainWindow::ColName) + 20, cell.center().y()));
        settle();
        return w;
    }

    static QWidget* focused() { return QApplication::focusWidget(); }

    static void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(focused(), Qt::Key(key), modifiers);
        settle();
    }

    // The widget's place in the window as the window draws it.
    QImage look(QWidget* widget) const
    {
        const QRect area(widget->mapTo(m_window.get(), QPoint(0, 0)), widget->size());
        return m_window->grab(area).toImage();
    }

    static std::string name(const QWidget* widget)
    {
        return widget ? std::string(widget->metaObject()->className()) + " '"
                            + widget->objectName().toStdString() + "'"
                      : "nothing";
    }
};

// Mend: after Tab from the tree, the Refresh button and the side panel's scroll area took the focus
// and showed nothing of it, so keys went where no one could see.
TEST_F(FocusChain, EveryStopFromTheTreeShowsTheFocus)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openShown();
    ASSERT_EQ(focused(), tree());
    const QRect window = w.rect();
    int stops = 0;
    for (; stops < 80; ++stops) {
        key(Qt::Key_Tab);
        QWidget* stop = focused();
        ASSERT_NE(stop, nullptr);
        SCOPED_TRACE(name(stop));
        ASSERT_EQ(stop->window(), &w);
        EXPECT_TRUE(stop->isVisible());
        EXPECT_FALSE(stop->visibleRegion().isEmpty()) << "a stop the user cannot see";
        EXPECT_TRUE(window.intersects(QRect(stop->mapTo(&w, QPoint(0, 0)), stop->size())));
        const QImage withFocus = look(stop);
        tree()->setFocus(Qt::MouseFocusReason);
        settle();
        if (stop == tree())
            focused()->clearFocus();
        EXPECT_FALSE(look(stop) == withFocus) << "the stop looks the same with the focus and without";
        stop->setFocus(Qt::TabFocusReason);
        settle();
        if (stop == tree())
            break;
    }
    EXPECT_GT(stops, 3);
    EXPECT_LT(stops, 80) << "Tab never came back to the tree";
}

TEST_F(FocusChain, ShiftTabBackToTheTreeGivesTheArrowsBack)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    openShown();
    ASSERT_EQ(focused(), tree());
    const QImage clicked = look(tree());
    key(Qt::Key_Tab);
    ASSERT_NE(focused(), tree());
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), tree());
    EXPECT_FALSE(look(tree()) == clicked) << "the tree does not show that Shift+Tab gave it the focus";
    key(Qt::Key_Down);
    EXPECT_EQ(tree()->currentItem(), tree()->topLevelItem(1)) << "Down did not move the current row";
}

} // namespace
