#pragma once

#include "common/prompter.h"
#include "numbers/numberimport.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class diaMain;
class NumberListModel;
class QWidget;

// Shows how far a long import has come. update() returns false once the operator cancelled.
class ImportProgressView
{
public:
    virtual ~ImportProgressView() = default;
    virtual bool update(qint64 done, qint64 total) = 0;
};

// Creates the progress view for one import; tests hand in one that never blocks.
using ImportProgressFactory = std::function<std::unique_ptr<ImportProgressView>(QWidget *parent)>;

// What the editor is given instead of reaching for the engine or globals.
struct NumberListEditorServices
{
    QString title;                                 // caption of every message box
    QString dataFolder;                            // where export files are written
    std::function<bool()> taskRunning;             // the monitor timer runs; a paused task does not count
    std::function<void()> enableDiagnostics;       // the hidden code's effect
    std::function<QDateTime()> now;                // local time of an export; the wall clock when empty
    std::function<void(const QString &)> openFile; // the written export; the desktop's program when empty
    ImportProgressFactory progressFactory;         // a cancellable QProgressDialog when empty
    // Whether a number is on the Do-Not-Call list, for Tidy list; nullopt (with error set)
    // when the list cannot be read. Empty: no number is taken as listed.
    std::function<std::optional<bool>(const QString &number, QString *error)> isOnDoNotCall;
};

// The operator's hand editing of the main window's number list: add, edit, delete, import and
// export, from the "Step 2" and "Step 3" buttons and the list's pop-up menu. The list lives in
// the model only; it reaches the database when the main window closes.
class NumberListEditor : public QObject
{
    Q_OBJECT
public:
    // The product's name and the code that switches diagnostic mode on, typed into the add prompt.
    static constexpr auto welcomeWord = "voralin";
    static constexpr auto diagnosticCode = "quomb";

    NumberListEditor(diaMain &window, NumberListModel &model, Prompter &prompter, NumberListEditorServices services,
        QObject *parent = nullptr);
    ~NumberListEditor() override;

    struct SplitInput
    {
        QString number;
        QString countWord;
    };
    // "number[ count[ ignored words]]"; only blanks are trimmed, so tabs stay in the number.
    static SplitInput SplitNumberInput(const QString &typed);
    // An integer or decimal with an optional sign.
    static bool isCountWord(const QString &word);
    static QString countErrorMessage(const QString &countWord);
    static QString welcomeMessage();

    void AddNumber();
    void EditNumber();
    void DeleteNumbers();
    void ImportNumbers();
    // Reads one file (text lines or a workbook, by its name) and appends what it gave.
    void importFrom(const QString &path);
    void ExportNumbers();
    // Strips the separators from every number and drops blank and non-number rows, repeats
    // and Do-Not-Call numbers, then says how many went for which reason.
    void TidyList();

    static QString importFilter();

private:
    void connectControls();
    bool taskRunning() const;
    void showMsg(const QString &text);
    void message(const QString &text, Prompter::Icon icon);
    // 1-based positions of the selected rows, ascending.
    QList<int> selectedPositions() const;
    // The row the operator means by "the selected number": the current row when it is
    // selected, else the first selected one; 0 when none is selected.
    int selectedPosition() const;
    // Checks the typed text as add and edit do; ignorePos is a row not compared (0: none).
    bool acceptNumber(const QString &typed, int ignorePos, const QString &existsSuffix, QString *number);
    NumberImportResult readWithProgress(const QString &path);

    diaMain &m_window;
    NumberListModel &m_model;
    Prompter &m_prompter;
    NumberListEditorServices m_services;
};
