/*
 * Implements Prompter with modal Qt dialogs over the stored parent. message and askYesNo show a
 * QMessageBox with the mapped icon, inputText and inputSecret use QInputDialog (the second in
 * password echo mode), and openFileName uses QFileDialog. Each method blocks until the operator
 * answers.
 */
#include "ui/qtprompter.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

QMessageBox::Icon boxIcon(Prompter::Icon icon)
{
    switch (icon) {
    case Prompter::Icon::Information:
        return QMessageBox::Information;
    case Prompter::Icon::Warning:
        return QMessageBox::Warning;
    case Prompter::Icon::Critical:
        return QMessageBox::Critical;
    case Prompter::Icon::Question:
        return QMessageBox::Question;
    case Prompter::Icon::None:
        break;
    }
    // Icon::None, and any value outside the enum, gives a box with no icon.
    return QMessageBox::NoIcon;
}

} // namespace

void QtPrompter::message(const QString &text, const QString &caption, Icon icon)
{
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, m_parent);
    box.exec();
}

bool QtPrompter::askYesNo(const QString &text, const QString &caption, Icon icon)
{
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, m_parent);
    // Yes is the default button, so pressing Enter confirms.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtPrompter::inputText(const QString &prompt, const QString &caption, const QString &defaultText)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(m_parent, caption, prompt, QLineEdit::Normal, defaultText, &ok);
    // Cancel gives nullopt, while an accepted empty answer gives an empty string, so callers can
    // tell the two apart.
    if (!ok)
        return std::nullopt;
    return answer;
}

std::optional<QString> QtPrompter::inputSecret(const QString &prompt, const QString &caption)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(m_parent, caption, prompt, QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

QString QtPrompter::openFileName(const QString &caption, const QString &filter, const QString &directory)
{
    // Only existing files can be chosen; a cancelled dialog gives an empty name.
    return QFileDialog::getOpenFileName(m_parent, caption, directory, filter);
}
