#pragma once

#include "common/prompter.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <optional>

// Answers modal questions from a script and records everything that was shown.
class ScriptedPrompter : public Prompter
{
public:
    struct Shown
    {
        enum Kind { Message, YesNo, Input, OpenFile } kind;
        QString text;
        QString caption;
        Icon icon;
    };

    void message(const QString &text, const QString &caption, Icon icon) override;
    bool askYesNo(const QString &text, const QString &caption, Icon icon) override;
    std::optional<QString> inputText(
        const QString &prompt, const QString &caption, const QString &defaultText) override;
    QString openFileName(const QString &caption, const QString &filter, const QString &directory) override;

    // Answers are taken in order; a question with no scripted answer gets No / cancel / "".
    std::deque<bool> yesNoAnswers;
    std::deque<std::optional<QString>> inputAnswers;
    std::deque<QString> fileAnswers;

    QList<Shown> shown;
    QStringList messageTexts() const;
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }
};

// A fresh data folder per test.
class TempDataFolder
{
public:
    TempDataFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

// Path of a file in the source tree (fixtures), from VORALIN_SOURCE_DIR set by CTest.
QString sourcePath(const QString &relative);
