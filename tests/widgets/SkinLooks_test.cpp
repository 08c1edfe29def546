// The built-in sheet as a user sees it: a box or a file dialog opened over a page of the bottom band
// keeps the dialogs' white body, and the chosen radio button looks unlike the others.

#include "WidgetTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "widgets/MsgBox.h"
#include "widgets/ZynRadioButton.h"

#include "../support/NamedRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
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

// The relative luminance of a colour (as contrast ratios of text are reckoned).
double luminance(const QColor& c)
{
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The colour most pixels of the area show (the body behind the text) and the contrast ratio of
// the pixel that stands out most from it (the text's strokes).
struct TextLook
{
    QColor body;
    double contrast = 0;
};

TextLook textLook(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    TextLook look;
    int most = 0;
    for (const auto& [rgb, count] : counts)
        if (count > most) {
            most = count;
            look.body = QColor::fromRgb(rgb);
        }
    const double body = luminance(look.body);
    for (const auto& entry : counts) {
        const double text = luminance(QColor::fromRgb(entry.first));
        look.contrast =
            std::max(look.contrast, (std::max(body, text) + 0.05) / (std::min(body, text) + 0.05));
    }
    return look;
}

// The toolkit's own question of a save dialog when the file exists, as the pages' save dialogs
// ask it: its text reads dark on a light body, as in our own boxes.
TEST(OverwriteQuestionLook, ItsTextIsDarkOnALightBody)
{
    zyntest::app();
    zyntest::applyBuiltInSkin();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile existing(folder.filePath(QStringLiteral("fleet.csv")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QFileDialog dialog(nullptr, QStringLiteral("Export"), folder.path(), QStringLiteral("CSV(*.csv)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.show();
    zyntest::settle();
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("fleet.csv"));

    QImage shot;
    QRect text;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        zyntest::settle();
        shot = zyntest::grabImage(box);
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            text = QRect(label->mapTo(box, QPoint()), label->size());
        box->button(QMessageBox::No)->click();
    });
    poll.start();
    QTimer::singleShot(20000, [] { // never hangs: whatever is still modal is closed
        while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
    });
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection); // asks; No keeps it open
    dialog.hide();
    ASSERT_FALSE(shot.isNull()) << "the question showed";
    ASSERT_FALSE(text.isEmpty()) << "its text label";
    const TextLook look = textLook(shot, text.intersected(shot.rect()));
    EXPECT_GT(luminance(look.body), 0.7) << "body " << look.body.name().toStdString();
    EXPECT_GE(look.contrast, 4.5) << "body " << look.body.name().toStdString();
}

} // namespace
