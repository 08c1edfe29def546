// The focus ring of the skinned widgets, which draw no focus frame of their own: shown on the
// widget a key moved the focus to, never on the focus the window gives when it opens or that a
// click gives.

#include "WidgetTestSupport.h"

#include "widgets/FocusMark.h"
#include "widgets/ToolButton.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynComboBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

class FocusRing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zyntest::applyBuiltInSkin();
        m_owner = std::make_unique<QWidget>();
        QWidget& window = *m_owner;
        auto* layout = new QHBoxLayout(&window);
        m_button = new ToolButton(QStringLiteral("Refresh"), true, &window);
        m_check = new ZynCheckBox(QStringLiteral("All"), &window);
        m_combo = new ZynComboBox(&window);
        m_combo->addItem(QStringLiteral("Application"));
        for (QWidget* w : {static_cast<QWidget*>(m_button), static_cast<QWidget*>(m_check),
                           static_cast<QWidget*>(m_combo)}) {
            w->setFocusPolicy(Qt::StrongFocus);
            layout->addWidget(w);
        }
        window.resize(420, 60);
        window.show();
        QApplication::setActiveWindow(&window);
        zyntest::settle();
    }

    // Whether the widget's left edge, half-way down, shows the ring's colour.
    static bool ringed(QWidget* w)
    {
        zyntest::settle();
        const QImage look = zyntest::grabImage(w);
        return look.pixelColor(0, look.height() / 2) == zyn::FocusMark::kColour
               && look.pixelColor(look.width() - 1, look.height() / 2) == zyn::FocusMark::kColour;
    }

    std::unique_ptr<QWidget> m_owner;
    ToolButton* m_button = nullptr;
    ZynCheckBox* m_check = nullptr;
    ZynComboBox* m_combo = nullptr;
};

// Mend: the skinned buttons, check boxes and combo boxes showed nothing when Tab reached them.
TEST_F(FocusRing, TabShowsItOnEachStopAndAClickHidesIt)
{
    m_button->setFocus(Qt::TabFocusReason); // as the window gives the focus when it opens
    EXPECT_FALSE(ringed(m_button)) << "no key was pressed yet";

    for (QWidget* next :
         {static_cast<QWidget*>(m_check), static_cast<QWidget*>(m_combo), static_cast<QWidget*>(m_button)}) {
        SCOPED_TRACE(next->metaObject()->className());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), next);
        EXPECT_TRUE(ringed(next));
        for (QWidget* other : {static_cast<QWidget*>(m_button), static_cast<QWidget*>(m_check),
                               static_cast<QWidget*>(m_combo)}) {
            if (other != next) {
                EXPECT_FALSE(ringed(other)) << other->metaObject()->className();
            }
        }
    }

    QTest::mouseClick(m_check, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), m_check);
    EXPECT_FALSE(ringed(m_check)) << "a click gave the focus";
    EXPECT_FALSE(ringed(m_button));
    QTest::keyClick(m_check, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(ringed(m_button)) << "Shift+Tab after the click";
}

} // namespace
