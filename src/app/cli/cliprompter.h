#pragma once

#include "common/prompter.h"

#include <QTextStream>

// Headless answers: messages go to standard error, questions are answered No / cancelled,
// since nobody is there to answer them.
class CliPrompter : public Prompter
{
public:
    explicit CliPrompter(QTextStream &err)
        : m_err(err)
    {}
    void message(const QString &text, const QString &, Icon) override
    {
        m_err << text << "\n";
        m_err.flush();
        m_messages << text;
    }
    bool askYesNo(const QString &text, const QString &caption, Icon icon) override
    {
        message(text, caption, icon);
        return false;
    }
    std::optional<QString> inputText(const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    const QStringList &messages() const { return m_messages; }

private:
    QTextStream &m_err;
    QStringList m_messages;
};
