/*
 * Builds a frameless form of question rows and turns it into (question id, answer) pairs. The
 * constructor lays out a title band and a button row; initQuestions later inserts the rows between
 * them, each with a combo box whose items carry the device's ids as user data, and an edit field.
 * OK goes through m_rows, finds both fields by object name and stores the pairs in one go once no
 * answer is empty. The object names are therefore part of the logic: the row lookups and the
 * connection of the click slots rest on them.
 */
#include "pages/SecurityQuestionDlg.h"

#include "pages/PageText.h"
#include "widgets/MsgBox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// English texts that are also the keys of their translations.
constexpr const char* kBuiltInQuestions[] = {
    "Your father's name",
    "Your mother's name",
    "Your seniors school name",
    "Your juniors school name",
    "Your birthplace",
    "Who influences you most",
    "Your favorite book",
    "Your favorite color",
    "Your favorite movie",
    "Your favorite flower",
    "Your favorite mobile phone brand",
    "Your favorite tourist attraction",
    "Your favorite celebrity",
    "Your favorite car brand",
    "Your favorite game",
};

constexpr int kRowMargin = 11;

// Returns the pointer with its own type, so a widget or layout can be created, named and kept in
// one expression.
template <class Widget>
Widget* named(Widget* widget, const QString& objectName)
{
    widget->setObjectName(objectName);
    return widget;
}

// Used in pairs to the left and right of a row's content, which centres it; the layout that takes
// the item owns it.
QSpacerItem* expanding(int width, int height)
{
    return new QSpacerItem(width, height, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QPushButton* formButton(const char* key, const char* objectName, QWidget* parent)
{
    auto* button = named(new QPushButton(zyn::pageText(key), parent), QLatin1String(objectName));
    button->setMinimumSize(80, 25);
    return button;
}

// One line of a question row: a caption and its field, side by side. The caption is appended to
// `captions`, so that all of them can be given one width.
QWidget* captioned(const QString& caption, QWidget* field, QWidget* parent, QList<QLabel*>& captions)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(kRowMargin, 0, kRowMargin, 0);
    captions.append(new QLabel(caption, line));
    layout->addWidget(captions.last());
    field->setParent(line);
    layout->addWidget(field, 1);
    return line;
}

// The fields of all rows start at one x: every caption gets the widest one's width.
void alignCaptions(const QList<QLabel*>& captions)
{
    // Captions of 90, 120 and 60 pixels all get a minimum of 120. The hints depend on the
    // translated texts, so this runs after the last row is built.
    int width = 0;
    for (const QLabel* caption : captions)
        width = std::max(width, caption->sizeHint().width());
    for (QLabel* caption : captions)
        caption->setMinimumWidth(width);
}

} // namespace

SecurityQuestionDlg::SecurityQuestionDlg(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SecurityQuestionDlg"));
    buildForm();
    resize(450, 360);
    setWindowTitle(zyn::pageText("IDCS_SECURITY_QUESTION"));
    // An explicit hide, so that showing the dialog does not bring this button up along with the
    // other children.
    m_btnCancel->hide();
    setModal(true);
    // Connects the two click slots to the children named "ok" and "btnCancel", so it has to come
    // after buildForm.
    QMetaObject::connectSlotsByName(this);
}

