// The Options dialog: pages for the resize-to-thumbnail values, the plug-in folders, the magnifier,
// the sepia depth, the external applications and the image background colour. The settings come in
// with the dialog and go back through Settings(); its opener stores them in the window.
#pragma once

#include <QLabel>
#include <cstdint>
#include <functional>
#include <string>

#include "Classes.h"
#include "PseudoModal.h"
#include "SettingsBlock.h"
#include "Types.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabWidget;

// A small sunken colour field that reacts to a click (the dialog's colour swatches).
class TColorSwatch : public QLabel {
public:
    explicit TColorSwatch(QWidget* Parent = nullptr);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TNotifyEvent OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TColor FColor = clBlack;
};

class TForm4 : public TPseudoModalDialog {
public:
    // Settings: what the pages show when the dialog opens. ImageBackColorChanged: told each new image
    // background colour at once, for the view to show it while the dialog is still open.
    TForm4(TForm1* Owner, const TSettingsBlock& Settings, std::function<void(int32_t Color)> ImageBackColorChanged);
    ~TForm4() override;
    // The settings given, with the values of the pages as they were when the dialog last hid.
    const TSettingsBlock& Settings() const { return FSettings; }

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet3 = nullptr;  // THUMBNAILS
    QWidget* TabSheet5 = nullptr;  // PLUGINS
    QWidget* TabSheet9 = nullptr;  // MAGNIFIER
    QWidget* TabSheet1 = nullptr;  // SEPIA
    QWidget* TabSheet2 = nullptr;  // EXTERNAL
    QWidget* TabSheet4 = nullptr;  // COLORS
    QPushButton* BitBtn7 = nullptr;

    // THUMBNAILS
    QSlider* TrackBar4 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QSlider* TrackBar5 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    TColorSwatch* StaticText1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    // PLUGINS
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    // MAGNIFIER
    QSlider* TrackBar1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QSlider* TrackBar3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QSlider* TrackBar2 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    // SEPIA
    QSlider* TrackBar6 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    // EXTERNAL: per application its name, file and parameter edits and its "Browse" button
    QLineEdit* NameEdit[5] = {};
    QLineEdit* FileEdit[5] = {};
    QLineEdit* ParamEdit[5] = {};
    QPushButton* BrowseButton[5] = {};
    QPushButton* BitBtn4 = nullptr;
    // COLORS
    TColorSwatch* StaticText2 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    // The help memos, one per page in page order.
    QPlainTextEdit* HelpMemo[6] = {};

    // The page of that name ("TabSheet3" ...) becomes the active page; an unknown name leaves it.
    void SetActivePage(const std::string& PageName);

    void TrackBar1Change(TObject* Sender);
    void TrackBar2Change(TObject* Sender);
    void TrackBar3Change(TObject* Sender);
    void TrackBar4Change(TObject* Sender);
    void TrackBar5Change(TObject* Sender);
    void TrackBar6Change(TObject* Sender);
    void CheckBox5Click(TObject* Sender);
    void StaticText1Click(TObject* Sender);
    void StaticText2Click(TObject* Sender);
    // Button1Click to Button5Click: the "Browse" button of application Index (0 to 4).
    void BrowseClick(int Index);
    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void BitBtn3Click(TObject* Sender);
    void BitBtn4Click(TObject* Sender);
    void BitBtn5Click(TObject* Sender);
    void BitBtn7Click(TObject* Sender);
    // Puts the values into the pages (on every show) and takes them back (on every hide).
    void CopyValuesIn();
    void FormHide();

protected:
    void FormShow() override;
    void hideEvent(QHideEvent* e) override;

private:
    TSettingsBlock FSettings;
    std::function<void(int32_t Color)> FImageBackColorChanged;
    void SetImageBackColor(TColor Color);
    void BuildThumbnailsPage();
    void BuildPluginsPage();
    void BuildMagnifierPage();
    void BuildSepiaPage();
    void BuildExternalPage();
    void BuildColorsPage();
};

// The open Options dialog, nullptr while there is none.
extern TForm4* Form4;
