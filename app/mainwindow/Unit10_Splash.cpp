// The splash window.
#include "Unit10_Splash.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "Graphics.h"
#include "Unit1.h"

// Points at the splash while it exists. The constructor sets it, and closeEvent clears it once a
// close is accepted, because WA_DeleteOnClose then frees the widget.
TForm10_splash* Form10_splash = nullptr;

namespace {
// Builds one fixed-position child label. Plain text format keeps the text from being read as rich
// text. Bold and italic are switched on or off together, and the colour goes through the
// WindowText palette role.
QLabel* MakeLabel(QWidget* Parent, const QString& Text, const QRect& Geometry, const QColor& Color, int PixelSize,
                  bool BoldItalic)
{
    auto* l = new QLabel(Text, Parent);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(Geometry);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(PixelSize);
    f.setBold(BoldItalic);
    f.setItalic(BoldItalic);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Color);
    l->setPalette(p);
    return l;
}
}  // namespace

TForm10_splash::TForm10_splash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("Form10_splash");
    // Once a close is accepted the widget deletes itself, so nothing may keep using the global
    // pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(653, 161);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0, 0, 128));
    setPalette(p);
    // About 0.63 opacity, so the window is partly see-through.
    setWindowOpacity(160.0 / 255.0);
    Label2 = MakeLabel(this, QStringLiteral("Pixtalume 2005"), QRect(16, 4, 630, 84), QColor(192, 192, 192), 73, true);
    Label4 = MakeLabel(this, QStringLiteral("Version "), QRect(400, 88, 240, 20), QColor(192, 192, 192), 14, true);
    Label1 = MakeLabel(this, QStringLiteral("Application starting. Please wait ..."), QRect(16, 110, 620, 18),
                       QColor(255, 255, 255), 12, false);
    Label5 = MakeLabel(this,
                       QStringLiteral("Use this Application at your own Risk. Backup your Images before using this "
                                      "Software."),
                       QRect(16, 130, 620, 28), QColor(128, 128, 128), 11, false);
    Label5->setWordWrap(true);
    // Centres the window by moving its centre onto the screen's centre. Without a primary screen
    // it stays where Qt puts it.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
    // Set only after every label exists, so SetStatus called through the global always finds
    // Label1.
    Form10_splash = this;
}

void TForm10_splash::SetStatus(const std::string& Text)
{
    Label1->setText(ToQString(Text));
    // Only the status line changed: redrawing the whole window (its big title) at every step of the
    // start-up cost more than some of the steps.
    if (isVisible())
        Label1->repaint();
}

void TForm10_splash::closeEvent(QCloseEvent* e)
{
    // While CanCloseSplash is false every close request is ignored and the splash stays up.
    if (!CanCloseSplash) {
        e->ignore();
        return;
    }
    e->accept();
    // Cleared before the deferred deletion so no caller reaches the freed window; the main window
    // is enabled afterwards.
    Form10_splash = nullptr;
    if (Form1)
        Form1->EnableMainWindow();
}
