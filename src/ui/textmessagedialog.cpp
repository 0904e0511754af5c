/*
 * Lets the operator type a message and pick a voice, then renders it to a file in the data folder
 * through SpeechRenderer. Play and OK both render the current text anew. OK closes the dialog only
 * when rendering succeeded, and keeps the file's path for renderedPath. The note label shows
 * either the length of the speech or the renderer's error.
 */
#include "ui/textmessagedialog.h"

#include "audio/speechrenderer.h"
#include "audio/waveaudio.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#ifdef VORALIN_HAVE_MULTIMEDIA
#include <QSoundEffect>
#include <QUrl>
#endif

TextMessageDialog::TextMessageDialog(const QString &dataFolder, const QString &voice, QWidget *parent)
    : QDialog(parent)
    , m_dataFolder(dataFolder)
{
    setWindowTitle(QStringLiteral("Message from Text"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The message, spoken to every answered call:"), this));
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("txtMessageText"));
    m_text->setPlaceholderText(QStringLiteral("This is the town hall. The water is off on Monday."));
    layout->addWidget(m_text, 1);

    auto *form = new QFormLayout;
    m_voice = new QComboBox(this);
    m_voice->setObjectName(QStringLiteral("cboVoice"));
    m_voice->addItems(SpeechRenderer::voices());
    // A voice that is not among SpeechRenderer::voices, such as a saved one, is added so it can
    // still be shown and chosen; an empty voice falls back to the default.
    const QString wanted = voice.isEmpty() ? SpeechRenderer::defaultVoice : voice;
    if (m_voice->findText(wanted) < 0)
        m_voice->addItem(wanted);
    m_voice->setCurrentText(wanted);
    auto *play = new QPushButton(QStringLiteral("Play"), this);
    play->setObjectName(QStringLiteral("cmdPlay"));
    play->setToolTip(QStringLiteral("Hear the message as the called party will"));
    connect(play, &QPushButton::clicked, this, &TextMessageDialog::play);
    auto *voiceRow = new QHBoxLayout;
    voiceRow->addWidget(m_voice, 1);
    voiceRow->addWidget(play);
    form->addRow(QStringLiteral("Voice:"), voiceRow);
    layout->addLayout(form);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("lbTextNote"));
    m_note->setWordWrap(true);
    layout->addWidget(m_note);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString TextMessageDialog::voice() const
{
    return m_voice->currentText().trimmed();
}

QString TextMessageDialog::render()
{
    const QString text = m_text->toPlainText();
    // The path is derived from the folder, the text and the voice, so the same three give the same
    // file, as the dialog test checks.
    const QString path = SpeechRenderer::renderedPath(m_dataFolder, text, voice());
    if (const QString error = SpeechRenderer::renderToFile(text, voice(), path); !error.isEmpty()) {
        m_note->setText(error);
        return {};
    }
    QString error;
    const qint64 ms = WaveAudio::durationMs(path, &error);
    // A duration of 1500 ms reads "1.5 s of speech in" followed by the path.
    m_note->setText(QStringLiteral("%1 s of speech in %2").arg(double(ms) / 1000, 0, 'f', 1).arg(path));
    return path;
}

void TextMessageDialog::play()
{
    const QString path = render();
    if (path.isEmpty())
        return;
#ifdef VORALIN_HAVE_MULTIMEDIA
    // One QSoundEffect is made on the first Play and reused after that; stop comes before the new
    // source, so a preview that is still playing is cut off.
    auto *sound = qobject_cast<QSoundEffect *>(m_player);
    if (!sound) {
        sound = new QSoundEffect(this);
        m_player = sound;
    }
    sound->stop();
    sound->setSource(QUrl::fromLocalFile(path));
    sound->play();
#else
    m_note->setText(m_note->text() + QStringLiteral(" (this build cannot play sound: Qt Multimedia is missing)"));
#endif
}

void TextMessageDialog::accept()
{
    // A failed render leaves the dialog open, with its reason in the note and renderedPath empty.
    m_rendered = render();
    if (!m_rendered.isEmpty())
        QDialog::accept();
}