void SecurityQuestionDlg::buildForm()
{
    m_verticalLayout = named(new QVBoxLayout(this), QStringLiteral("verticalLayout"));
    m_verticalLayout->setSpacing(6);
    m_verticalLayout->setContentsMargins(0, 0, 0, 9);

    m_titleBar = named(new QWidget(this), QStringLiteral("titleBar"));
    m_titleBar->setFixedHeight(46);
    auto* band = named(new QHBoxLayout(m_titleBar), QStringLiteral("horizontalLayout_2"));
    band->setSpacing(6);
    band->setContentsMargins(11, 11, 11, 11);
    band->addItem(expanding(180, 20));
    m_title = named(new QLabel(zyn::pageText("IDCS_SECURITY_QUESTION"), m_titleBar), QStringLiteral("title"));
    band->addWidget(m_title);
    band->addItem(expanding(180, 20));
    m_verticalLayout->addWidget(m_titleBar);

    auto* buttons = named(new QWidget(this), QStringLiteral("widget"));
    buttons->setFixedHeight(40);
    auto* row = named(new QHBoxLayout(buttons), QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    row->setContentsMargins(11, 11, 11, 11);
    row->addItem(expanding(40, 20));
    m_ok = formButton("IDCS_OK", "ok", buttons);
    row->addWidget(m_ok);
    m_btnCancel = formButton("IDCS_CANCEL", "btnCancel", buttons);
    row->addWidget(m_btnCancel);
    row->addItem(expanding(40, 20));
    m_verticalLayout->addWidget(buttons);
    // Takes up the spare height, so the buttons stay right under the last row.
    m_verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

QStringList SecurityQuestionDlg::defaultQuestions()
{
    QStringList questions;
    for (const char* question : kBuiltInQuestions)
        questions << QString::fromLatin1(question);
    return questions;
}

QComboBox* SecurityQuestionDlg::questionList(const Pairs& questions, QWidget* parent) const
{
    auto* list = named(new QComboBox(parent), QStringLiteral("question_list"));
    for (const auto& [id, text] : questions) {
        bool matched = false;
        // The loop goes on after a match: a text that holds two built-in questions gives two items
        // with the same id, so the list can be longer than `questions`.
        for (const char* builtIn : kBuiltInQuestions) {
            if (text.contains(QLatin1String(builtIn), Qt::CaseSensitive)) {
                list->addItem(zyn::pageText(builtIn), id);
                matched = true;
            }
        }
        if (!matched)
            list->addItem(text, id);
    }
    return list;
}

void SecurityQuestionDlg::initQuestions(const Pairs& questions, int rowCount)
{
    // The title bar is item 0, so row 0 goes in at 1 and row 1 at 2, and the button row moves down
    // each time.
    const int first = m_verticalLayout->indexOf(m_titleBar) + 1;
    QList<QLabel*> captions;
    for (int i = 0; i < rowCount; ++i) {
        auto* row = named(new QWidget(this), QStringLiteral("question_%1").arg(i));
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        QComboBox* list = questionList(questions, row);
        // "Security questions 1": a blank keeps the word and the number apart.
        const QString caption =
            QStringLiteral("%1 %2").arg(zyn::pageText("IDCS_SECURITY_QUESTION")).arg(i + 1);
        // The field moves from the row into a line of its own; on_ok_clicked still finds it,
        // because findChild searches all levels below the row.
        layout->addWidget(captioned(caption, list, row, captions));
        auto* answer = named(new QLineEdit(row), QStringLiteral("answer"));
        layout->addWidget(captioned(zyn::pageText("IDCS_SECURITY_QUESTION_ANSWER"), answer, row, captions));
        // Out of range (fewer items than rows): no current item.
        list->setCurrentIndex(i);
        m_verticalLayout->insertWidget(first + i, row);
        m_rows.append(row);
    }
    alignCaptions(captions);
}

void SecurityQuestionDlg::setCancelVisible(bool visible)
{
    m_btnCancel->setVisible(visible);
}

void SecurityQuestionDlg::keyPressEvent(QKeyEvent* event)
{
    // QDialog's own handler would end the dialog with reject() on Escape, so the key stops here.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SecurityQuestionDlg::on_ok_clicked()
{
    // Collected locally and stored after the loop, so an empty answer in a later row leaves
    // m_answers as it was. The text is not trimmed: a single blank counts as an answer.
    Pairs answers;
    for (QWidget* row : std::as_const(m_rows)) {
        const QString answer = row->findChild<QLineEdit*>(QStringLiteral("answer"))->text();
        if (answer.isEmpty()) {
            MsgBox::error(zyn::pageText("IDCS_ANSWER_CANNOT_BE_EMPTY"),
                          zyn::pageText("IDCS_SECURITY_QUESTION"), MsgBox::Ok | MsgBox::Close, nullptr);
            return;
        }
        // No current item (invalid data) reads as id 0.
        const int id = row->findChild<QComboBox*>(QStringLiteral("question_list"))->currentData().toInt();
        answers.append({id, answer});
    }
    m_answers = answers;
    accept();
}

void SecurityQuestionDlg::on_btnCancel_clicked()
{
    // The result code is the same as for OK; what differs is that m_answers is not written.
    accept();
}
