// Message boxes and the common dialogs (open, save, folder, colour) behind one prompter interface,
// so every question the program asks can be answered by a script in tests.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Types.h"

class QWidget;
class QString;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// Modal results.
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
             mrAll = 8, mrNoToAll = 9, mrYesToAll = 10 };

// What an open or save dialog is asked and answers: Filter in the "desc|pattern|..." form,
// FilterIndex counting from 1, and the chosen FileName (full path) on acceptance.
struct TFileDialogRequest {
    std::string Title;
    std::string Filter;
    int FilterIndex = 1;
    std::string InitialDir;
    std::string FileName;
};

class TPrompter {
public:
    virtual ~TPrompter() = default;
    // Returns the modal result of the button chosen (mrCancel when the box was closed).
    virtual int MessageDlg(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons) = 0;
    // The same with DefaultButton (one of Buttons) the answer that Enter gives: a question whose
    // careless answer would cost data defaults to the safe one. Without an own version it is asked
    // as MessageDlg asks it.
    virtual int MessageDlgDefault(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                  TMsgDlgBtn DefaultButton)
    {
        (void)DefaultButton;
        return MessageDlg(Text, DlgType, Buttons);
    }
    // A plain information box with an OK button.
    void ShowMessage(const std::string& Text) { MessageDlg(Text, mtInformation, mbOK); }
    virtual bool OpenFile(TFileDialogRequest& Request) = 0;
    virtual bool SaveFile(TFileDialogRequest& Request) = 0;
    // The chosen folder, or empty when cancelled.
    virtual std::string BrowseForFolder(const std::string& Title, const std::string& InitialFolder) = 0;
    virtual bool ChooseColor(TColor& Color) = 0;
};

// The prompter every command uses; the Qt dialogs unless a test has put another in place.
TPrompter& Prompter();
// Installs P (not owned; nullptr returns to the Qt dialogs) and returns the one it replaces.
TPrompter* SetPrompter(TPrompter* P);
// The program's main window, which the Qt dialogs belong to.
void SetPrompterOwner(QWidget* Owner);
// The window a question, message box or file, folder or colour dialog opens over (its parent, which
// it is transient for and centred on): the owner's topmost visible stay-on-top window (a batch
// dialog, the Options dialog) while one shows, else the owner. A window manager keeps a stay-on-top
// window above every ordinary one, a question transient for the main window included; transient for
// the dialog, the question stays in front of it. Null without an owner.
QWidget* PromptParent();

// The message text as a box shows it: the program's "\r\n", "\n\r" and lone "\r" line breaks become
// single line feeds.
std::string DisplayText(const std::string& Text);
// A "desc|pattern;pattern|..." filter in the form of Qt's file dialogs ("desc (pattern pattern);;...").
std::string ConvertDialogFilter(const std::string& Filter);

// The real dialogs: Qt message boxes (plain text, never markup) and Qt's own file, folder and
// colour dialogs.
class TQtPrompter : public TPrompter {
public:
    int MessageDlg(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override;
    int MessageDlgDefault(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                          TMsgDlgBtn DefaultButton) override;
    bool OpenFile(TFileDialogRequest& Request) override;
    bool SaveFile(TFileDialogRequest& Request) override;
    std::string BrowseForFolder(const std::string& Title, const std::string& InitialFolder) override;
    bool ChooseColor(TColor& Color) override;
};

// A prompter that answers from a script and records every prompt: tests, and runs without a user.
class TScriptedPrompter : public TPrompter {
public:
    struct TPrompt {
        enum TKind { pkMessage, pkOpen, pkSave, pkFolder, pkColor } Kind;
        std::string Text;  // message text, dialog title or filter
        TMsgDlgType DlgType = mtCustom;
        TMsgDlgButtons Buttons = 0;
        TMsgDlgButtons DefaultButton = 0;  // 0: the box's own choice
    };
    std::vector<TPrompt> Prompts;
    // Answers used in order; when they run out, messages answer DefaultAnswer and dialogs cancel.
    std::deque<int> MessageAnswers;
    std::deque<std::string> FileAnswers;    // "" cancels
    std::deque<std::string> FolderAnswers;  // "" cancels
    std::deque<TColor> ColorAnswers;
    int DefaultAnswer = mrCancel;

    int MessageDlg(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override;
    // Asks as MessageDlg does (so that prompters built on this one see the question) and records the
    // default answer with the prompt.
    int MessageDlgDefault(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                          TMsgDlgBtn DefaultButton) override;
    bool OpenFile(TFileDialogRequest& Request) override;
    bool SaveFile(TFileDialogRequest& Request) override;
    std::string BrowseForFolder(const std::string& Title, const std::string& InitialFolder) override;
    bool ChooseColor(TColor& Color) override;
    // The texts of the message boxes shown so far.
    std::vector<std::string> Messages() const;
};

// The common dialog components of a window description: their properties, run through the prompter.
class TOpenDialog {
public:
    std::string Title;
    std::string Filter;
    int FilterIndex = 1;
    std::string InitialDir;
    std::string FileName;
    virtual ~TOpenDialog() = default;
    virtual bool Execute();
};

class TSaveDialog : public TOpenDialog {
public:
    bool Execute() override;
};

class TColorDialog {
public:
    TColor Color = clBlack;
    bool Execute();
};
