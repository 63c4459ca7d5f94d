// The prompter: Qt's message boxes and dialogs, the scripted stand-in, and the dialog components.
#include "Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QAbstractButton>
#include <QPushButton>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include "Graphics.h"

namespace {

// Made on first use and kept for the rest of the process; Prompter falls back to it whenever no
// other prompter is installed.
TQtPrompter& QtPrompter()
{
    static TQtPrompter p;
    return p;
}

// Null while the Qt dialogs are in use; SetPrompter swaps it without taking ownership.
TPrompter* CurrentPrompter = nullptr;
// A guarded pointer, so it reads as null once the owning widget is destroyed, and PromptParent
// then gives no parent.
QPointer<QWidget> PrompterOwner;

// mtCustom, and any value outside the four named types, gets a box without an icon.
QMessageBox::Icon IconOf(TMsgDlgType t)
{
    switch (t) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

// Btn is the bit the caller asks for, Qt the standard button shown for it, and Result the modal
// result returned when it is clicked.
struct TButtonMap {
    TMsgDlgBtn Btn;
    QMessageBox::StandardButton Qt;
    int Result;
};
// The order here is the order in which buttons are added to a box. mbAll and mbYesToAll both name
// YesToAll, but MessageDlgDefault gives mbAll a button of its own labelled "All", so the two can
// share a box.
constexpr TButtonMap ButtonMap[] = {
    {mbYes, QMessageBox::Yes, mrYes},           {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},              {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},     {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},  {mbAll, QMessageBox::YesToAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll}, {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
};

// The window title follows the type; mtCustom and any other value get the program's name.
QString DialogTitle(TMsgDlgType t)
{
    switch (t) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirm");
    default: return QStringLiteral("Pixtalume");
    }
}

// A window of the program that the window manager keeps above every ordinary window.
bool StaysOnTop(const QWidget* W)
{
    return W->isWindow() && W->isVisible() && W->windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
           W->windowType() != Qt::Popup && W->windowType() != Qt::ToolTip && W->windowType() != Qt::SplashScreen;
}

}  // namespace

QWidget* PromptParent()
{
    QWidget* owner = PrompterOwner.data();
    if (!owner)
        return nullptr;
    // The dialog the user works in: the active window, or the stay-on-top window it belongs to,
    // when it is one of the owner's.
    QWidget* active = nullptr;
    // Walks from the active window up its parent chain. The first stay-on-top window met before
    // reaching the owner is the answer. A chain that never reaches the owner, or reaches it with
    // none met, falls through to the search below.
    for (QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget()) {
        if (w == owner) {
            if (active)
                return active;
            break;
        }
        if (!active && StaysOnTop(w))
            active = w;
    }
    // Else the last one opened: children come in the order they were made, a dialog's own after it.
    QWidget* top = owner;
    // All descendants are searched, so a stay-on-top window nested inside a dialog counts too;
    // with none visible, the owner itself is the parent.
    for (QWidget* w : owner->findChildren<QWidget*>())
        if (StaysOnTop(w))
            top = w;
    return top;
}

TPrompter& Prompter() { return CurrentPrompter ? *CurrentPrompter : QtPrompter(); }

// Returning the previous prompter lets a test put it back when it is done.
TPrompter* SetPrompter(TPrompter* P)
{
    TPrompter* old = CurrentPrompter;
    CurrentPrompter = P;
    return old;
}

void SetPrompterOwner(QWidget* Owner) { PrompterOwner = Owner; }

std::string DisplayText(const std::string& Text)
{
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\r' || c == '\n') {
            const char next = i + 1 < Text.size() ? Text[i + 1] : '\0';
            // Only a pair of differing break characters is one break: "\r\n" and "\n\r" collapse,
            // while "\r\r" or "\n\n" stay two. For example "a\r\n\r\nb" becomes "a\n\nb".
            if ((next == '\r' || next == '\n') && next != c)
                ++i;
            out += '\n';
        } else {
            out += c;
        }
    }
    return out;
}

