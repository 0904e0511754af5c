#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Every modal question the program asks goes through this, so the GUI can be driven by
// scripted answers in tests and the headless runner can answer without a display.
class Prompter
{
public:
    enum class Icon { None, Information, Warning, Critical, Question };

    virtual ~Prompter() = default;
    // A message box with an OK button.
    virtual void message(const QString &text, const QString &caption, Icon icon = Icon::None) = 0;
    // A message box with Yes and No buttons; true for Yes.
    virtual bool askYesNo(const QString &text, const QString &caption, Icon icon = Icon::Question) = 0;
    // An input box; std::nullopt when cancelled.
    virtual std::optional<QString> inputText(
        const QString &prompt, const QString &caption, const QString &defaultText = {})
        = 0;
    // An input box whose typing is not shown (passwords); std::nullopt when cancelled.
    virtual std::optional<QString> inputSecret(const QString &prompt, const QString &caption)
    {
        return inputText(prompt, caption);
    }
    // An open-file dialog; empty when cancelled. filter uses Qt's "Text (*.txt);;All (*)" form.
    virtual QString openFileName(const QString &caption, const QString &filter, const QString &directory = {}) = 0;
};
