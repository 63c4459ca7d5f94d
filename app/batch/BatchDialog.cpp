// The frame of the three batch dialogs.
#include "BatchDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHideEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "DialogControls.h"
#include "Dialogs.h"
#include "Files.h"
#include "Graphics.h"
#include "ImageCommands.h"
#include "MenuItems.h"
#include "Raster32Image.h"
#include "Unit1.h"
#include "pixtaTools.h"

TBatchDialog::TBatchDialog(TForm1* Owner, TAbortFlag& Abort, const QString& Caption, int Width, int Height,
                           const QString& GroupCaption, const QStringList& HelpLines)
    : TPseudoModalDialog(Owner), FAbort(Abort)
{
    setWindowTitle(Caption);
    setWindowFlag(Qt::Tool, true);
    SetDialogColors(this, QColor(0, 0, 0), QColor(255, 255, 255));
    setWindowOpacity(220.0 / 255.0);
    setFixedSize(Width, Height);

    Image321 = new TImage32(this);
    Image321->setObjectName("Image321");
    Image321->setGeometry(8, 8, 192, 192);
    Image321->SetScaleMode(smResize);
    Image321->SetBitmapAlign(baTopLeft);

    GroupBox1 = new QGroupBox(GroupCaption, this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(208, 8, Width - 216, 130);
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setGeometry(6, 18, Width - 228, 104);
    Memo1->setPlainText(HelpLines.join('\n'));

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setReadOnly(true);
    Edit1->setGeometry(8, Height - 64, Width - 16, 22);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(8, Height - 36, Width - 200, 24);

    BitBtn1 = new QPushButton(QStringLiteral("Start"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(Width - 184, Height - 38, 84, 28);
    BitBtn3 = new QPushButton(QStringLiteral("Exit"), this);
    BitBtn3->setObjectName("BitBtn3");
    BitBtn3->setGeometry(Width - 92, Height - 38, 84, 28);
    for (QPushButton* b : {BitBtn1, BitBtn3})
        b->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(nullptr); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(nullptr); });
}

TBitmap32& TBatchDialog::Picture() const { return *Image321->Bitmap(); }

std::string TBatchDialog::Status() const { return FromQString(Edit1->text()); }

void TBatchDialog::SetStatus(const std::string& Text) { Edit1->setText(ToQString(Text)); }

int TBatchDialog::EntryCount() const { return Form().ListBox1->count(); }

std::vector<std::string> TBatchDialog::SelectedFiles() const
{
    std::vector<std::string> files;
    const std::string folder = Form().ListedFolder();
    for (int i = 0; !folder.empty() && i < EntryCount(); ++i)
        if (EntrySelected(i))
            files.push_back(folder + EntryName(i));
    return files;
}

bool TBatchDialog::EntrySelected(int Index) const
{
    const QListWidgetItem* item = Form().ListBox1->item(Index);
    return item && item->isSelected();
}

std::string TBatchDialog::EntryName(int Index) const { return Form().ListEntryName(Index); }

void TBatchDialog::SetProgress(int Index) { ProgressBar1->setValue(std::clamp(Index, 0, ProgressBar1->maximum())); }

void TBatchDialog::FormShow()
{
    FAbort = false;
    BitBtn1->setEnabled(false);
    SetStatus("Press START.");
    QListWidget* list = Form().ListBox1;
    if (!list->isEnabledTo(&Form()) || list->count() == 0) {
        SetStatus("Error: No Files found.");
        return;
    }
    if (list->selectedItems().isEmpty()) {
        SetStatus("Error: No Files Selected.");
        return;
    }
    ShowSelected();
    BitBtn1->setEnabled(true);
}

void TBatchDialog::hideEvent(QHideEvent* e)
{
    if (!FRunning)
        FAbort = false;
    TPseudoModalDialog::hideEvent(e);
}

void TBatchDialog::BitBtn1Click(TObject*)
{
    if (FRunning)
        return;
    FRunning = true;
    BitBtn1->setEnabled(false);
    struct TRunEnd {
        TBatchDialog& D;
        ~TRunEnd()
        {
            D.FRunning = false;
            SetHourglassCursor(false);
            D.BitBtn1->setEnabled(true);
            if (D.FHideAfterRun) {
                D.FHideAfterRun = false;
                D.hide();
            }
        }
    } end{*this};
    // Photos still arriving are waited for in all at most the bound, and named in the log; those
    // still settling settle together, seen from now on.
    TSettlingBudget budget;
    const TSettlingBudgetScope waits(&budget);
    const TWindowWaiter::TToldInLog told(Form().Waiter);
    GlanceAtFiles(SelectedFiles());
    Form().Guarded([this] { Start(); });
}

void TBatchDialog::BitBtn3Click(TObject*)
{
    if (FRunning) {
        // The run works on this dialog's picture: it ends first, the dialog goes after it.
        FAbort = true;
        FHideAfterRun = true;
        return;
    }
    hide();
}

void TBatchDialog::reject() { BitBtn3Click(nullptr); }

void TBatchDialog::closeEvent(QCloseEvent* e)
{
    if (FRunning) {
        e->ignore();
        BitBtn3Click(nullptr);
        return;
    }
    TPseudoModalDialog::closeEvent(e);
}

void TBatchDialog::BeginRun()
{
    FAbort = false;
    Aborted = false;
    Count = 0;
    Failed = 0;
    Answers = TBatchAnswers();
    Folder = Form().ListedFolder();
    Prefix = Form().Marked(mi::OPTIONS_Toggle_AutoRenameExistingFiles1) ? "batch_" : "";
    Form().ShowMemoPanel(true);
    ProgressBar1->setRange(0, std::max(1, EntryCount() - 1));
    ProgressBar1->setValue(0);
}

void TBatchDialog::EndRun(const std::string& CountLine)
{
    SetHourglassCursor(false);
    Form().AddLogLine(Aborted ? "Abnormal Termination." : "Finished.");
    Form().AddLogLine(CountLine);
    ProgressBar1->setValue(0);
    // The log holds the reasons of the failures: it stays in sight.
    Form().ShowMemoPanel(Form().Marked(mi::window_Toggle_ViewMemoField1) || Failed > 0);
    if (Failed > 0)
        Prompter().MessageDlg(BatchFailureText(Failed), mtWarning, mbOK);
    Form().FlushKeyboardMessages();
}

bool TBatchDialog::AbortSeen()
{
    QCoreApplication::processEvents();
    if (!FAbort)
        return false;
    FAbort = false;
    Aborted = true;
    return true;
}

bool TBatchDialog::ReadPicture(const std::string& Path, std::string& Reason)
{
    ClearJpegStructure(Structure);
    ReadPath = Path;
    ReadStamp = TFileStamp();
    try {
        TJpegDecodeResult decoded = jdNotAsked;
        TJpegDecodeDetails details;
        if (!ReadJpegFile(Path, 0, &Picture(), Structure, &decoded, &details))
            Reason = "not a readable JPEG file";
        else if (!details.File.Steady)
            Reason = FileChangedReason;
        // A picture that scans but does not decode would be written back as garbage, one that
        // decodes in part with its missing part grey and the rest of its bytes gone.
        else if (decoded != jdDecoded || Picture().Empty())
            Reason = "the JPEG data could not be decoded";
        else if (details.Damaged)
            Reason = "damaged: only part of it could be decoded";
        ReadStamp = details.File;
    } catch (const std::exception& e) {
        Reason = e.what();
    }
    if (Reason.empty())
        return true;
    Reason += "; left as it is";
    return false;
}

void TBatchDialog::LogLeftAlone(const std::string& Name, const std::string& Verb, const std::string& Reason)
{
    ++Failed;
    Form().AddLogLine(BatchFailureLine("Not " + Verb + ": " + Name, Reason));
}

TBatchStep TBatchDialog::ConfirmOverwrite(const std::string& Path, const std::string& NewName)
{
    if (!Form().Marked(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1) || !FileExists(Path))
        return bsProceed;
    return AskOverwrite(Answers, NewName);
}

void TBatchDialog::LogRunStart(const std::string& Title)
{
    TForm1& f = Form();
    f.AddLogSeparator();
    f.AddLogLine(Title);
    f.AddLogLine(" New Filenames: " + Prefix + "*.*");
    f.AddLogLine(" JPEG Compression Quality Setting: " + std::to_string(f.Settings.saveJpegQuality) + "%");
    f.AddLogLine(" To Abort Processing hit ESC or CRTL+Z");
}

TBatchDialog::TSaveOutcome TBatchDialog::SaveResult(const std::string& NewName, std::string& Reason)
{
    switch (ConfirmOverwrite(Folder + NewName, NewName)) {
    case bsCancel:
        Aborted = true;
        return soCancelled;
    case bsSkip:
        return soSkipped;
    case bsProceed:
        break;
    }
    return WritePicture(Folder + NewName, Reason);
}

bool TBatchDialog::SaveAndLog(bool Changed, const std::string& Name, const std::string& NewName, const std::string& Verb)
{
    if (Changed) {
        std::string reason;
        const TSaveOutcome saved = SaveResult(NewName, reason);
        if (saved == soCancelled)
            return false;
        if (saved == soSkipped)
            return true;
        if (saved == soNotSaved) {
            // Work was done and is lost: not to be mistaken for a file that needed none.
            ++Failed;
            Form().AddLogLine(BatchFailureLine("Write Error: " + NewName + " could not be Saved", reason));
            return true;
        }
        if (saved == soChanged) {
            LogLeftAlone(Name, Verb, reason);
            // Esc or Exit during the wait for a photo still arriving ended the wait: the photo is
            // named, and the run ends here, the last photo's as well.
            if (FAbort) {
                FAbort = false;
                Aborted = true;
                return false;
            }
            return true;
        }
    }
    if (Changed) {
        ++Count;
        Form().AddLogLine(Verb + ": " + Name + " and Saved to: " + NewName);
    } else {
        Form().AddLogLine("Not " + Verb + ": " + Name + " and not Saved");
    }
    return true;
}

TBatchDialog::TSaveOutcome TBatchDialog::WritePicture(const std::string& Path, std::string& Reason)
{
    try {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf32bit);
        Picture().AssignTo(&bitmap);
        // The stored size becomes the new picture's; no thumbnail of the old pixels stays behind.
        DescribeSavedPixels(Structure, Picture(), stRemove);
        const uint8_t quality = static_cast<uint8_t>(std::clamp(Form().Settings.saveJpegQuality, 1, 100));
        // Over the file it was read from, the result replaces only that file as it was read: a copy
        // still being written into the folder, or a new version put in its place, stays.
        TFileStamp replaced = Path == ReadPath ? ReadStamp : TFileStamp();
        if (Form().File.JpegWriter()(Path, quality, &bitmap, Structure, &replaced))
            return soSaved;
        Reason = "the picture could not be encoded";
        return soNotSaved;
    } catch (const EFileChanged& e) {
        Reason = e.Reason() + "; left as it is";
        return soChanged;
    } catch (const std::exception& e) {
        // A target that cannot be written costs this file only; the old file stays whole.
        Reason = e.what();
        return soNotSaved;
    }
}