std::string ConvertDialogFilter(const std::string& Filter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The "<=" lets a trailing bar yield a final empty part. An empty filter yields one empty
    // part, hence no pairs and an empty result.
    while (start <= Filter.size()) {
        size_t bar = Filter.find('|', start);
        if (bar == std::string::npos)
            bar = Filter.size();
        parts.push_back(Filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::string out;
    // Parts are taken as description and pattern pairs; a lone last description is dropped. For
    // example "Images|*.png;*.jpg|All|*.*" becomes "Images (*.png *.jpg);;All (*)".
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        size_t s = 0;
        const std::string& p = parts[i + 1];
        while (s <= p.size()) {
            size_t semi = p.find(';', s);
            if (semi == std::string::npos)
                semi = p.size();
            std::string one = Trim(p.substr(s, semi - s));
            // The "*.*" of the bar form is written as Qt's match-all "*".
            if (one == "*.*")
                one = "*";
            // Empty pieces, as from doubled or trailing semicolons, are left out.
            if (!one.empty())
                patterns += (patterns.empty() ? "" : " ") + one;
            s = semi + 1;
        }
        if (!out.empty())
            out += ";;";
        // Qt reads the patterns from the last parentheses, so they always follow the description.
        out += parts[i] + " (" + patterns + ")";
    }
    return out;
}

int TQtPrompter::MessageDlg(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons)
{
    // TMsgDlgBtn(0) matches no entry of ButtonMap, so no default is set and Qt picks its own.
    return MessageDlgDefault(Text, DlgType, Buttons, TMsgDlgBtn(0));
}

int TQtPrompter::MessageDlgDefault(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                   TMsgDlgBtn DefaultButton)
{
    // The box starts with no buttons; the ones asked for are added below in ButtonMap order.
    QMessageBox box(IconOf(DlgType), DialogTitle(DlgType), ToQString(DisplayText(Text)), QMessageBox::NoButton,
                    PromptParent());
    box.setTextFormat(Qt::PlainText);
    std::vector<std::pair<QAbstractButton*, int>> results;
    for (const TButtonMap& m : ButtonMap) {
        if (!(Buttons & m.Btn))
            continue;
        // Each added button is paired with its modal result, so the answer is found by comparing
        // the clicked button rather than by Qt's return code.
        results.emplace_back(m.Btn == mbAll ? box.addButton(QStringLiteral("All"), QMessageBox::YesRole) : box.addButton(m.Qt),
                             m.Result);
        // Only a push button can be made the default; a DefaultButton that is not among Buttons
        // has no effect.
        if (m.Btn == DefaultButton)
            if (auto* push = qobject_cast<QPushButton*>(results.back().first))
                box.setDefaultButton(push);
    }
    // A box asked with no known button still gets OK, so it can be closed; that OK answers mrOk.
    if (results.empty())
        results.emplace_back(box.addButton(QMessageBox::Ok), mrOk);
    box.exec();
    for (const auto& [button, result] : results)
        if (box.clickedButton() == button)
            return result;
    // Reached when none of the added buttons was clicked, as when the box is closed some other
    // way.
    return mrCancel;
}

namespace {

bool RunFileDialog(TFileDialogRequest& Request, bool Save)
{
    QFileDialog dlg(PromptParent(), ToQString(Request.Title), ToQString(Request.InitialDir));
    // Qt's own dialog: the same on every desktop, and its filters compare without regard to case.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Empty pieces are skipped, so an empty Filter sets no name filters at all.
    const QStringList filters = ToQString(ConvertDialogFilter(Request.Filter)).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        // FilterIndex counts from 1, and any value outside 1 to the number of filters selects the
        // first. With three filters, a FilterIndex of 0 or 5 selects filter 1.
        const int index = Request.FilterIndex >= 1 && Request.FilterIndex <= filters.size() ? Request.FilterIndex : 1;
        dlg.selectNameFilter(filters.at(index - 1));
    }
    if (!Request.FileName.empty())
        dlg.selectFile(ToQString(Request.FileName));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    Request.FileName = FromQString(dlg.selectedFiles().first());
    // The chosen filter goes back as an index from 1; a filter not found in the list leaves
    // FilterIndex as it was.
    const int chosen = filters.indexOf(dlg.selectedNameFilter());
    if (chosen >= 0)
        Request.FilterIndex = chosen + 1;
    return true;
}

}  // namespace

bool TQtPrompter::OpenFile(TFileDialogRequest& Request) { return RunFileDialog(Request, false); }

