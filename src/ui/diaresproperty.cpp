/*
 * Builds a scrolling property editor and runs its edits. load() walks the properties of m_inobj:
 * system properties get a value silently, and every other property gets a label and a line edit on
 * an inner panel, one row every rowHeight twips. An event filter sits on every field, on the
 * single shared choice combo and on the password confirmation box. It routes Enter/Tab, focus
 * changes and arrow or page keys to handlers that copy text into the property values, lay the
 * combo over choice fields and keep the focused row in view. OK commits the focused field, checks
 * the id and the password confirmation, then writes through colProperties according to
 * m_operation. A write result above zero keeps the dialog open with a message.
 */
#include "ui/diaresproperty.h"

#include "ui/skin.h"

#include "common/clock.h"
#include "common/producttitle.h"
#include "common/prompter.h"
#include "meta/choicequery.h"
#include "meta/colproperties.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Design sizes, in twips.
constexpr int rowHeight = 400;
// Positions and sizes of the frame, the rows panel and its scroll bar, the template label and
// field the rows are measured against, and the two buttons.
constexpr int dialogWidth = 7650;
constexpr int frameLeft = 195, frameTop = 120, frameWidth = 7305;
constexpr int panelWidth = 7005, panelTop = 200;
constexpr int scrollLeft = 6705, scrollWidth = 255;
constexpr int labelTemplateWidth = 1125, labelTemplateHeight = 210;
constexpr int fieldTemplateHeight = 270;
constexpr int checkLabelWidth = 840;
constexpr int buttonWidth = 1020, buttonHeight = 375, okLeft = 3900, cancelLeft = 5220;
const char *const labelTemplateCaption = "prop:";

// Converts a twip rectangle to pixels, each value rounded on its own by px at 15 twips a pixel:
// twips(195, 120, 7305, 400) gives x 13, y 8, width 487, height 27.
QRect twips(double left, double top, double width, double height)
{
    return QRect(
        diaResproperty::px(left), diaResproperty::px(top), diaResproperty::px(width), diaResproperty::px(height));
}

// Byte length as the layout measures it: two bytes a character.
int byteLength(const QString &text)
{
    // For example, the template caption "prop:" has 5 characters and so measures 10.
    return 2 * int(text.size());
}

bool isNumeric(const QVariant &value)
{
    // True only when the trimmed display text parses as a double: "12" passes, while "" and "1a"
    // fail.
    bool ok = false;
    clsProperty::displayText(value).trimmed().toDouble(&ok);
    return ok;
}

} // namespace

