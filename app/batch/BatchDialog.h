// The frame the batch rotate, batch filter and batch resize dialogs share: a preview of the picture
// being worked on, a status line, a progress bar, Start and Exit, and the run over every selected JPEG
// file of the file list.
#pragma once

#include <QStringList>
#include <string>
#include <vector>

#include "BatchCommands.h"
#include "PseudoModal.h"
#include "pixtaJPegExif.h"

class QGroupBox;
class TAbortFlag;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TBitmap32;
class TImage32;

class TBatchDialog : public TPseudoModalDialog {
public:
    // Abort: the flag that Esc and "Exit" raise to stop a run, and that the dialog clears before one.
    TBatchDialog(TForm1* Owner, TAbortFlag& Abort, const QString& Caption, int Width, int Height,
                 const QString& GroupCaption, const QStringList& HelpLines);

    TImage32* Image321;  // the preview; its bitmap is the run's working picture
    QLineEdit* Edit1;    // the status line
    QProgressBar* ProgressBar1;
    QGroupBox* GroupBox1;
    QPlainTextEdit* Memo1;
    QPushButton* BitBtn1;  // "Start"
    QPushButton* BitBtn3;  // "Exit"
    bool Aborted = false;

    // Start: one run at a time; a click while a run goes on is ignored.
    void BitBtn1Click(TObject* Sender);
    // Exit: hides the dialog; during a run it only raises the abort flag, and the dialog hides when
    // the run has ended.
    void BitBtn3Click(TObject* Sender);
    bool Running() const { return FRunning; }
    std::string Status() const;

protected:
    void FormShow() override;
    // What the dialog adds to the frame's show when the list has selected entries.
    virtual void ShowSelected() {}
    virtual void Start() = 0;
    void hideEvent(QHideEvent* e) override;
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
    TForm1& Form() const { return *FOwner; }
    TAbortFlag& AbortFlag() const { return FAbort; }
    TBitmap32& Picture() const;
    void SetStatus(const std::string& Text);

    // ---- Pieces of a run ----
    // Clears the abort flag, the aborted mark, the counter and the answers; the prefix from the
    // auto-rename option; shows the log panel and sets up the progress bar.
    void BeginRun();
    // The run's closing lines: the end line, the count line, the progress bar and the log panel;
    // after failed writes one box says how many, and the log panel stays shown.
    void EndRun(const std::string& CountLine);
    // Pumps pending messages; true (and the run marked aborted) when the abort flag was raised.
    bool AbortSeen();
    // Reads a JPEG file at full size into the preview and stamps it as read; false, with the reason,
    // when it is no JPEG, cannot be read, changed while it was read or decodes only in part (a
    // picture cut off or broken: written back, its missing part would become grey for good).
    bool ReadPicture(const std::string& Path, std::string& Reason);
    // Logs a file that is left as it is for Reason, as not done by Verb, and counts it in Failed.
    void LogLeftAlone(const std::string& Name, const std::string& Verb, const std::string& Reason);
    // The run's opening lines in the log: the separator, Title, the new names, the saving quality
    // and how to abort.
    void LogRunStart(const std::string& Title);
    // The overwrite question for Path when the warning is on and the file exists.
    TBatchStep ConfirmOverwrite(const std::string& Path, const std::string& NewName);
    // What became of a result: written, not written (the write failed, or the file it was to
    // replace changed on disk since it was read), skipped by the user's answer, or the run cancelled
    // (the run is then marked aborted).
    enum TSaveOutcome { soSaved, soNotSaved, soChanged, soSkipped, soCancelled };
    // Asks about an existing target in the run's folder and writes the preview to it; Reason tells
    // why a write failed.
    TSaveOutcome SaveResult(const std::string& NewName, std::string& Reason);
    // Saves a changed preview as NewName and logs the file as done by Verb ("Rotated: a.jpg and
    // Saved to: batch_a.jpg"), as needing no work ("Not Rotated: a.jpg and not Saved") or as failed
    // with the reason ("Write Error: batch_a.jpg could not be Saved (...)", or the file left as it
    // is because it changed since it was read; counted in Failed); a file the user skipped is not
    // logged. False when the user cancelled the run.
    bool SaveAndLog(bool Changed, const std::string& Name, const std::string& NewName, const std::string& Verb);
    // Writes the preview through the window's JPEG writer with the run's segments, the embedded
    // thumbnail removed; over the file it read only while that is still as it was read. Not saved,
    // with the reason, when nothing was written (the old file is then untouched).
    TSaveOutcome WritePicture(const std::string& Path, std::string& Reason);
    int EntryCount() const;
    bool EntrySelected(int Index) const;
    std::string EntryName(int Index) const;
    // The paths of the selected entries in the listed folder.
    std::vector<std::string> SelectedFiles() const;
    void SetProgress(int Index);

    std::string Folder;  // the listed folder of the run
    std::string Prefix;
    int Count = 0;
    int Failed = 0;  // files whose result could not be written
    TBatchAnswers Answers;
    tJPegStructure Structure;
    std::string ReadPath;  // the file the preview was read from, as it was read
    TFileStamp ReadStamp;

private:
    TAbortFlag& FAbort;
    bool FRunning = false;
    bool FHideAfterRun = false;
};
