// Option commands of the options, view and window menus that apply their mark at once, the JPEG
// load-quality cycle, the thumbnail-size commands, the window colours, and the Options feature's
// commands that open the Options dialog.
#include <QLabel>
#include <cmath>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeView>

#include "MenuItems.h"
#include "SysUtils.h"
#include "Types.h"
#include "Unit1.h"
#include "Unit4_Options.h"
#include "WindowControls.h"

namespace {

// Reads the colour back as three bytes, red lowest, then green, then blue, and drops the top byte;
// for example 0x0000FFFF gives red 255, green 255, blue 0.
QColor ToQColor(int32_t WindowColor)
{
    const uint32_t rgb = ColorToRGB(MakeColor(WindowColor));
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// The font colour goes to the three text roles and the back colour to the three fill roles.
// Automatic background filling makes the widget draw its Window colour itself. A null widget is
// skipped.
void Paint(QWidget* W, int32_t Font, int32_t Back)
{
    if (!W)
        return;
    QPalette p = W->palette();
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(r, ToQColor(Font));
    for (QPalette::ColorRole r : {QPalette::Window, QPalette::Base, QPalette::Button})
        p.setColor(r, ToQColor(Back));
    W->setPalette(p);
    W->setAutoFillBackground(true);
}

// Repeated clicks of the hidden size commands would otherwise run the value past what an int holds.
int32_t ScaledDimension(int32_t Value, double Factor)
{
    // Truncates toward zero before the range check, so 150 * 1.25 = 187.5 becomes 187; a result at
    // or beyond either int limit is pinned to that limit.
    const double v = std::trunc(Value * Factor);
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

}  // namespace

// The mode cycles 0, 1, 2 and wraps back to 0 above 2. To show a given mode, callers store one
// less and click this command (ResetSettings, LoadRow), which also brings the captions and glyphs
// in line.
void TForm1::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1Click(TObject*)
{
    ++Settings.loadJpegQuality;
    if (Settings.loadJpegQuality > 2)
        Settings.loadJpegQuality = 0;
    const char* name = Settings.loadJpegQuality == 0 ? "High" : Settings.loadJpegQuality == 1 ? "Medium" : "Low";
    const int image = Settings.loadJpegQuality == 0 ? 116 : Settings.loadJpegQuality == 1 ? 115 : 114;
    // Both menu items share one image index; SpeedButton11 gets the same one when it exists.
    for (const TMenuId item : {mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1, mi::OPTIONS_SUBMENU_SetMainImageDecodingQuality1})
        Item(item).SetImageIndex(image);
    if (SpeedButton11)
        SpeedButton11->SetGlyph(image);
    // Only the step to mode 0 reloads, and only an unmodified image that came from a file, so
    // unsaved edits are not replaced by the reload.
    if (Settings.loadJpegQuality == 0 && !MainImage.Modified && !MainImage.FileName.empty())
        LoadImage(MainImage.Directory, MainImage.FileName, MainImage.ListIndex);
    for (const TMenuId item : {mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1, mi::OPTIONS_SUBMENU_SetMainImageDecodingQuality1})
        Item(item).SetCaption(std::string("Toggle Jpeg Loading Quality: ") + name);
}

void TForm1::OPTIONS_IncreaseThumbnailSizecontactsheetmodeonly1Click(TObject*)
{
    // Truncation keeps the two size commands from being exact inverses: 150 grows to 187, and 187
    // shrinks to 149 (187 * 0.8 = 149.6).
    Settings.thumbnailDimension = ScaledDimension(Settings.thumbnailDimension, 1.25);
}

void TForm1::OPTIONS_DecreaseThumbnailSizecontactsheetmodeonly1Click(TObject*)
{
    Settings.thumbnailDimension = ScaledDimension(Settings.thumbnailDimension, 1 / 1.25);
}

void TForm1::OPTIONS_Toggle_ShowThumbnailsImages1Click(TObject*)
{
    // The list is rebuilt so the changed thumbnail display shows at once.
    FlipMark(mi::OPTIONS_Toggle_ShowThumbnailsImages1);
    RefreshFileList(true);
}

void TForm1::OPTIONS_TOGGLE_ShowThumbnailsFilenames1Click(TObject*)
{
    FlipMark(mi::OPTIONS_TOGGLE_ShowThumbnailsFilenames1);
    RefreshFileList(true);
}

void TForm1::OPTIONS_Toggle_ShowHelpInfoinThumbview1Click(TObject*)
{
    // The mark's new state, as FlipMark returns it, is stored as the list widget's dynamic
    // ShowHint property.
    ListBox1->setProperty("ShowHint", FlipMark(mi::OPTIONS_Toggle_ShowHelpInfoinThumbview1));
}

void TForm1::OPTIONS_Toggle_InterpolateImage1Click(TObject*)
{
    const bool on = FlipMark(mi::OPTIONS_Toggle_InterpolateImage1);
    // Without a loaded bitmap only the mark changes; otherwise the filter is linear with the mark
    // on and nearest with it off, and the display is redrawn.
    if (Image321 && Image321->Bitmap()) {
        Image321->Bitmap()->SetStretchFilter(on ? sfLinear : sfNearest);
        UpdateDisplay(false);
    }
}

void TForm1::OPTIONS_Toggle_ShowImageScrollbars1Click(TObject*)
{
    const bool on = FlipMark(mi::OPTIONS_Toggle_ShowImageScrollbars1);
    // The bar size is 10 with the mark on and -1 with it off; without a bitmap nothing but the
    // mark changes.
    if (Image321 && Image321->Bitmap())
        Image321->ScrollBars()->SetSize(on ? 10 : -1);
}

void TForm1::VIEW_TOGGLE_ShowEmbeddedThumbnail1Click(TObject*)
{
    Panel11->setVisible(FlipMark(mi::VIEW_TOGGLE_ShowEmbeddedThumbnail1));
}

void TForm1::OPTIONS_Toggle_ShowMiniaturImage1Click(TObject*)
{
    Panel9->setVisible(FlipMark(mi::OPTIONS_Toggle_ShowMiniaturImage1));
}

void TForm1::OPTIONS_Toggle_ShowHistogram1Click(TObject*)
{
    Panel8->setVisible(FlipMark(mi::OPTIONS_Toggle_ShowHistogram1));
}

void TForm1::window_Toggle_ShowDirectroySelectBox1Click(TObject*)
{
    const bool shown = FlipMark(mi::window_Toggle_ShowDirectroySelectBox1);
    // The splitter is shown and hidden together with the panel it separates.
    Panel7->setVisible(shown);
    Splitter2->setVisible(shown);
}

void TForm1::OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1Click(TObject*)
{
    FlipMark(mi::OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1);
    // Visibility is set again from the show mark, not from the dock mark, so docking never changes
    // whether the panel is shown.
    Panel11->setVisible(Marked(mi::VIEW_TOGGLE_ShowEmbeddedThumbnail1));
}

void TForm1::OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1Click(TObject*)
{
    FlipMark(mi::OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1);
    // As for the embedded thumbnail: the miniature's visibility follows its show mark.
    Panel9->setVisible(Marked(mi::OPTIONS_Toggle_ShowMiniaturImage1));
}

void TForm1::OPTIONS_TOGGLE_DockHistogramtoExifInfoField1Click(TObject*)
{
    FlipMark(mi::OPTIONS_TOGGLE_DockHistogramtoExifInfoField1);
    // As for the embedded thumbnail: the histogram's visibility follows its show mark.
    Panel8->setVisible(Marked(mi::OPTIONS_Toggle_ShowHistogram1));
}

// Options that other commands read when they run: the click only flips the mark.
void TForm1::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1Click(TObject*) { FlipMark(mi::OPTIONS_TOGGLE_AutoRotateMainImageatLoad1); }

void TForm1::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1Click(TObject*)
{
    FlipMark(mi::OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1);
}

void TForm1::OPTIONS_TOGGLE_ShowFilenamesinContactsheet1Click(TObject*)
{
    FlipMark(mi::OPTIONS_TOGGLE_ShowFilenamesinContactsheet1);
}

void TForm1::OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1Click(TObject*)
{
    FlipMark(mi::OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1);
    // A crop frame on screen shows the new state at its next paint.
    if (Image321)
        Image321->Invalidate();
}

void TForm1::OPTIONS_Toggle_ChangesnotSavedWarning1Click(TObject*) { FlipMark(mi::OPTIONS_Toggle_ChangesnotSavedWarning1); }

void TForm1::OPTIONS_Toggle_AutoRenameExistingFiles1Click(TObject*) { FlipMark(mi::OPTIONS_Toggle_AutoRenameExistingFiles1); }

void TForm1::OPTIONS_Toggle_OverwriteExistingFileWarning1Click(TObject*)
{
    FlipMark(mi::OPTIONS_Toggle_OverwriteExistingFileWarning1);
}

void TForm1::OPTIONS_Toggle_AutoSaveImageBeforeLoad1Click(TObject*) { FlipMark(mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1); }

// The default view mode: the mark chooses what a load does; the click applies it to the image now.
void TForm1::OPTIONS_SUB_RADIO_FitToScreen1Click(TObject*)
{
    // The radio is checked directly, without its own click, and the matching view command is
    // clicked so the current image takes the mode now.
    Item(mi::OPTIONS_SUB_RADIO_FitToScreen1).SetChecked(true);
    Click(mi::VIEW_FitonScreen1);
}

void TForm1::OPTIONS_SUB_RADIO_OriginalSize1Click(TObject*)
{
    Item(mi::OPTIONS_SUB_RADIO_OriginalSize1).SetChecked(true);
    Click(mi::VIEW_OriginalSize1);
}

// ---- The Options dialog ----

void TOptionsFeature::ShowOptionsDialog(const std::string& PageName)
{
    // The callback writes a picked colour into the window's settings and repaints the image while
    // the dialog is still open.
    auto* dialog = new TForm4(&F, F.Settings, [this](int32_t Color) {
        F.Settings.myBackColor_mainimage = Color;
        F.ApplyImageBackColor();
    });
    // Form4 names the dialog only for the length of this call; TForget clears it on every way out,
    // including an exception from ShowPseudoModal.
    Form4 = dialog;
    struct TForget {
        ~TForget() { Form4 = nullptr; }
    } forget;
    // The names passed by the commands below are the dialog's tab sheet names.
    dialog->SetActivePage(PageName);
    F.ShowPseudoModal(dialog);
    // However the dialog was closed, its settings are the window's now (it is released later). The
    // window was disabled meanwhile: nothing else changed them.
    F.Settings = dialog->Settings();
    // The application names may have changed, so the Extern menu captions are rebuilt.
    F.SetExternalCaptions();
}

void TOptionsFeature::OPTIONS_SETTINGS_MagnifierSettings1Click(TObject*) { ShowOptionsDialog("TabSheet9"); }

void TOptionsFeature::bvClick(TObject*) { ShowOptionsDialog("TabSheet3"); }

void TOptionsFeature::OPTIONS_SETTINGS_SepiaEffectSettings1Click(TObject*) { ShowOptionsDialog("TabSheet1"); }

void TOptionsFeature::OPTIONS_SETTINGS_ExternalApplicationsSettings1Click(TObject*) { ShowOptionsDialog("TabSheet2"); }

void TOptionsFeature::OPTIONS_SETTINGS_ColorSettings1Click(TObject*) { ShowOptionsDialog("TabSheet4"); }

void TForm1::ApplyImageBackColor()
{
    // Invalidate only queues a paint; repaint paints at once, so the new colour shows before the
    // caller goes on.
    Image321->SetColor(MakeColor(Settings.myBackColor_mainimage));
    Image321->Invalidate();
    Image321->repaint();
}

void TForm1::ApplyColors()
{
    // The central widget comes first: its palette spreads to its children, and each widget painted
    // after it sets its own roles over it.
    Paint(centralWidget(), Settings.myFontColor_form, Settings.myBackColor_form);
    {
        // The information label gets only its text and window roles, from the exifinfo colours.
        QPalette p = Label1->palette();
        p.setColor(QPalette::WindowText, ToQColor(Settings.myFontColor_exifinfo));
        p.setColor(QPalette::Window, ToQColor(Settings.myBackColor_exifinfo));
        Label1->setPalette(p);
    }
    // The main image's font colour goes into its bitmap's font. Its back colour goes through
    // ApplyImageBackColor, the same path the Options dialog's callback uses.
    Image321->Bitmap()->Font().SetColor(MakeColor(Settings.myFontColor_mainimage));
    ApplyImageBackColor();
    // Each panel is painted together with the widget it holds, so both show the same pair of
    // colours; the two memo panels share the memobox colours.
    Paint(Panel2, Settings.myFontColor_thumbnails, Settings.myBackColor_thumbnails);
    Paint(ListBox1, Settings.myFontColor_thumbnails, Settings.myBackColor_thumbnails);
    Paint(Panel7, Settings.myFontColor_directory, Settings.myBackColor_directory);
    Paint(ShellTreeView1, Settings.myFontColor_directory, Settings.myBackColor_directory);
    Paint(DirectoryListBox1, Settings.myFontColor_directory, Settings.myBackColor_directory);
    Paint(Panel5, Settings.myFontColor_memobox, Settings.myBackColor_memobox);
    Paint(Memo2, Settings.myFontColor_memobox, Settings.myBackColor_memobox);
    Paint(Panel12, Settings.myFontColor_memobox, Settings.myBackColor_memobox);
    Paint(Memo3, Settings.myFontColor_memobox, Settings.myBackColor_memobox);
}