diaResproperty::diaResproperty(Database &db, Prompter &prompter, const Clock *clock, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_db(db)
    , m_prompter(prompter)
    , m_clock(clock)
    , m_inobj(std::make_unique<colProperties>(db, &prompter, clock))
{
    // Only the fixed controls are made here; rows wait for load(), so the owner can still set
    // clsid, the object and the operation after construction.
    setWindowTitle(QStringLiteral("Edit"));
    setFont(QFont(QStringLiteral("SimSun"), 9));
    createControls();
}

diaResproperty::~diaResproperty() = default;

void diaResproperty::createControls()
{
    // The combo, the confirmation box and its label are single shared widgets, moved over
    // whichever row needs them. Auto-default is off on both buttons, so neither becomes the
    // default just by taking focus; only operation 3 makes OK the default.
    m_frame = new QFrame(this);
    m_frame->setFrameShape(QFrame::Box);
    m_frame->setFrameShadow(QFrame::Sunken);
    m_picPanel = new QWidget(m_frame);
    m_vScroll = new QScrollBar(Qt::Vertical, m_picPanel);
    m_picbox = new QWidget(m_picPanel);
    m_cobX = new QComboBox(m_picbox);
    m_cobX->setEditable(false);
    m_txtPassword = new QLineEdit(m_picbox);
    m_txtPassword->setEchoMode(QLineEdit::Password);
    m_lbcheck = new QLabel(QStringLiteral("password:"), m_picbox);
    m_picButton = new QWidget(this);
    m_cmdOK = new QPushButton(QStringLiteral("OK(&O)"), m_picButton);
    m_cmdCancel = new QPushButton(QStringLiteral("Cancel(&C)"), m_picButton);
    m_cmdOK->setAutoDefault(false);
    m_cmdCancel->setAutoDefault(false);
    for (QWidget *w : {static_cast<QWidget *>(m_cobX), static_cast<QWidget *>(m_txtPassword)})
        w->installEventFilter(this);
    connect(m_cmdOK, &QPushButton::clicked, this, &diaResproperty::okClicked);
    connect(m_cmdCancel, &QPushButton::clicked, this, &diaResproperty::cancelClicked);
    connect(m_vScroll, &QScrollBar::valueChanged, this, &diaResproperty::scrolled);
}

QLabel *diaResproperty::label(int row) const
{
    // Rows count from 1, and out-of-range numbers give null. Callers such as focusRow and
    // commitCombo rely on the null to do nothing.
    return row >= 1 && row <= rowCount() ? m_rows[row - 1].label : nullptr;
}

QLineEdit *diaResproperty::field(int row) const
{
    return row >= 1 && row <= rowCount() ? m_rows[row - 1].field : nullptr;
}

clsProperty *diaResproperty::rowProperty(int row) const
{
    // Goes through Row::property because row numbers and property positions differ once system
    // properties are skipped: with items [creator, name, phone], row 1 maps to position 2.
    return row >= 1 && row <= rowCount() ? m_inobj->Item(m_rows[row - 1].property) : nullptr;
}

int diaResproperty::scrollValue() const
{
    // The scroll bar holds a positive offset. Negating it makes the value 0 at the top and -800
    // after scrolling two rows.
    return -m_vScroll->value();
}

void diaResproperty::showEvent(QShowEvent *event)
{
    // Loads before the base show, so the fixed size and geometry are set before the window
    // appears. load's guard makes later shows do nothing here.
    load();
    QDialog::showEvent(event);
}

void diaResproperty::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // Starts from 10 visible rows; sizeWindow lowers this to the row count when fewer rows exist.
    m_visibleRows = 10;
    arrangeButtons();
    measure();
    // frameLeft - 45 is 150 twips, which is 10 px across; panelTop 200 is 13 px down.
    m_picPanel->move(px(frameLeft - 45), px(panelTop)); // centred in the frame
    // Starts at zero height; each addRow adds one rowHeight to m_picboxHeight and resizes the
    // panel.
    m_picbox->setGeometry(twips(0, 0, panelWidth - scrollWidth, 0));
    m_picboxHeight = 0;
    m_passwordRow = -1;
    m_rows.clear();
    const QList<clsProperty *> properties = m_inobj->items();
    // p is the 1-based position in items. It is stored per row so rows still map back when system
    // properties leave gaps.
    for (int p = 1; p <= properties.size(); ++p) {
        clsProperty *property = properties[p - 1];
        if (property->isSystem())
            fillSystemProperty(property);
        else
            addRow(p, property);
    }
    sizeWindow();
    // Snapshots of the trimmed field texts and the password at load. In edit mode okClicked writes
    // only when rowTexts() differs from the text snapshot, and confirmCheck updates password
    // properties only when the confirmation differs from the password snapshot.
    m_loadedTexts = rowTexts();
    m_loadedPassword = m_passwordRow > 0 ? field(m_passwordRow)->text() : QString();
    SelectNewSkin();
}

void diaResproperty::SelectNewSkin()
{
    // The rows are measured in the dialog's own font; the skin gets the editor's font for its caption.
    m_skin = Skin::attach(this, Skin::describe(Skin::simSunFont(), Skin::Palette::Standard));
}

void diaResproperty::arrangeButtons()
{
    // By default OK sits at 3900 twips and Cancel at 5220. Operations 1 and 2 move OK to 5220 and
    // Cancel to 5220 + 1020 + 120 = 6360. Operation 3 hides Cancel and makes OK the default.
    m_cmdOK->setGeometry(twips(okLeft, 0, buttonWidth, buttonHeight));
    m_cmdCancel->setGeometry(twips(cancelLeft, 0, buttonWidth, buttonHeight));
    if (m_operation == 1 || m_operation == 2) {
        // OK takes Cancel's place; Cancel moves one button further right.
        m_cmdOK->setGeometry(twips(cancelLeft, 0, buttonWidth, buttonHeight));
        m_cmdCancel->setGeometry(twips(cancelLeft + buttonWidth + 120, 0, buttonWidth, buttonHeight));
    } else if (m_operation == 3) {
        m_cmdCancel->hide();
        m_cmdOK->setDefault(true);
    }
}

