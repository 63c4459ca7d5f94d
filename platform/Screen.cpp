// Copies the primary screen through the windowing system (the X11 root window under Xvfb or X).
#include "Screen.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QImage GrabPrimaryScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull())
        return QImage();
    return shot.toImage().convertToFormat(QImage::Format_RGB32);
}
