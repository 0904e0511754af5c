#pragma once

#include "common/prompter.h"

#include <QPointer>
#include <QWidget>

// The real dialogs: message boxes, the input box and the open-file dialog, all modal over
// the given parent window (or application modal without one).
class QtPrompter : public Prompter
{
public:
    explicit QtPrompter(QWidget *parent = nullptr)
        : m_parent(parent)
    {}
    void setParent(QWidget *parent) { m_parent = parent; }

    void message(const QString &text, const QString &caption, Icon icon = Icon::None) override;
    bool askYesNo(const QString &text, const QString &caption, Icon icon = Icon::Question) override;
    std::optional<QString> inputSecret(const QString &prompt, const QString &caption) override;
    std::optional<QString> inputText(
        const QString &prompt, const QString &caption, const QString &defaultText = {}) override;
    QString openFileName(const QString &caption, const QString &filter, const QString &directory = {}) override;

private:
    QPointer<QWidget> m_parent;
};