void diaResproperty::measure()
{
    // Twips per byte from the template label: (1125 - 50) / 10 = 107.5. The offsets, counted up
    // from a row's bottom, centre the label and the field in the 400-twip row: 400 - 95 = 305 and
    // 400 - 65 = 335.
    m_unit = double(labelTemplateWidth - 50) / byteLength(QLatin1String(labelTemplateCaption));
    m_labelOffset = rowHeight - (rowHeight - labelTemplateHeight) / 2;
    m_textOffset = rowHeight - (rowHeight - fieldTemplateHeight) / 2;
    // Hides the shared controls and clears the confirmation, so a load starts with none of them
    // attached; attachPassword shows them again.
    m_cobX->hide();
    m_txtPassword->clear();
    m_txtPassword->hide();
    m_lbcheck->hide();
    int widest = 0;
    // The label column takes the widest alias plus its colon over all properties, system ones
    // included. For example, "Name：" is 5 characters, giving 10 × 107.5 = 1075 twips.
    for (clsProperty *property : m_inobj->items())
        widest = qMax(widest, byteLength(property->alias.trimmed() + QStringLiteral("：")));
    m_labelWidth = m_unit * widest;
}

void diaResproperty::fillSystemProperty(clsProperty *property)
{
    // System properties get no row. Their value is chosen by trimmed, lower-cased name, and any
    // other system name keeps its value. The creation time comes from the injected clock when one
    // was given.
    const QString name = property->name.trimmed().toLower();
    if (name == QLatin1String("creator"))
        property->value = QStringLiteral("Quendar");
    else if (name == QLatin1String("createtime"))
        property->value = m_clock ? m_clock->currentDateTime() : QDateTime::currentDateTime();
    else if (name == QLatin1String("securitylevel"))
        property->value = QVariant::fromValue<qint16>(0);
}

void diaResproperty::addRow(int position, clsProperty *property)
{
    Row row;
    row.property = position;
    // m_picboxHeight is the bottom of the new row. For the first row (bottom 400), the label top
    // is 400 - 305 = 95 and the field top is 400 - 335 = 65.
    m_picboxHeight += rowHeight;
    m_picbox->resize(m_picbox->width(), px(m_picboxHeight));
    row.label = new QLabel(property->alias.trimmed() + QStringLiteral("："), m_picbox);
    row.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.label->setGeometry(twips(200, m_picboxHeight - m_labelOffset, m_labelWidth, labelTemplateHeight));
    row.field = new QLineEdit(m_picbox);
    row.fieldTop = m_picboxHeight - m_textOffset;
    // Field width scales with Length: Length 20 gives round(107.5 × 20) = 2150 twips, placed 400
    // twips right of the label column.
    row.fieldWidth = qRound(m_unit * property->Length);
    row.field->setGeometry(twips(m_labelWidth + 400, row.fieldTop, row.fieldWidth, fieldTemplateHeight));
    const int length = property->Length;
    // Single (numeric) properties use Length as is; others are capped at 255 characters. A Length
    // of zero or less leaves the field unlimited.
    const int maxLength = property->isSingle() ? length : qMin(length, 255);
    if (maxLength > 0)
        row.field->setMaxLength(maxLength);
    QPalette palette = row.field->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Light));
    row.field->setPalette(palette);
    row.field->installEventFilter(this);

    // Operation 0 fills defaults and operation 1 shows the stored value. Other operations leave
    // the field empty unless lockField fills it.
    if (m_operation == 0)
        fillNewRow(row, property);
    if (m_operation == 1)
        row.field->setText(clsProperty::displayText(property->value));
    // The row is appended before attachPassword and lockField, because both look it up by number.
    // lockField gets the reference in m_rows, so its locked flag is kept in the list rather than
    // in the local copy.
    m_rows.append(row);
    const int r = rowCount();
    if (property->isPassword())
        attachPassword(r);
    // In edit mode the primary key is locked along with readonly properties, so the key an object
    // was loaded by cannot be changed.
    if (property->isReadonly() || (m_operation == 1 && property->isPKey()))
        lockField(m_rows[r - 1], property);
    row.label->show();
    row.field->show();
}

