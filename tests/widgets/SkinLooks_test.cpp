// The built-in sheet as a user sees it: a box or a file dialog opened over a page of the bottom band
// keeps the dialogs' white body, and the chosen radio button looks unlike the others.

#include "WidgetTestSupport.h"

#include <QFileDialog>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include "widgets/MsgBox.h"
#include "widgets/ZynRadioButton.h"

#include "../support/NamedRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QRgb kWhite = qRgb(255, 255, 255);

// The main window's bottom band ("bottom") with a page in it, as the sheet addresses them.
struct BottomBand
{
    QWidget band;
    QWidget* page = nullptr;

    BottomBand()
    {
        band.setObjectName(QStringLiteral("bottom"));
        page = new QWidget(&band);
        band.resize(600, 300);
    }
};

struct DialogBodyRow
{
    const char* name;
    bool overBand; // the dialog's parent is a page of the bottom band
    std::function<std::unique_ptr<QDialog>(QWidget* parent)> make;
    QPoint body; // a point of the dialog's body, away from its widgets
};

void PrintTo(const DialogBodyRow& row, std::ostream* os)
{
    *os << row.name;
}

std::unique_ptr<QDialog> warningBox(QWidget* parent)
{
    auto box = std::make_unique<MsgBox>(QStringLiteral("Warning"), QString(),
                                        QStringLiteral("Synchronise the time now?"),
                                        MsgBox::Close | MsgBox::Yes | MsgBox::No, parent);
    box->fitToMessage();
    return box;
}

std::unique_ptr<QDialog> fileDialog(QWidget* parent)
{
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->resize(800, 500);
    return dialog;
}

const DialogBodyRow kDialogBodyRows[] = {
    // Between the icon's bottom and the buttons, left of the message.
    {"warning box over the band", true, warningBox, QPoint(30, 130)},
    {"warning box without parent", false, warningBox, QPoint(30, 130)},
    // The lowest pixel row, below every widget of the dialog.
    {"file dialog over the band", true, fileDialog, QPoint(400, 498)},
};

class DialogBody : public ::testing::TestWithParam<DialogBodyRow>
{
protected:
    void SetUp() override
    {
        zyntest::app();
        zyntest::applyBuiltInSkin();
    }
};

TEST_P(DialogBody, IsOpaqueWhite)
{
    const DialogBodyRow& row = GetParam();
    BottomBand bottom;
    bottom.band.show();
    const std::unique_ptr<QDialog> dialog = row.make(row.overBand ? bottom.page : nullptr);
    dialog->show();
    zyntest::settle();
    const QImage image = zyntest::grabImage(dialog.get());
    ASSERT_TRUE(image.rect().contains(row.body)) << image.width() << " x " << image.height();
    const QRgb pixel = image.pixel(row.body);
    EXPECT_EQ(pixel, kWhite) << "rgba " << qRed(pixel) << ", " << qGreen(pixel) << ", " << qBlue(pixel)
                             << ", " << qAlpha(pixel);
    dialog->hide();
}

INSTANTIATE_TEST_SUITE_P(Rows, DialogBody, ::testing::ValuesIn(kDialogBodyRows), zyn::test::RowName());

// The indicator of a radio button, grabbed from a form of two, the chosen one first or second.
QImage indicator(ZynRadioButton* button)
{
    const QImage image = zyntest::grabImage(button);
    // The indicator sits at the left, vertically centred; the text starts to its right.
    const int side = button->height();
    return image.copy(0, 0, std::min(side, 20), side);
}

TEST(RadioButtonLook, TheChosenOneDiffersAndCarriesTheThemeBlue)
{
    zyntest::app();
    zyntest::applyBuiltInSkin();
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* chosen = new ZynRadioButton(QStringLiteral("Synchronise with an NTP server"), &form);
    auto* other = new ZynRadioButton(QStringLiteral("Manual"), &form);
    layout->addWidget(chosen);
    layout->addWidget(other);
    chosen->setChecked(true);
    form.show();
    zyntest::settle();

    const QImage on = indicator(chosen);
    const QImage off = indicator(other);
    ASSERT_EQ(on.size(), off.size());
    EXPECT_NE(on, off);
    bool blue = false;
    for (int y = 0; y < on.height() && !blue; ++y)
        for (int x = 0; x < on.width() && !blue; ++x) {
            const QColor c = on.pixelColor(x, y);
            blue = c.blue() > 150 && c.red() < 60 && c.green() < 110;
        }
    EXPECT_TRUE(blue) << "the chosen circle is filled in the theme blue";
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x) {
            const QColor c = off.pixelColor(x, y);
            ASSERT_FALSE(c.blue() > 150 && c.red() < 60 && c.green() < 110) << "at " << x << ", " << y;
        }
}

} // namespace
