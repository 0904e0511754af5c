#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;

// A message made from text: the operator types it (several lines allowed), picks an espeak-ng
// voice and may hear it with Play before OK renders it into the data folder as line audio.
// Only the rendered file goes further (into the task and config.ini), never the text.
class TextMessageDialog : public QDialog
{
    Q_OBJECT
public:
    TextMessageDialog(const QString &dataFolder, const QString &voice, QWidget *parent = nullptr);

    // After OK: the rendered message and the voice it was spoken in.
    QString renderedPath() const { return m_rendered; }
    QString voice() const;

private:
    // Renders the text as it stands; the file, or empty with the reason shown.
    QString render();
    void play();
    void accept() override;

    QString m_dataFolder;
    QString m_rendered;
    QPlainTextEdit *m_text = nullptr;
    QComboBox *m_voice = nullptr;
    QLabel *m_note = nullptr;
    class QObject *m_player = nullptr; // the preview's sound, when Qt Multimedia is there
};