void diaResproperty::fillNewRow(Row &row, clsProperty *property)
{
    // A choice field starts on its first choice, both shown and stored; with no choices it starts
    // empty. A default text of "code" becomes empty. Readonly fields show the default but keep
    // their value. Password fields stay empty.
    if (property->isCombox()) {
        const QStringList choices = choicesOf(property);
        const QString first = choices.isEmpty() ? QString() : choices.first();
        row.field->setText(first);
        property->value = first;
    } else if (!property->isPassword()) {
        const QString text = property->defaultText() == QLatin1String("code") ? QString() : property->defaultText();
        row.field->setText(text);
        if (!property->isReadonly())
            property->value = text;
    }
}

void diaResproperty::attachPassword(int r)
{
    QLineEdit *password = field(r);
    password->setEchoMode(QLineEdit::Password);
    const QRect g = password->geometry();
    // The confirmation label sits 200 twips right of the password field, and the confirmation box
    // 200 twips right of that label, with the field's size and max length. A later password row
    // replaces m_passwordRow, so only the last one is tracked.
    m_lbcheck->setGeometry(g.right() + 1 + px(200), g.top(), px(checkLabelWidth), g.height());
    m_txtPassword->setGeometry(m_lbcheck->geometry().right() + 1 + px(200), g.top(), g.width(), g.height());
    m_txtPassword->setMaxLength(password->maxLength());
    m_txtPassword->setText(password->text());
    m_txtPassword->setProperty("passwordRow", r);
    m_passwordRow = r;
    if (m_operation == 3) {
        password->setReadOnly(true);
        return; // no confirmation when only viewing
    }
    m_lbcheck->show();
    m_txtPassword->show();
}

void diaResproperty::lockField(Row &row, clsProperty *property)
{
    // Locked rows are flat, read-only and drawn on the ToolTipBase colour. okClicked reads the
    // locked flag to skip the first row when setting focus.
    row.locked = true;
    row.field->setText(clsProperty::displayText(property->value));
    row.field->setFrame(false);
    row.field->setReadOnly(true);
    QPalette palette = row.field->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    row.field->setPalette(palette);
}

void diaResproperty::sizeWindow()
{
    const int count = rowCount();
    int frameHeight = 0;
    // With more rows than visible rows, the scroll bar is 10 rows tall, steps one row, pages two
    // rows, and ranges over the hidden rows: 13 rows give 0..1200. The panel is held at 4050 twips
    // and the frame at 4400.
    if (count > m_visibleRows) {
        m_vScroll->setGeometry(twips(scrollLeft, 0, scrollWidth, m_visibleRows * rowHeight));
        m_vScroll->setSingleStep(rowHeight);
        m_vScroll->setPageStep(2 * rowHeight);
        m_vScroll->setRange(0, (count - 10) * rowHeight); // the value is minus the rows' top
        m_vScroll->show();
        m_picPanel->resize(px(panelWidth), px(4050));
        frameHeight = 4400;
    } else {
        // Otherwise the frame fits the rows plus one: 4 rows give 2000 twips, buttons at 120 +
        // 2000 + 200 = 2320, and a dialog 2320 + 375 + 800 = 3495 twips (233 px) tall.
        m_visibleRows = count;
        m_vScroll->hide();
        m_picPanel->resize(px(panelWidth), px(m_picboxHeight + 50));
        frameHeight = count * rowHeight + rowHeight;
    }
    m_frame->setGeometry(twips(frameLeft, frameTop, frameWidth, frameHeight));
    const int buttonsTop = frameTop + frameHeight + 200;
    m_picButton->setGeometry(twips(0, buttonsTop, dialogWidth, buttonHeight));
    setFixedSize(px(dialogWidth), px(buttonsTop + buttonHeight + 800));
}

QStringList diaResproperty::choicesOf(const clsProperty *property) const
{
    QStringList choices;
    // A non-choice property gives no choices. For properties whose choices come from an object,
    // the query on the default text replaces the list only when it returns one.
    if (!property->isCombox(choices))
        return {};
    choices.removeFirst(); // position 0 is not a choice
    if (property->isFromObject()) {
        if (const auto found = ChoiceQuery::run(m_db, property->defaultText()))
            choices = *found;
    }
    return choices;
}

