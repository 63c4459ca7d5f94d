// Batch command pieces that need no window.
#include "BatchCommands.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Dialogs.h"
#include "Files.h"
#include "FolderScan.h"
#include "Graphics.h"
#include "ShellApi.h"

namespace {

// Only ASCII letters change, so multi-byte characters keep their bytes and the length stays the
// same. CompanionRawName relies on this to use positions from the upper-case copy in the original
// name.
std::string Upper(std::string Text)
{
    for (char& c : Text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return Text;
}

}  // namespace

namespace {

// One question of a run: "to all" answers given earlier stand for the rest of the run.
TBatchStep AskForRun(TBatchAnswers& Answers, const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons)
{
    // Yes to All is checked before No to All; once either is set, no box appears for the rest of
    // the run.
    if (Answers.YesToAll)
        return bsProceed;
    if (Answers.NoToAll)
        return bsSkip;
    // Last keeps the raw modal result, whatever it was.
    Answers.Last = Prompter().MessageDlg(Text, Type, Buttons);
    switch (Answers.Last) {
    case mrCancel:
        return bsCancel;
    case mrNoToAll:
        Answers.NoToAll = true;
        return bsSkip;
    case mrYesToAll:
        Answers.YesToAll = true;
        return bsProceed;
    case mrYes:
        return bsProceed;
    // No, and any result not listed here, skips just this file.
    default:
        return bsSkip;
    }
}

}  // namespace

TBatchStep AskOverwrite(TBatchAnswers& Answers, const std::string& TargetName)
{
    return AskForRun(Answers, TargetName + "\n\r" + "File Exists! Overwrite it?", mtWarning,
                     mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll);
}

TBatchStep AskDelete(TBatchAnswers& Answers, const std::string& Name)
{
    return AskForRun(Answers, Name + "\n\r" + "Delete this File?", mtConfirmation,
                     mbYes | mbNo | mbCancel | mbYesToAll);
}

std::string BatchCountLine(int Count, const std::string& None, const std::string& One, const std::string& Many)
{
    // Zero and negative counts both give None. For example, (3, "...", " file", " files") gives "3
    // files".
    if (Count <= 0)
        return None;
    return std::to_string(Count) + (Count == 1 ? One : Many);
}

std::string BatchFailureLine(const std::string& Line, const std::string& Reason)
{
    return Reason.empty() ? Line : Line + " (" + Reason + ")";
}

std::string BatchFailureText(int Failed, int OutOfDate)
{
    // Failed should be at least 1, since 0 would read "0 Files could not be processed".
    std::string text = Failed == 1
                           ? "1 File could not be processed.\n\rThe Log in the Main Window shows the Reason."
                           : std::to_string(Failed) + " Files could not be processed.\n\rThe Log in the Main Window shows the Reasons.";
    if (OutOfDate > 0) {
        // For example, 5 failed with 2 out of date gives "For 2 of them"; 5 and 5 gives "all of
        // them"; 1 and 1 gives "it".
        const std::string which = OutOfDate < Failed ? std::to_string(OutOfDate) + " of them"
                                  : Failed == 1      ? "it"
                                                     : "all of them";
        text += "\n\rFor " + which + ", " + ListOutOfDateText + ".";
    }
    return text;
}

std::string CompanionRawName(const std::string& Name)
{
    if (Upper(ExtractFileExt(Name)) != ".THM")
        return {};
    // Upper keeps the length, so the position found in the upper-case name is valid in Name:
    // "img.thm" becomes "img.CRW".
    const size_t at = Upper(Name).find(".THM");
    return Name.substr(0, at) + ".CRW" + Name.substr(at + 4);
}

std::string FindFileIgnoringCase(const std::string& Folder, const std::string& Name)
{
    if (Name.empty())
        return {};
    // The exact name is tried first, which needs no folder listing.
    if (FileExists(JoinPath(Folder, Name)))
        return Name;
    // The entry's own bytes come back: a name that is no valid text must still name the file.
    const QString wanted = ToQString(Name);
    // The match is compared as text, but the entry's stored name is what comes back; it is checked
    // to exist before it is returned.
    for (const TFolderEntry& e : ListFolder(Folder))
        if (!e.IsDirectory && ToQString(e.Name).compare(wanted, Qt::CaseInsensitive) == 0 && FileExists(JoinPath(Folder, e.Name)))
            return e.Name;
    return {};
}

bool BatchResizeValuesValid(const TBatchResizeRequest& R)
{
    const int w = R.Percent ? R.WidthPercent : R.NewWidth;
    const int h = R.Percent ? R.HeightPercent : R.NewHeight;
    // When the ratio is kept, the height is not checked here, because it is derived later.
    return w > 1 && (R.KeepAspect || h > 1);
}

bool BatchResizeTarget(const TBatchResizeRequest& R, int SourceWidth, int SourceHeight, int& Width, int& Height)
{
    // A height of 0 or less is refused even when the ratio is kept, because it would be divided
    // by.
    if (SourceWidth <= 1 || (!R.KeepAspect && SourceHeight <= 1) || SourceHeight <= 0)
        return false;
    const float aspect = static_cast<float>(SourceWidth) / static_cast<float>(SourceHeight);
    if (!(aspect > 0))
        return false;
    int64_t w, h;
    if (R.Percent) {
        // This multiplies in 64 bits, so large sides times percentages do not overflow. For
        // example, 4000 x 3000 at 50 % gives 2000 x 1500.
        w = int64_t{SourceWidth} * R.WidthPercent / 100;
        h = int64_t{SourceHeight} * R.HeightPercent / 100;
    } else {
        w = R.NewWidth;
        h = R.NewHeight;
    }
    // With the ratio kept, the requested height or height percentage is ignored and the height
    // comes from the width.
    if (R.KeepAspect) {
        // Divided at a wider precision than the ratio is kept in, so 1000 / (4000 / 3000) stays below 750.
        const double derived = std::trunc(static_cast<double>(w) / static_cast<double>(aspect));
        // This comparison is false for infinity and NaN as well, so those are refused.
        if (!(derived < static_cast<double>(std::numeric_limits<int32_t>::max())))
            return false;
        h = static_cast<int64_t>(derived);
    }
    if (w <= 1 || h <= 1 || w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max())
        return false;
    Width = static_cast<int>(w);
    Height = static_cast<int>(h);
    return true;
}

bool BatchResizeFits(int Width, int Height)
{
    // The product is formed in 64 bits, so two large sides cannot overflow before the bound is
    // checked.
    return Width > 0 && Height > 0 && int64_t{Width} * Height <= MaxBatchResizePixels;
}

TStretchFilter BatchResizeFilterOf(int Index)
{
    static const TStretchFilter Filters[] = {sfNearest, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell};
    // The list has six entries, so any index outside 0 to 5 falls back to sfCosine.
    return Index >= 0 && Index < 6 ? Filters[Index] : sfCosine;
}
