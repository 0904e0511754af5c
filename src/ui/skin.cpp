/*
 * Draws a custom caption bar and frame on a frameless window from two bitmaps. Skin::describe
 * fills a SkinDescription with colours, fonts and bitmaps, and problem checks that its layout fits
 * them. SkinAttacher::attach installs an attacher, as the window's child, only when the
 * VORALIN_SKIN variable is "1". The attacher makes room through contents margins, and its event
 * filter then paints on Paint events and repaints the caption on activation or title changes. It
 * also handles the close button and dragging by the caption.
 */
#include "ui/skin.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>

QString SkinDescription::problem() const
{
    if (captionBitmap.isNull() || frameBitmap.isNull())
        return QStringLiteral("a skin bitmap is missing");
    // The caption bitmap must be exactly 640 by 50, and the frame bitmap must be one 10 by 10
    // square per frame piece laid side by side.
    if (captionBitmap.size() != QSize(640, 50) || frameBitmap.size() != QSize(framePieces * 10, 10))
        return QStringLiteral("a skin bitmap has the wrong size");
    // Bands run left to right: the tab, then the button band with room for four glyphs, then the
    // inactive copy of the caption; the caption must fit the bitmap's height, and the buttons need
    // two rows, normal and pressed.
    if (!(tabWidth < buttonBandX && buttonBandX + 4 * buttonWidth <= inactiveBandX
            && inactiveBandX < captionBitmap.width() && captionHeight <= captionBitmap.height()
            && 2 * buttonHeight <= captionBitmap.height()))
        return QStringLiteral("the skin's layout does not fit its bitmaps");
    return {};
}

QFont Skin::simSunFont()
{
    QFont font;
    // Families are tried in order, so the first installed one is used.
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun")});
    font.setPointSize(9);
    return font;
}

SkinDescription Skin::describe(const QFont &windowFont, Palette palette)
{
    SkinDescription d;
    d.name = QStringLiteral("Voralin Blue");
    d.captionText = QColor(0xFFFFFF);
    d.captionColour = QColor(47, 122, 151);
    d.style = 0;
    d.inactiveText = QColor(0xFFFFFF);
    d.frameColour = QColor(47, 122, 151);
    // Only the highlight colour differs between the two palettes.
    d.highlight = palette == Palette::Main ? QColor(122, 122, 222) : QColor(123, 189, 214);
    d.captionFont = windowFont;
    d.textFont = windowFont;
    d.captionBitmap = QImage(QStringLiteral(":/skin/caption.png"));
    d.frameBitmap = QImage(QStringLiteral(":/skin/frame.png"));
    return d;
}

bool SkinAttacher::enabled()
{
    return qEnvironmentVariable("VORALIN_SKIN") == QLatin1String("1");
}

// The caption and frame take the window's margins. A fixed-size window grows by them so its
// contents keep their size, and one that places its controls itself (no layout) has them
// moved inside the frame once; windows with layouts follow the margins by themselves.
void SkinAttacher::makeRoom(QWidget *window, const QMargins &margins)
{
    window->setContentsMargins(margins);
    // A window counts as fixed when its minimum and maximum sizes match; only then is it grown,
    // since setFixedSize sets both.
    const bool fixed = window->minimumSize() == window->maximumSize();
    if (!window->layout()) {
        const auto children = window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *child : children) {
            // Child windows parented here keep their own position.
            if (!child->isWindow())
                child->move(child->pos() + QPoint(margins.left(), margins.top()));
        }
    }
    if (fixed)
        window->setFixedSize(window->size().grownBy(margins));
}

SkinAttacher *SkinAttacher::attach(QWidget *window, const SkinDescription &description)
{
    // With no window, the variable unset, or a description that fails problem(), the window keeps
    // its native frame and null is returned.
    if (!window || !enabled() || !description.problem().isEmpty())
        return nullptr;
    // The attacher is parented to the window, so it is deleted along with it.
    return new SkinAttacher(window, description);
}