QString diaResproperty::rowTexts() const
{
    // Trimmed texts are joined with no separator, only to compare against the snapshot taken at
    // load.
    QString texts;
    for (const Row &row : m_rows)
        texts += row.field->text().trimmed();
    return texts.trimmed();
}

int diaResproperty::rowOf(QObject *object) const
{
    // Linear search that returns 0 for anything not a row field, such as the combo, the
    // confirmation box or null.
    for (int r = 1; r <= rowCount(); ++r)
        if (m_rows[r - 1].field == object)
            return r;
    return 0;
}

bool diaResproperty::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::FocusIn && type != QEvent::FocusOut)
        return QDialog::eventFilter(watched, event);
    if (type != QEvent::KeyPress) {
        // Focus that only follows the window (a message box, the list's popup) changes nothing.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // m_busy is set while fieldFocusIn or confirmCheck moves the focus itself. Without this
        // check, the focus-out it causes would re-run these handlers, for example committing the
        // combo it is just opening.
        if (m_busy || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return QDialog::eventFilter(watched, event);
    }
    auto *key = type == QEvent::KeyPress ? static_cast<QKeyEvent *>(event) : nullptr;
    const bool enterOrTab
        = key && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab);
    // Enter or Tab in the combo commits and moves to the next row, and leaving it commits. In the
    // confirmation box, Enter or Tab moves past the password row, and leaving it checks the match.
    if (watched == m_cobX) {
        if (enterOrTab) {
            comboKeyEnter();
            return true;
        }
        if (type == QEvent::FocusOut)
            commitCombo();
        return QDialog::eventFilter(watched, event);
    }
    if (watched == m_txtPassword) {
        if (enterOrTab) {
            confirmKeyEnter();
            return true;
        }
        if (type == QEvent::FocusOut)
            confirmCheck();
        return QDialog::eventFilter(watched, event);
    }
    const int r = rowOf(watched);
    if (r == 0)
        return QDialog::eventFilter(watched, event);
    // fieldKey returning true consumes the key, so Enter and Tab never reach the line edit or the
    // dialog's own handling.
    if (key)
        return fieldKey(r, key) || QDialog::eventFilter(watched, event);
    if (type == QEvent::FocusIn)
        fieldFocusIn(r);
    else
        fieldFocusOut(r);
    return QDialog::eventFilter(watched, event);
}

void diaResproperty::fieldFocusIn(int r)
{
    clsProperty *property = rowProperty(r);
    if (!property)
        return;
    // A non-null value is first normalised to its trimmed text, so later comparisons see the same
    // text the field shows.
    if (!clsProperty::isNullValue(property->value))
        property->value = clsProperty::displayText(property->value).trimmed();
    if (property->isPassword())
        return;
    QLineEdit *edit = field(r);
    if (!property->isCombox()) {
        edit->setText(clsProperty::displayText(property->value));
        return;
    }
    // For a choice field, the shared combo is refilled and laid over the field. The combo gets the
    // focus (with m_busy guarding the field's focus-out) and the field is hidden until
    // commitCombo. m_comboRow tells commitCombo where to write back.
    m_cobX->clear();
    for (const QString &choice : choicesOf(property))
        m_cobX->addItem(choice.trimmed());
    m_comboRow = r;
    const QRect g = edit->geometry();
    // The width is the field plus 33 px, but at least 40 px. When the current text is not a
    // choice, findText returns -1 and the combo shows no item.
    m_cobX->setGeometry(g.left(), g.top(), qMax(g.width() + px(500), px(600)), g.height());
    m_cobX->setCurrentIndex(m_cobX->findText(edit->text(), Qt::MatchExactly));
    m_cobX->show();
    m_cobX->raise();
    m_busy = true;
    m_cobX->setFocus(Qt::OtherFocusReason);
    m_busy = false;
    edit->hide();
}

