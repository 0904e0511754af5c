#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QObject>
#include <QString>

class QWidget;

// What a window hands the skin: names, colours, fonts, the two bitmaps and the layout numbers.
struct SkinDescription
{
    QString name;
    QColor captionText;   // white
    QColor captionColour; // the active caption tab
    int style = 0;
    QColor inactiveText; // white
    QColor frameColour;
    QColor highlight; // the main window's differs from the others'
    QFont captionFont;
    QFont textFont;
    QImage captionBitmap; // 640 x 50: active bar, button glyphs, inactive bar
    QImage frameBitmap;   // 70 x 10: seven frame pieces
    int buttonWidth = 19;
    int buttonHeight = 20;
    int captionHeight = 30;
    int tabWidth = 140;
    int buttonBandX = 240;
    int inactiveBandX = 400;
    int framePieces = 7;

    // Empty when the bitmaps fit the layout; otherwise why the skin cannot be drawn.
    QString problem() const;
};

// Draws a window's caption strip and frame from the description's bitmaps on a frameless
// window. It lives as the window's child while the window is open.
//
// Painted frames are opt-in (VORALIN_SKIN=1 in the environment): the platform's own frame
// stays the default, since window managers and the offscreen platform differ in how they
// treat frameless windows. Any problem, or the skin switched off, leaves the standard frame.
class SkinAttacher : public QObject
{
    Q_OBJECT
public:
    // The attacher now drawing window, or null when the window keeps its standard frame.
    static SkinAttacher *attach(QWidget *window, const SkinDescription &description);
    static bool enabled();

    const SkinDescription &description() const { return m_description; }
    int border() const { return 4; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SkinAttacher(QWidget *window, SkinDescription description);
    static void makeRoom(QWidget *window, const QMargins &margins);
    void paint();
    QRect closeButton() const;

    QWidget *m_window;
    SkinDescription m_description;
    QImage m_glyphs; // the button band, magenta made transparent
    bool m_pressed = false;
};

namespace Skin {

enum class Palette { Standard, Main };

// "宋体" 9 point, the Do-Not-Call window's and the property editor's font; Qt falls back to
// a CJK font or the default when the family is missing.
QFont simSunFont();
// The fixed values every skinned window hands over; Main gives the main window's highlight.
SkinDescription describe(const QFont &windowFont, Palette palette);
inline SkinAttacher *attach(QWidget *window, const SkinDescription &description)
{
    return SkinAttacher::attach(window, description);
}

} // namespace Skin