SkinAttacher::SkinAttacher(QWidget *window, SkinDescription description)
    : QObject(window)
    , m_window(window)
    , m_description(std::move(description))
{
    const SkinDescription &d = m_description;
    // Only the button band is cut out, its four glyphs side by side; pixels of the key colour
    // qRgb(255, 0, 255) become transparent through the mask used as the alpha channel.
    m_glyphs = d.captionBitmap.copy(d.buttonBandX, 0, d.inactiveBandX - d.buttonBandX, d.captionBitmap.height())
                   .convertToFormat(QImage::Format_ARGB32);
    const QImage mask = m_glyphs.createMaskFromColor(qRgb(255, 0, 255), Qt::MaskOutColor);
    m_glyphs.setAlphaChannel(mask.convertToFormat(QImage::Format_Grayscale8));
    // A window shown before was created with its frame; changing flags hides it again.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    // The caption height is reserved on top and border() on the other three sides.
    makeRoom(window, QMargins(border(), d.captionHeight, border(), border()));
    window->installEventFilter(this);
    if (visible)
        window->show();
}

QRect SkinAttacher::closeButton() const
{
    const SkinDescription &d = m_description;
    // The close button sits 4 pixels inside the right border and is centred vertically in the
    // caption.
    return QRect(m_window->width() - border() - d.buttonWidth - 4, (d.captionHeight - d.buttonHeight) / 2,
        d.buttonWidth, d.buttonHeight);
}

void SkinAttacher::paint()
{
    const SkinDescription &d = m_description;
    QPainter painter(m_window);
    const int w = m_window->width();
    const int h = m_window->height();
    // An inactive window draws from the band starting at inactiveBandX, an active one from x = 0.
    const int band = m_window->isActiveWindow() ? 0 : d.inactiveBandX;
    const int bandWidth = d.buttonBandX;
    // The tab as drawn, then the plain bar stretched to the window's width.
    painter.drawImage(
        QRect(0, 0, d.tabWidth, d.captionHeight), d.captionBitmap, QRect(band, 0, d.tabWidth, d.captionHeight));
    // The source is the rest of the band after the tab, bandWidth - tabWidth wide, stretched
    // across the remaining window width.
    painter.drawImage(QRect(d.tabWidth, 0, w - d.tabWidth, d.captionHeight), d.captionBitmap,
        QRect(band + d.tabWidth, 0, bandWidth - d.tabWidth, d.captionHeight));
    painter.setFont(d.captionFont);
    painter.setPen(m_window->isActiveWindow() ? d.captionText : d.inactiveText);
    painter.drawText(
        QRect(8, 0, d.tabWidth - 16, d.captionHeight), Qt::AlignVCenter | Qt::AlignLeft, m_window->windowTitle());
    // The close glyph is the fourth in the band; its pressed look is the second row, one
    // buttonHeight down.
    const int closeGlyph = 3 * d.buttonWidth;
    painter.drawImage(
        closeButton(), m_glyphs, QRect(closeGlyph, m_pressed ? d.buttonHeight : 0, d.buttonWidth, d.buttonHeight));
    // Frame pieces: left edge, lower-left corner, bottom edge, right edge, lower-right grip.
    const QImage &f = d.frameBitmap;
    const int b = border();
    const auto piece
        = [&](int index, const QRect &target) { painter.drawImage(target, f, QRect(index * 10, 0, 10, 10)); };
    // The side pieces start below the caption and stop above the bottom border, so they do not
    // overlap the corner pieces.
    piece(0, QRect(0, d.captionHeight, b, h - d.captionHeight - b));
    piece(2, QRect(0, h - b, b, b));
    piece(3, QRect(b, h - b, w - 2 * b, b));
    piece(4, QRect(w - b, d.captionHeight, b, h - d.captionHeight - b));
    piece(6, QRect(w - b, h - b, b, b));
}

bool SkinAttacher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        paint();
        break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowTitleChange:
        // Only the caption strip is repainted, since the title and the active colours appear only
        // there.
        m_window->update(0, 0, m_window->width(), m_description.captionHeight);
        break;
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Presses below the caption, or with any button but the left one, go on to the window.
        if (mouse->position().y() >= m_description.captionHeight || mouse->button() != Qt::LeftButton)
            break;
        if (closeButton().contains(mouse->position().toPoint())) {
            m_pressed = true;
            m_window->update(closeButton());
        } else if (QWindow *handle = m_window->windowHandle()) {
            // A press elsewhere on the caption starts the platform's window move, so the frameless
            // window can still be dragged.
            handle->startSystemMove();
        }
        // A caption press is consumed either way, so the widgets beneath never see it.
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_pressed) {
            m_pressed = false;
            m_window->update(closeButton());
            // The window closes only if the release is still over the button, so dragging off the
            // button cancels the close.
            if (closeButton().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                m_window->close();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