bool diaResproperty::fieldFocusOut(int r)
{
    clsProperty *property = rowProperty(r);
    QLineEdit *edit = field(r);
    // A hidden field is under the open combo, which commits for itself, so there is nothing to
    // read here.
    if (!property || edit->isHidden())
        return true;
    const QString text = edit->text();
    if (property->isSingle()) {
        bool ok = true;
        // An empty numeric field stores 0. A failed parse warns, takes the focus back and returns
        // false, which stops okClicked.
        const float number = text.trimmed().isEmpty() ? 0.0f : text.trimmed().toFloat(&ok);
        if (!ok) {
            m_prompter.message(QStringLiteral("error：\nType mismatch"), messageTitle, Prompter::Icon::Warning);
            edit->setFocus(Qt::OtherFocusReason);
            return false;
        }
        property->value = number;
    } else if (property->isPassword()) {
        property->value = text;
        if (m_txtPassword->isVisible() && !m_txtPassword->hasFocus())
            m_txtPassword->setFocus(Qt::OtherFocusReason);
    } else {
        property->value = text.trimmed();
    }
    return true;
}

bool diaResproperty::fieldKey(int r, QKeyEvent *key)
{
    const int count = rowCount();
    // Moving past the last row wraps to row 1; wrapping also scrolls back to the top.
    const int next = r >= count ? 1 : r + 1;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        sevenRowRule(next);
        if (next == 1)
            scrollTo(0);
        // From the password row, Enter or Tab goes to the confirmation box instead of the next
        // row.
        if (m_passwordRow > 0 && next == m_passwordRow + 1 && m_txtPassword->isVisible())
            m_txtPassword->setFocus(Qt::TabFocusReason);
        else
            focusRow(next);
        return true;
    default:
        break;
    }
    const clsProperty *property = rowProperty(r);
    // Numeric fields reject only ASCII letters; other characters such as '-' or '.' pass, and the
    // value is checked on focus-out.
    if (property && property->isSingle() && key->text().size() == 1) {
        const QChar c = key->text().at(0);
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')))
            return true;
    }
    // Page and arrow keys scroll only when the scroll bar is shown. scrollTo refuses targets
    // beyond either end, so a page step near the end is dropped rather than shortened: at -800
    // with a maximum of 1200, PageDown asks for -4800 and nothing moves.
    if (m_vScroll->isHidden())
        return false;
    switch (key->key()) {
    case Qt::Key_PageDown:
        scrollTo(scrollValue() - m_visibleRows * rowHeight);
        return true;
    case Qt::Key_PageUp:
        scrollTo(scrollValue() + m_visibleRows * rowHeight);
        return true;
    case Qt::Key_Down:
        scrollTo(scrollValue() - rowHeight);
        focusRow(next);
        return true;
    case Qt::Key_Up:
        focusRow(r <= 1 ? count : r - 1);
        scrollTo(scrollValue() + rowHeight);
        return true;
    default:
        return false;
    }
}

void diaResproperty::focusRow(int r)
{
    if (QLineEdit *edit = field(r))
        edit->setFocus(Qt::TabFocusReason);
}

// Keeps the row that gets the focus inside the visible part.
void diaResproperty::sevenRowRule(int r)
{
    // Takes the row's field top minus the distance scrolled, in rows, and scrolls one row when the
    // result is above 7. At the top, row 8 gives (3200 - 335) / 400 = 7.16 and scrolls, while row
    // 7 gives 6.16 and does not.
    if (m_vScroll->isHidden() || r < 1 || r > rowCount())
        return;
    if (double(m_rows[r - 1].fieldTop - qAbs(scrollValue())) / rowHeight > 7)
        scrollTo(scrollValue() - rowHeight);
}

bool diaResproperty::scrollTo(int value)
{
    // The value uses scrollValue's sign, so it must lie in [-maximum, 0]. Returns false and keeps
    // the position otherwise.
    if (value > 0 || -value > m_vScroll->maximum())
        return false; // beyond either end: the position stays
    m_vScroll->setValue(-value);
    return true;
}

void diaResproperty::scrolled(int value)
{
    // Snaps the value down to a whole row (650 becomes 400). setValue then re-enters with the
    // snapped value, so the panel moves once, by whole rows only.
    const int cut = value / rowHeight * rowHeight;
    if (cut != value) {
        m_vScroll->setValue(cut);
        return;
    }
    m_picbox->move(0, -px(cut));
    // After the move, the focus is given again to the widget that held it, unless that is the
    // scroll bar itself.
    if (QWidget *focused = focusWidget(); focused && focused != m_vScroll)
        focused->setFocus(Qt::OtherFocusReason);
}