bool TQtPrompter::SaveFile(TFileDialogRequest& Request) { return RunFileDialog(Request, true); }

std::string TQtPrompter::BrowseForFolder(const std::string& Title, const std::string& InitialFolder)
{
    const QString dir = QFileDialog::getExistingDirectory(PromptParent(), ToQString(Title), ToQString(InitialFolder),
                                                          QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    return FromQString(dir);
}

bool TQtPrompter::ChooseColor(TColor& Color)
{
    const uint32_t rgb = ColorToRGB(Color);
    // The packed value is read with red in the low byte, green in the next and blue above that.
    const QColor initial(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    const QColor c = QColorDialog::getColor(initial, PromptParent(), QString(), QColorDialog::DontUseNativeDialog);
    // A cancelled dialog gives an invalid colour, and Color then stays as it was.
    if (!c.isValid())
        return false;
    Color = RGB(c.red(), c.green(), c.blue());
    return true;
}

int TScriptedPrompter::MessageDlg(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons)
{
    Prompts.push_back({TPrompt::pkMessage, Text, DlgType, Buttons});
    if (MessageAnswers.empty())
        return Buttons == mbOK ? mrOk : DefaultAnswer;
    const int a = MessageAnswers.front();
    MessageAnswers.pop_front();
    return a;
}

int TScriptedPrompter::MessageDlgDefault(const std::string& Text, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                         TMsgDlgBtn DefaultButton)
{
    const int answer = MessageDlg(Text, DlgType, Buttons);
    // The default is stored on whichever prompt was recorded last, and is skipped when nothing was
    // recorded.
    if (!Prompts.empty())
        Prompts.back().DefaultButton = DefaultButton;
    return answer;
}

bool TScriptedPrompter::OpenFile(TFileDialogRequest& Request)
{
    Prompts.push_back({TPrompt::pkOpen, Request.Filter});
    if (FileAnswers.empty())
        return false;
    Request.FileName = FileAnswers.front();
    FileAnswers.pop_front();
    // An empty scripted answer is consumed and cancels, though Request.FileName is still set to
    // it; FilterIndex is never changed here.
    return !Request.FileName.empty();
}

bool TScriptedPrompter::SaveFile(TFileDialogRequest& Request)
{
    Prompts.push_back({TPrompt::pkSave, Request.Filter});
    if (FileAnswers.empty())
        return false;
    Request.FileName = FileAnswers.front();
    FileAnswers.pop_front();
    return !Request.FileName.empty();
}

std::string TScriptedPrompter::BrowseForFolder(const std::string& Title, const std::string& InitialFolder)
{
    // Only the title is recorded; InitialFolder is not used.
    Prompts.push_back({TPrompt::pkFolder, Title});
    if (FolderAnswers.empty())
        return {};
    std::string a = FolderAnswers.front();
    FolderAnswers.pop_front();
    return a;
}

bool TScriptedPrompter::ChooseColor(TColor& Color)
{
    Prompts.push_back({TPrompt::pkColor, {}});
    if (ColorAnswers.empty())
        return false;
    Color = ColorAnswers.front();
    ColorAnswers.pop_front();
    return true;
}

std::vector<std::string> TScriptedPrompter::Messages() const
{
    std::vector<std::string> out;
    for (const TPrompt& p : Prompts)
        if (p.Kind == TPrompt::pkMessage)
            out.push_back(p.Text);
    return out;
}

// The properties are copied into a request. FileName and FilterIndex come back only on acceptance,
// so a cancelled dialog leaves them as they were.
bool TOpenDialog::Execute()
{
    TFileDialogRequest r{Title, Filter, FilterIndex, InitialDir, FileName};
    if (!Prompter().OpenFile(r))
        return false;
    FileName = r.FileName;
    FilterIndex = r.FilterIndex;
    return true;
}

bool TSaveDialog::Execute()
{
    TFileDialogRequest r{Title, Filter, FilterIndex, InitialDir, FileName};
    if (!Prompter().SaveFile(r))
        return false;
    FileName = r.FileName;
    FilterIndex = r.FilterIndex;
    return true;
}

// Color is passed by reference and changes only when a colour is chosen.
bool TColorDialog::Execute() { return Prompter().ChooseColor(Color); }
