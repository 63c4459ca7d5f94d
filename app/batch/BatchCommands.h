// The pieces of the batch commands that need no window: the per-file questions with their answers
// that hold for the rest of a run, the closing count line, the camera companion file of a ".THM"
// thumbnail, and the target size and resampling filter of the batch resize.
#pragma once

#include <cstdint>
#include <string>

#include "Raster32.h"

// The answers Yes to All and No to All of one run.
struct TBatchAnswers {
    bool YesToAll = false;
    bool NoToAll = false;
    int Last = 0;  // the modal result of the last question asked
};

enum TBatchStep { bsProceed, bsSkip, bsCancel };

// The overwrite question (Yes, No, Cancel, No to All, Yes to All) for an existing target; a Yes or
// No to All given earlier in the run answers it without asking.
TBatchStep AskOverwrite(TBatchAnswers& Answers, const std::string& TargetName);
// The deletion question (Yes, No, Cancel, Yes to All); only Yes to All holds for the rest of the run.
TBatchStep AskDelete(TBatchAnswers& Answers, const std::string& Name);

// The closing count line: None for 0, "1" + One for 1, else the count + Many.
std::string BatchCountLine(int Count, const std::string& None, const std::string& One, const std::string& Many);
// The log line of a file that failed: Line followed by the reason in brackets (nothing when there
// is none).
std::string BatchFailureLine(const std::string& Line, const std::string& Reason);
// The one box at the end of a run in which Failed files (at least one) could not be processed:
// how many, and where the reasons are; and for how many of them (OutOfDate) the list was out of date,
// with what helps.
std::string BatchFailureText(int Failed, int OutOfDate = 0);

// For an entry whose extension is ".THM" (any case): the entry name with its first ".THM" (any case)
// replaced by ".CRW"; otherwise empty.
std::string CompanionRawName(const std::string& Name);
// The name of the file in Folder that equals Name without regard to case (Name itself first);
// empty when there is none.
std::string FindFileIgnoringCase(const std::string& Folder, const std::string& Name);

// What the batch resize dialog holds when Start is pressed.
struct TBatchResizeRequest {
    bool Percent = false;     // "in Percent" mode, else "New Size"
    bool KeepAspect = true;   // the height follows from the width
    int NewWidth = 0, NewHeight = 0;
    int WidthPercent = 0, HeightPercent = 0;
};
// Whether Start may begin: the width (or width percentage) above 1, and the height (or height
// percentage) above 1 unless the ratio is kept.
bool BatchResizeValuesValid(const TBatchResizeRequest& Request);
// The target size of a SourceWidth x SourceHeight picture; false when the picture is to be skipped
// (a source or target side of 1 pixel or less). Sizes that leave the integer range are skipped too.
bool BatchResizeTarget(const TBatchResizeRequest& Request, int SourceWidth, int SourceHeight, int& Width, int& Height);
// The largest picture the batch resize makes, in pixels (1 GiB of 32-bit pixels): percentages of up
// to 1000 % would otherwise ask for tens of gigabytes for one camera photo.
constexpr int64_t MaxBatchResizePixels = MaxBitmapPixels;
bool BatchResizeFits(int Width, int Height);
// The filter at that position of the dialog's list; another index gives sfCosine.
TStretchFilter BatchResizeFilterOf(int Index);