void diaResproperty::comboKeyEnter()
{
    // Wraps like fieldKey. The row is committed before the focus moves to the next one.
    const int next = m_comboRow >= rowCount() ? 1 : m_comboRow + 1;
    sevenRowRule(next);
    commitCombo();
    focusRow(next);
}

void diaResproperty::commitCombo()
{
    // Returns at once when the combo is hidden, so an Enter followed by the focus-out it causes
    // commits only once.
    if (m_cobX->isHidden())
        return;
    m_cobX->hide();
    QLineEdit *edit = field(m_comboRow);
    clsProperty *property = rowProperty(m_comboRow);
    if (!edit || !property)
        return;
    edit->setText(m_cobX->currentText());
    edit->show();
    property->value = m_cobX->currentText();
}

void diaResproperty::confirmKeyEnter()
{
    sevenRowRule(m_passwordRow);
    // When the password row is the last row, this row number is out of range and the focus stays
    // where it is.
    focusRow(m_passwordRow + 1);
}

bool diaResproperty::confirmCheck()
{
    QLineEdit *password = field(m_passwordRow);
    if (!password)
        return true;
    const QString confirmation = m_txtPassword->text().trimmed();
    // Trimmed texts must match. On a mismatch the focus goes back to the password field under
    // m_busy, so its focus-in does not reset anything, and the message is shown.
    if (password->text().trimmed() != confirmation) {
        m_busy = true;
        password->setFocus(Qt::OtherFocusReason);
        m_busy = false;
        m_prompter.message(
            QStringLiteral("confirm password error, please reinput!"), messageTitle, Prompter::Icon::Critical);
        return false;
    }
    // Only a changed password is written, to every password property, each marked Changed.
    if (confirmation != m_loadedPassword) {
        for (clsProperty *property : m_inobj->items()) {
            if (property->isPassword()) {
                property->value = confirmation;
                property->Changed = true;
            }
        }
    }
    return true;
}

// A click on OK moves the focus first, but a keyboard shortcut does not: take over the
// text of the field being edited either way.
bool diaResproperty::commitFocusedField()
{
    QWidget *focused = focusWidget();
    // The combo's text is committed first. After that, rowOf gives 0 for the combo and the commit
    // counts as a success.
    if (focused == m_cobX)
        commitCombo();
    const int r = rowOf(focused);
    return r == 0 || fieldFocusOut(r);
}

void diaResproperty::okClicked()
{
    // The steps run in order: commit the focused field (a bad number stops here), require a
    // numeric id for the psn class, check the confirmation, then write.
    if (!commitFocusedField())
        return;
    if (m_inobj->clsid == QLatin1String("psn")) {
        const clsProperty *id = m_inobj->Item(QStringLiteral("id"));
        if (!id || !isNumeric(id->value)) {
            m_prompter.message(QStringLiteral("Please input number!"), messageTitle, Prompter::Icon::None);
            return;
        }
    }
    if (m_txtPassword->isVisible() && !confirmCheck())
        return;
    int result = 0;
    // Operations 0 and 2 create and write. Operation 1 writes only when the texts changed. Other
    // operations write nothing and close with result 0.
    if (m_operation == 0 || m_operation == 2) {
        m_inobj->newobj();
        result = m_inobj->updateobj();
    } else if (m_operation == 1) {
        m_inobj->editobj();
        if (rowTexts() != m_loadedTexts)
            result = m_inobj->updateobj();
    }
    // A result of zero or less emits proOkClick before accept(), so the owner reacts while the
    // dialog is still open.
    if (result <= 0) {
        emit proOkClick();
        accept();
        return;
    }
    const QString text
        = result == 1 ? QStringLiteral("This ID already exist!") : QStringLiteral("Some Data must be input!");
    m_prompter.message(text, messageTitle, Prompter::Icon::Critical);
    // After a failed write the focus returns to row 1, or to row 2 when row 1 is locked or
    // disabled.
    const bool firstLocked = !m_rows.isEmpty() && (m_rows.first().locked || !m_rows.first().field->isEnabled());
    focusRow(firstLocked ? 2 : 1);
}

void diaResproperty::cancelClicked()
{
    reject();
    emit proCancelClick();
}
