#pragma once

#include <QDialog>
#include <QList>

#include <memory>

class Clock;
class Database;
class Prompter;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class SkinAttacher;
class clsProperty;
class colProperties;

// The one dialog that edits any object of a metadata-described class: a row (label and
// field) per visible property, built from the metadata when the dialog loads.
//
// Owner's side: create it, set inobj().clsid and call inobj().classprosInitialize() (for
// editing also inobj().getobj(key)), setOperation(0 add / 1 edit), set the caption, then
// exec(). proOkClick() comes after a successful write (before the dialog closes),
// proCancelClick() after Cancel (after it closes); the close box raises neither.
//
// Geometry follows the layout in twips (15 twips to a pixel at 96 dpi).
class diaResproperty : public QDialog
{
    Q_OBJECT
public:
    diaResproperty(Database &db, Prompter &prompter, const Clock *clock = nullptr, QWidget *parent = nullptr);
    ~diaResproperty() override;

    colProperties &inobj() { return *m_inobj; }
    int operation() const { return m_operation; }
    void setOperation(int operation) { m_operation = operation; }

    // Builds the rows; runs once, at the latest when the dialog is first shown.
    void load();
    // Window skin hook, applied at the end of loading.
    void SelectNewSkin();

    // What the rows look like, for the owner's checks and for tests. Rows count from 1.
    int rowCount() const { return int(m_rows.size()); }
    int visibleRows() const { return m_visibleRows; }
    QLabel *label(int row) const;
    QLineEdit *field(int row) const;
    clsProperty *rowProperty(int row) const;
    QComboBox *choiceList() const { return m_cobX; }
    QLineEdit *confirmBox() const { return m_txtPassword; }
    QScrollBar *scrollBar() const { return m_vScroll; }
    // Top of the rows panel in twips: 0 at the top, more negative further down.
    int scrollValue() const;
    QFrame *frame() const { return m_frame; }
    QPushButton *okButton() const { return m_cmdOK; }
    QPushButton *cancelButton() const { return m_cmdCancel; }

    static int px(double twips) { return qRound(twips / 15.0); }

signals:
    void proOkClick();
    void proCancelClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Row
    {
        QLabel *label = nullptr;
        QLineEdit *field = nullptr;
        int property = 0; // position in inobj, from 1
        int fieldTop = 0; // twips
        int fieldWidth = 0;
        bool locked = false;
    };

    void createControls();
    void arrangeButtons();
    void measure();
    void addRow(int position, clsProperty *property);
    void fillNewRow(Row &row, clsProperty *property);
    void attachPassword(int r);
    void lockField(Row &row, clsProperty *property);
    void fillSystemProperty(clsProperty *property);
    void sizeWindow();
    QStringList choicesOf(const clsProperty *property) const;
    QString rowTexts() const;

    void fieldFocusIn(int r);
    bool fieldFocusOut(int r);
    bool fieldKey(int r, QKeyEvent *key);
    void comboKeyEnter();
    void commitCombo();
    void confirmKeyEnter();
    bool confirmCheck();
    void focusRow(int r);
    void sevenRowRule(int r);
    bool scrollTo(int value);
    void scrolled(int value);
    int rowOf(QObject *object) const;
    bool commitFocusedField();

    void okClicked();
    void cancelClicked();

    Database &m_db;
    Prompter &m_prompter;
    const Clock *m_clock;
    std::unique_ptr<colProperties> m_inobj;
    int m_operation = 0;
    bool m_loaded = false;

    QFrame *m_frame = nullptr;
    QWidget *m_picPanel = nullptr;
    QScrollBar *m_vScroll = nullptr;
    QWidget *m_picbox = nullptr;
    QComboBox *m_cobX = nullptr;
    QLineEdit *m_txtPassword = nullptr;
    QLabel *m_lbcheck = nullptr;
    QWidget *m_picButton = nullptr;
    QPushButton *m_cmdOK = nullptr;
    QPushButton *m_cmdCancel = nullptr;

    QList<Row> m_rows;
    int m_visibleRows = 10;
    int m_picboxHeight = 0;
    int m_comboRow = 0;
    int m_passwordRow = -1;
    double m_unit = 0;
    double m_labelWidth = 0;
    int m_labelOffset = 0;
    int m_textOffset = 0;
    QString m_loadedTexts;
    QString m_loadedPassword;
    SkinAttacher *m_skin = nullptr; // null: the standard frame
    bool m_busy = false;            // a focus handler is moving the focus itself
};
