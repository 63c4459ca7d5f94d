// The window-description controls the main window is built from: panels with edge alignment, splitters
// that resize their neighbour, status bar panels, the hidden file list box, the directory list, the
// glyph list and the tool bar buttons.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QLayout>
#include <QListWidget>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "Classes.h"

class QRubberBand;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A control's place in its parent: its edge and the size across that edge (height for top and
// bottom, width for left and right), kept on the widget so splitters and the settings can change it.
void SetAlign(QWidget* W, TAlign Align, int Size = 0);
TAlign AlignOf(const QWidget* W);
int AlignSize(const QWidget* W);
void SetAlignSize(QWidget* W, int Size);
// For alNone controls: the corner they keep while the parent resizes, and their distance from it.
enum TAnchorCorner { acTopLeft, acTopRight, acBottomLeft, acBottomRight };
void SetAnchorCorner(QWidget* W, TAnchorCorner Corner, int Margin);

// Lays out children edge by edge, in the order they were added: each aligned child takes its
// strip from the space the earlier ones left, the client child takes the rest.
class TAlignLayout : public QLayout {
public:
    explicit TAlignLayout(QWidget* Parent);
    ~TAlignLayout() override;
    void addItem(QLayoutItem* Item) override;
    QLayoutItem* itemAt(int Index) const override;
    QLayoutItem* takeAt(int Index) override;
    int count() const override { return static_cast<int>(FItems.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& Rect) override;
    // The rectangle the layout leaves for Widget's edge neighbour search (splitters use it).
    QWidget* NeighbourOf(QWidget* Splitter) const;

private:
    std::vector<QLayoutItem*> FItems;
};

// A panel: a plain frame that lays out its children by alignment. Its caption is drawn centred on
// the panel, under the children, so it shows where no child covers it.
class TPanel : public QFrame {
public:
    explicit TPanel(QWidget* Parent = nullptr);
    TAlignLayout* AlignLayout() const { return FLayout; }
    // Adds Child with its alignment, as the last one placed.
    void AddAligned(QWidget* Child, TAlign Align, int Size = 0);
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TAlignLayout* FLayout;
    std::string FCaption;
};

// A splitter bar: dragging it resizes the control it lies against (the one before it in its edge's
// order). The new size shows as a line while moving and is applied on release.
class TSplitter : public QWidget {
public:
    explicit TSplitter(QWidget* Parent = nullptr);
    int MinSize = 30;
    TNotifyEvent OnMoved;

protected:
    void enterEvent(QEnterEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int NewSize(const QPoint& GlobalPos) const;
    QWidget* FControl = nullptr;
    QPoint FStart;
    int FStartSize = 0;
    QRubberBand* FLine = nullptr;
};

// One status bar: a sunken panel with one line of plain text.
class TStatusBar : public QFrame {
public:
    explicit TStatusBar(QWidget* Parent = nullptr);
    void SetSimpleText(const std::string& Text);
    const std::string& SimpleText() const { return FText; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::string FText;
};

// The hidden file list box: the enumerator of the listed folder's files that match its mask.
class TFileListBox : public QObject {
public:
    explicit TFileListBox(QObject* Parent = nullptr) : QObject(Parent) {}
    std::string Mask;
    // The listed folder with its trailing "/".
    const std::string& Directory() const { return FDirectory; }
    void SetDirectory(const std::string& Dir);
    // Re-reads the folder: the regular files matching any part of the mask, in case-insensitive
    // alphabetical order.
    void Update();
    const std::vector<std::string>& Items() const { return FItems; }

private:
    std::string FDirectory;
    std::vector<std::string> FItems;
};

// The directory list: the listed folder's parent entry and sub-folders; a double click opens one.
class TDirectoryListBox : public QListWidget {
public:
    explicit TDirectoryListBox(QWidget* Parent = nullptr);
    const std::string& Directory() const { return FDirectory; }
    void SetDirectory(const std::string& Dir);
    // The folder an entry stands for.
    std::string EntryFolder(int Row) const;
    // A double click on an entry (it is the current entry by then).
    TNotifyEvent OnDblClick;

private:
    std::string FDirectory;
};

// The glyphs of the menu and the tool buttons, by image index (drawn, not loaded).
class TImageList {
public:
    static QIcon Icon(int Index);
};

// A flat tool bar button with a glyph; its click runs OnClick.
class TSpeedButton : public QToolButton {
public:
    explicit TSpeedButton(QWidget* Parent = nullptr);
    void SetGlyph(int ImageIndex);
    int ImageIndex = -1;
};
