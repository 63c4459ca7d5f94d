// The file commands as one feature of the main window: open, close, the folder picker, the
// explorer and search windows, the two saves with the writer they use, and the unsaved-changes
// step that every command replacing the picture goes through. The form holds one and forwards the
// handlers to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "FormFeature.h"
#include "pixtaJPegExif.h"

class TBitmap;
class TForm1;
class TObject;

class TFileFeature : public TFormFeature {
public:
    // Encodes Bitmap at Quality into FileName, keeping the segments of Old; false when it could not.
    // Replaced, when given, is the file it replaces as it was read, and afterwards the written file
    // (SaveJpegKeepSegments).
    using TJpegWriter = std::function<bool(const std::string& FileName, uint8_t Quality, TBitmap* Bitmap,
                                           const tJPegStructure& Old, TFileStamp* Replaced)>;

    using TFormFeature::TFormFeature;

    void FILE_OpenImage1Click(TObject* Sender);
    void FILE_SaveImage1Click(TObject* Sender);
    void FILE_SaveImageAs1Click(TObject* Sender);
    void FILE_CloseImage1Click(TObject* Sender);
    void FILE_SelectFolderClick(TObject* Sender);
    void OPTIONS_SUBMENU_SetMainImageDecodingQuality1Click(TObject* Sender);
    void FILE_OpenDirectoryinExplorer1Click(TObject* Sender);
    void SearchDialog1Click(TObject* Sender);
    // The unsaved-changes step that loading, closing, the contact sheet and the screenshot share:
    // false on Cancel and when the save it starts is cancelled or fails.
    bool AskSaveBeforeReplacing();
    // How often that step has said false: a command that finds the count grown over a load knows
    // that the user kept the picture, not that the file failed to open.
    int ReplacingRefusals() const { return FReplacingRefusals; }
    // The folder a bare save target lands in: the listed folder (never the process's current one).
    std::string SaveFolder() const;
    // Writes the view's pixels to Path as Kind (ikJpeg, ikPng, ikBmp); on success the record takes
    // the file's names and kind and is no longer modified. A failed write leaves record and file as
    // they were: reported by a message, or raised as the platform's file error. Over the file the
    // image was read from, only that file as it was read is replaced; Confirmed, when given, is the
    // file the user confirmed to replace instead (a refused photo chosen again in Save As).
    void WriteCurrentImage(const std::string& Path, uint8_t Kind, const TFileStamp* Confirmed = nullptr);

    // The JPEG writer of the saves and the batch dialogs: SaveJpegKeepSegments unless another was
    // put in its place (tests put a failing one); an empty writer puts SaveJpegKeepSegments back.
    const TJpegWriter& JpegWriter() const { return FJpegWriter; }
    void SetJpegWriter(TJpegWriter Writer) { FJpegWriter = Writer ? std::move(Writer) : SaveJpegKeepSegments; }

private:
    TJpegWriter FJpegWriter = SaveJpegKeepSegments;
    int FReplacingRefusals = 0;
};
