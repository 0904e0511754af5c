/*
 * Plays the test side of a Prompter: each call records what was shown in shown, then pops the
 * front of its own answer queue, falling back to No, cancel or an empty name once that queue runs
 * dry. sourcePath resolves fixture paths against the source root.
 */
#include "support/testsupport.h"

#include <QDir>

void ScriptedPrompter::message(const QString &text, const QString &caption, Icon icon)
{
    shown.append({Shown::Message, text, caption, icon});
}

bool ScriptedPrompter::askYesNo(const QString &text, const QString &caption, Icon icon)
{
    shown.append({Shown::YesNo, text, caption, icon});
    // The question is recorded before the queue is checked, so unanswered questions still show in
    // shown.
    if (yesNoAnswers.empty())
        return false;
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedPrompter::inputText(const QString &prompt, const QString &caption, const QString &)
{
    shown.append({Shown::Input, prompt, caption, Icon::None});
    if (inputAnswers.empty())
        return std::nullopt;
    auto answer = inputAnswers.front();
    inputAnswers.pop_front();
    return answer;
}

QString ScriptedPrompter::openFileName(const QString &caption, const QString &, const QString &)
{
    // A file dialog has no text, so its caption also serves as the text messageTexts() and
    // lastText() report.
    shown.append({Shown::OpenFile, caption, caption, Icon::None});
    if (fileAnswers.empty())
        return {};
    const QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

QStringList ScriptedPrompter::messageTexts() const
{
    QStringList texts;
    for (const auto &s : shown)
        texts << s.text;
    return texts;
}

TempDataFolder::TempDataFolder() = default;

QString sourcePath(const QString &relative)
{
    QString root = qEnvironmentVariable("VORALIN_SOURCE_DIR");
    // Without the variable, paths resolve against the current working folder.
    if (root.isEmpty())
        root = QStringLiteral(".");
    return QDir(root).filePath(relative);
}
