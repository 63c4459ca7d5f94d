// The splash window shown while the program starts: product name, version and a status line.
#pragma once

#include <QWidget>
#include <string>

class QLabel;

class TForm10_splash : public QWidget {
public:
    TForm10_splash();
    QLabel* Label1;  // status line
    QLabel* Label2;  // product name
    QLabel* Label4;  // "Version "
    QLabel* Label5;  // disclaimer
    // The window refuses to close until this is set.
    bool CanCloseSplash = false;
    // Writes the status line and paints the window at once.
    void SetStatus(const std::string& Text);

protected:
    void closeEvent(QCloseEvent* e) override;
};

// The splash window while it exists (it frees itself when it closes).
extern TForm10_splash* Form10_splash;
