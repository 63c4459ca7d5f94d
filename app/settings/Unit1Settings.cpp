// The settings file: the table of its value settings, the menu marks it keeps, reset to the
// defaults, load and save driven by them, and the menu commands that expose them.
#include <algorithm>
#include <cstdint>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "Files.h"
#include "IniFiles.h"
#include "MenuItems.h"
#include "SettingsKeys.h"
#include "Unit1.h"
#include "WindowControls.h"
#include "pixtaTools.h"

namespace {

// The primary screen's full size, or 1024 x 768 when Qt reports no screen; it feeds the
// ScreenWidth and ScreenHeight defaults.
QSize ScreenSize()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

// The bounds the file keeps: the normal ones, also while the window is maximised.
QRect NormalBounds(const TForm1& f)
{
    // Any of the three states counts as not normal, and then normalGeometry gives the restore
    // bounds, so a maximised window still saves the size it returns to.
    const bool normal = !(f.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    return normal ? QRect(f.pos(), f.size()) : f.normalGeometry();
}

// Strings points to a five-element string array in the settings block, and Index picks one element
// at compile time; the two captureless lambdas read and write that element.
template <std::string (TSettingsBlock::*Strings)[5], int Index> constexpr TTextAccess Element()
{
    return {[](const TForm1& f) { return (f.Settings.*Strings)[Index]; },
            [](TForm1& f, const std::string& v) { (f.Settings.*Strings)[Index] = v; }};
}

// Panel points to a TForm1 member widget. The value is the size AlignSize reports for it, and
// writing goes through SetAlignSize.
template <auto Panel> constexpr TIntAccess PanelSize()
{
    return {[](const TForm1& f) { return int32_t{AlignSize(f.*Panel)}; }, [](TForm1& f, int32_t v) { SetAlignSize(f.*Panel, v); }};
}

// Each getter reads the normal bounds. Each setter moves or resizes the current window and keeps
// the other coordinate, so the four rows can be applied one at a time.
constexpr TIntAccess FormTop{[](const TForm1& f) { return int32_t{NormalBounds(f).y()}; },
                             [](TForm1& f, int32_t v) { f.move(f.x(), v); }};
constexpr TIntAccess FormLeft{[](const TForm1& f) { return int32_t{NormalBounds(f).x()}; },
                              [](TForm1& f, int32_t v) { f.move(v, f.y()); }};
constexpr TIntAccess FormWidth{[](const TForm1& f) { return int32_t{NormalBounds(f).width()}; },
                               [](TForm1& f, int32_t v) { f.resize(v, f.height()); }};
constexpr TIntAccess FormHeight{[](const TForm1& f) { return int32_t{NormalBounds(f).height()}; },
                                [](TForm1& f, int32_t v) { f.resize(f.width(), v); }};
// The file list's folder is read from and written to the list itself, not the settings block.
constexpr TTextAccess ListFolder{[](const TForm1& f) { return f.FileListBox1->Directory(); },
                                 [](TForm1& f, const std::string& v) { f.FileListBox1->SetDirectory(v); }};

using enum TSettingRule;

// Every value setting once, in file order: section, key, where it lives (mostly a field of the
// settings block), default, the range the Options dialog offers, and what it needs beyond reset,
// load and save as they are.
constexpr TSettingRow Rows[] = {
    {"Form4_Options", "magnifier_interpolate", &TSettingsBlock::magnifier_interpolate, false},
    // The magnifier's values divide by their size.
    {"Form4_Options", "magnifier_size", &TSettingsBlock::magnifier_size, 200, "", 50, 500, Clamped},
    {"Form4_Options", "magnifier_rotation", &TSettingsBlock::magnifier_rotation, 0, "", 0, 255},
    {"Form4_Options", "magnifier_magnification", &TSettingsBlock::magnifier_magnification, 100, "", 100, 500, Clamped},
    {"Form4_Options", "thumbnail_padded", &TSettingsBlock::thumbnail_padded, true},
    // The frame of "Resize to Thumbnail" is allocated from these.
    {"Form4_Options", "thumbnail_width", &TSettingsBlock::thumbnail_width, 160, "", 20, 500, Clamped},
    {"Form4_Options", "thumbnail_height", &TSettingsBlock::thumbnail_height, 160, "", 20, 500, Clamped},
    {"Form4_Options", "thumbnail_padcolor", &TSettingsBlock::thumbnail_padcolor, 0x111111},
    {"Form4_Options", "effect_sepia_depth", &TSettingsBlock::effect_sepia_depth, 25, "", 0, 150},
    {"Form4_Options", "externalapplication1_name", Element<&TSettingsBlock::externalapplication_name, 0>(), 0, "Application #1"},
    {"Form4_Options", "externalapplication1_file", Element<&TSettingsBlock::externalapplication_file, 0>(), 0, ""},
    {"Form4_Options", "externalapplication1_param", Element<&TSettingsBlock::externalapplication_param, 0>(), 0, "%1"},
    {"Form4_Options", "externalapplication2_name", Element<&TSettingsBlock::externalapplication_name, 1>(), 0, "Application #2"},
    {"Form4_Options", "externalapplication2_file", Element<&TSettingsBlock::externalapplication_file, 1>(), 0, ""},
    {"Form4_Options", "externalapplication2_param", Element<&TSettingsBlock::externalapplication_param, 1>(), 0, "%1"},
    {"Form4_Options", "externalapplication3_name", Element<&TSettingsBlock::externalapplication_name, 2>(), 0, "Application #3"},
    {"Form4_Options", "externalapplication3_file", Element<&TSettingsBlock::externalapplication_file, 2>(), 0, ""},
    {"Form4_Options", "externalapplication3_param", Element<&TSettingsBlock::externalapplication_param, 2>(), 0, "%1"},
    {"Form4_Options", "externalapplication4_name", Element<&TSettingsBlock::externalapplication_name, 3>(), 0, "Application #4"},
    {"Form4_Options", "externalapplication4_file", Element<&TSettingsBlock::externalapplication_file, 3>(), 0, ""},
    {"Form4_Options", "externalapplication4_param", Element<&TSettingsBlock::externalapplication_param, 3>(), 0, "%1"},
    // The desktop's own picture viewer: xdg-open hands the file to whatever the user chose for it.
    {"Form4_Options", "externalapplication5_name", Element<&TSettingsBlock::externalapplication_name, 4>(), 0, "System Image Viewer"},
    {"Form4_Options", "externalapplication5_file", Element<&TSettingsBlock::externalapplication_file, 4>(), 0, "xdg-open"},
    {"Form4_Options", "externalapplication5_param", Element<&TSettingsBlock::externalapplication_param, 4>(), 0, "%1"},
    {"Directories", "copymoveToFolder", &TSettingsBlock::copymoveToFolder, 0, ""},
    // Window colours ($00BBGGRR, or $FF0000nn for system colour nn), then 32-bit ARGB colours.
    {"Color", "myFontColor_form", &TSettingsBlock::myFontColor_form, int32_t(0xFF000012u)},
    {"Color", "myBackColor_form", &TSettingsBlock::myBackColor_form, int32_t(0xFF00000Fu)},
    {"Color", "myFontColor_exifinfo", &TSettingsBlock::myFontColor_exifinfo, 0x0000FFFF},
    {"Color", "myBackColor_exifinfo", &TSettingsBlock::myBackColor_exifinfo, 0},
    {"Color", "myFontColor_mainimage", &TSettingsBlock::myFontColor_mainimage, 0x0000FFFF},
    {"Color", "myBackColor_mainimage", &TSettingsBlock::myBackColor_mainimage, 0},
    {"Color", "myFontColor_thumbnails", &TSettingsBlock::myFontColor_thumbnails, 0x00FFFFFF},
    {"Color", "myBackColor_thumbnails", &TSettingsBlock::myBackColor_thumbnails, 0},
    {"Color", "myFontColor_directory", &TSettingsBlock::myFontColor_directory, 0x00FFFFFF},
    {"Color", "myBackColor_directory", &TSettingsBlock::myBackColor_directory, 0},
    {"Color", "myFontColor_memobox", &TSettingsBlock::myFontColor_memobox, 0x0000FFFF},
    {"Color", "myBackColor_memobox", &TSettingsBlock::myBackColor_memobox, 0},
    {"Color", "myFontColor_Histogram", &TSettingsBlock::myFontColor_Histogram, int32_t(0xFF7F7F7Fu)},
    {"Color", "myBackColor_Histogram", &TSettingsBlock::myBackColor_Histogram, int32_t(0xFF000000u)},
    {"Color", "myFontColor_miniimage", &TSettingsBlock::myFontColor_miniimage, 0},
    {"Color", "myBackColor_miniimage", &TSettingsBlock::myBackColor_miniimage, int32_t(0xFF000000u)},
    {"Color", "myBackColor_ContactSheet", &TSettingsBlock::myBackColor_ContactSheet, int32_t(0xFFFEFFFFu)},
    {"Color", "myFill_Color_LayerCrop", &TSettingsBlock::myFill_Color_LayerCrop, int32_t(0xFFFFFF00u)},
    {"Color", "myFrameColor_LayerCrop", &TSettingsBlock::myFrameColor_LayerCrop, int32_t(0xFFFFFF00u)},
    {"Color", "myFill_Color_LayerZoom", &TSettingsBlock::myFill_Color_LayerZoom, int32_t(0xFF0000FFu)},
    {"Color", "myFrameColor_LayerZoom", &TSettingsBlock::myFrameColor_LayerZoom, int32_t(0xFF0000FFu)},
    {"Color", "myFill_Color_LayerRest", &TSettingsBlock::myFill_Color_LayerRest, int32_t(0xFF007F00u)},
    {"Color", "myFrameColor_LayerRest", &TSettingsBlock::myFrameColor_LayerRest, int32_t(0xFF007F00u)},
    {"Dirs", "PSpluginDirectory", &TSettingsBlock::PSpluginDirectory, 0, "", NoMinimum, NoMaximum, Folder},
    {"Dirs", "FileListBox1_Directory", ListFolder, 0, "", NoMinimum, NoMaximum, TSettingRule::ListedFolder},
    {"Dims", "formTop", FormTop, 0},
    {"Dims", "formLeft", FormLeft, 30},
    // A size from the file is only a wish: never below a usable window, never absurdly large.
    {"Dims", "formWidth ", FormWidth, -60, "", 200, 32767, ScreenWidth},
    {"Dims", "formHeight", FormHeight, -30, "", 150, 32767, ScreenHeight},
    {"Dims", "panel6.Width", PanelSize<&TForm1::Panel6>(), 170, "", 0, 32767, Clamped},
    {"Dims", "panel7.Height", PanelSize<&TForm1::Panel7>(), 65, "", 0, 32767, Clamped},
    {"Dims", "panel5.Height", PanelSize<&TForm1::Panel5>(), 80, "", 0, 32767, Clamped},
    {"Dims", "label1.Width", PanelSize<&TForm1::Label1>(), 190, "", 0, 32767, Clamped},
    {"Dims", "panel3.Height", PanelSize<&TForm1::Panel3>(), 25, "", 0, 32767, Clamped},
    {"Dims", "panel1.Height", PanelSize<&TForm1::Panel1>(), 17, "", 0, 32767, Clamped},
    // The three inset sizes follow the information field's width at a reset (PlaceInsets).
    {"Sets", "myThumbnailwidth", &TSettingsBlock::myThumbnailwidth, 120},
    {"Sets", "myMiniImagewidth", &TSettingsBlock::myMiniImagewidth, 90},
    {"Sets", "histogram.width", &TSettingsBlock::histogram_width, 180},
    {"Sets", "InitFile.saveJpegQuality", &TSettingsBlock::saveJpegQuality, 90, "", 1, 100},
    {"Sets", "InitFile.loadJpegQuality", &TSettingsBlock::loadJpegQuality, 0, "", 0, 2, LoadQuality},
    {"Sets", "thumbnailDimension", &TSettingsBlock::thumbnailDimension, 150},
};

// Every key in file order: the value rows, with the menu marks between the colours and the folders.
template <class Row, class Mark> void InFileOrder(Row&& OnRow, Mark&& OnMark)
{
    // The marks are visited once, just before the first Dirs row, which places them between the
    // Color and Dirs sections both in the saved file and in SettingsKeyOrder.
    bool marksDone = false;
    for (const TSettingRow& r : Rows) {
        // Section is a plain character pointer, so it is turned into a string to compare text
        // rather than addresses.
        if (!marksDone && std::string(r.Section) == "Dirs") {
            for (size_t i = 0; i < MenuSettingKeyCount; ++i)
                OnMark(MenuSettingKeys[i]);
            marksDone = true;
        }
        OnRow(r);
    }
}

// lo is tested first; for example Clamp(600, 50, 500) gives 500 and Clamp(20, 50, 500) gives 50.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Only these three rules clamp a loaded number. Folder and ListedFolder act on text, and
// LoadQuality bounds its number itself in LoadRow.
bool Clamps(TSettingRule Rule) { return Rule == Clamped || Rule == ScreenWidth || Rule == ScreenHeight; }

// Inherits the call operators of all the given lambdas, so std::visit can choose the one whose
// parameter matches the variant's current alternative.
template <class... F> struct TOverload : F... {
    using F::operator()...;
};
// Older compilers deduce no aggregate's template arguments by themselves.
template <class... F> TOverload(F...) -> TOverload<F...>;

// Applied only to numbers read from the file. For example, a stored magnifier_size of 1000 loads
// as 500, while defaults are set unclamped.
int32_t InRange(const TSettingRow& r, int32_t v) { return Clamps(r.Rule) ? Clamp(v, r.Minimum, r.Maximum) : v; }

// The row's default; StartFolder is the file list's folder after a reset.
void ResetRow(TForm1& f, const TSettingRow& r, const std::string& StartFolder)
{
    const QSize screen = ScreenSize();
    // Screen rules store an offset from the screen size: on a 1920 x 1080 screen, formWidth resets
    // to 1920 - 60 = 1860 and formHeight to 1080 - 30 = 1050.
    const int32_t number = r.Rule == ScreenWidth ? screen.width() + r.Default
                           : r.Rule == ScreenHeight ? screen.height() + r.Default
                                                    : r.Default;
    // Text rows take their DefaultText, except the file list folder, which takes the start folder
    // the caller chose.
    const std::string text = r.Rule == TSettingRule::ListedFolder ? StartFolder : r.DefaultText;
    TSettingsBlock& s = f.Settings;
    // A bool row is true when its number is nonzero, a uint16_t row takes the number cast to 16
    // bits, and accessor rows go through their setter.
    std::visit(TOverload{[&](bool TSettingsBlock::*m) { s.*m = number != 0; },
                         [&](int32_t TSettingsBlock::*m) { s.*m = number; },
                         [&](uint16_t TSettingsBlock::*m) { s.*m = static_cast<uint16_t>(number); },
                         [&](std::string TSettingsBlock::*m) { s.*m = text; },
                         [&](const TTextAccess& a) { a.Set(f, text); },
                         [&](const TIntAccess& a) { a.Set(f, number); }},
               r.Field);
}

// The stored value, the current one being the default of its key.
void LoadRow(TForm1& f, const TSettingRow& r, const TIniFile& ini)
{
    // The current value is the fallback, so a missing key leaves the setting as it is; the result
    // then passes InRange.
    const auto number = [&](int32_t Current) { return InRange(r, ini.ReadInteger(r.Section, r.Key, Current)); };
    const auto text = [&](const std::string& Current) {
        const std::string v = ini.ReadString(r.Section, r.Key, Current);
        // A folder path gets a trailing separator. A listed folder that no longer exists is
        // replaced by the root, so the file list is not sent to a missing folder.
        if (r.Rule == Folder)
            return AddTrailingSeparator(v);
        if (r.Rule == TSettingRule::ListedFolder)
            return DirectoryExists(v) ? AddTrailingSeparator(v) : std::string("/");
        return v;
    };
    TSettingsBlock& s = f.Settings;
    // A missing bool key keeps the current value.
    std::visit(TOverload{[&](bool TSettingsBlock::*m) { s.*m = ini.ReadBool(r.Section, r.Key, s.*m); },
                         [&](int32_t TSettingsBlock::*m) {
                             // Only the load-quality row takes the second path.
                             if (r.Rule != LoadQuality) {
                                 s.*m = number(s.*m);
                                 return;
                             }
                             // Lowered by one before the cycle raises it again: in 64 bits, so that the
                             // lowest stored number does not overflow; a value below the range would
                             // otherwise stay out of it (the cycle only wraps above its maximum).
                             const int64_t lowered = int64_t{ini.ReadInteger(r.Section, r.Key, s.*m)} - 1;
                             // The range 0 to 2 gives the bounds -1 and 2, and the click then adds
                             // one and wraps. Stored 2 becomes 1, then 2; stored 0 becomes -1,
                             // then 0; stored 7 becomes 6, is clamped to 2, then becomes 3, which
                             // wraps to 0.
                             s.*m = static_cast<int32_t>(std::clamp<int64_t>(lowered, int64_t{r.Minimum} - 1, r.Maximum));
                             // The click runs the quality cycle handler, which also sets the
                             // captions and glyph and may reload the image.
                             f.Click(mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1);
                         },
                         // 16 bits: a stored number is taken modulo 65536.
                         [&](uint16_t TSettingsBlock::*m) { s.*m = static_cast<uint16_t>(ini.ReadInteger(r.Section, r.Key, s.*m)); },
                         [&](std::string TSettingsBlock::*m) { s.*m = text(s.*m); },
                         [&](const TTextAccess& a) { a.Set(f, text(a.Get(f))); },
                         [&](const TIntAccess& a) { a.Set(f, number(a.Get(f))); }},
               r.Field);
}

// Values are written as they are, without InRange. Accessor rows read the live window, so the
// sizes and folder are taken at save time.
void SaveRow(const TForm1& f, const TSettingRow& r, TIniFile& ini)
{
    const TSettingsBlock& s = f.Settings;
    std::visit(TOverload{[&](bool TSettingsBlock::*m) { ini.WriteBool(r.Section, r.Key, s.*m); },
                         [&](int32_t TSettingsBlock::*m) { ini.WriteInteger(r.Section, r.Key, s.*m); },
                         [&](uint16_t TSettingsBlock::*m) { ini.WriteInteger(r.Section, r.Key, s.*m); },
                         [&](std::string TSettingsBlock::*m) { ini.WriteString(r.Section, r.Key, s.*m); },
                         [&](const TTextAccess& a) { ini.WriteString(r.Section, r.Key, a.Get(f)); },
                         [&](const TIntAccess& a) { ini.WriteInteger(r.Section, r.Key, a.Get(f)); }},
               r.Field);
}

// A linear pass over the table in file order, comparing section text.
template <class F> void ForSection(const char* Section, F&& Each)
{
    for (const TSettingRow& r : Rows)
        if (std::string(r.Section) == Section)
            Each(r);
}

}  // namespace

// The whole table in file order.
std::span<const TSettingRow> SettingRows() { return Rows; }

// A linear search that matches section and key exactly, including the trailing space of the
// "formWidth " key; an unknown pair throws std::out_of_range.
const TSettingRow& SettingRow(const std::string& Section, const std::string& Key)
{
    for (const TSettingRow& r : Rows)
        if (Section == r.Section && Key == r.Key)
            return r;
    throw std::out_of_range("no settings row for " + Section + "/" + Key);
}

// Section View, then section Menu: each key with its item, kind and reset default.
const TMenuSettingKey MenuSettingKeys[] = {
    {"View", "VIEW_TOGGLE_ShowOverExposure1", "VIEW_TOGGLE_ShowOverExposure1", false, true},
    {"View", "VIEW_TOGGLE_ShowUnderExposure1", "VIEW_TOGGLE_ShowUnderExposure1", false, false},
    {"Menu", "LAYER_Toggle_CropLayer", "LAYER_Toggle_CropLayer", false, false},
    {"Menu", "LAYER_Toggle_ZoomLayer1", "LAYER_Toggle_ZoomLayer1", false, false},
    {"Menu", "LAYER_Toggle_MagnifyLayer1", "LAYER_Toggle_MagnifyLayer1", false, false},
    {"Menu", "LAYER_Toggle_DragLayer1", "LAYER_Toggle_DragLayer1", false, true},
    {"Menu", "LAYER_RADIO_FreeSize1", "LAYER_RADIO_FreeSize1", true, true},
    {"Menu", "LAYER_RADIO_Layer11Mode", "LAYER_RADIO_Layer11Mode", true, false},
    {"Menu", "LAYER_RADIO_Layer23Mode", "LAYER_RADIO_Layer23Mode", true, false},
    {"Menu", "LAYER_RADIO_Layer32Mode", "LAYER_RADIO_Layer32Mode", true, false},
    {"Menu", "LAYER_RADIO_Layer1144Mode1", "LAYER_RADIO_Layer1144Mode1", true, false},
    {"Menu", "LAYER_RADIO_Layer1441Mode1", "LAYER_RADIO_Layer1441Mode1", true, false},
    {"Menu", "OPTIONS_Toggle_AutoSaveImageBeforeLoad1", "OPTIONS_Toggle_AutoSaveImageBeforeLoad1", false, false},
    {"Menu", "OPTIONS_Toggle_ChangesnotSavedWarning1", "OPTIONS_Toggle_ChangesnotSavedWarning1", false, false},
    {"Menu", "OPTIONS_Toggle_OverwriteExistingFileWarning1", "OPTIONS_Toggle_OverwriteExistingFileWarning1", false, true},
    {"Menu", "OPTIONS_Toggle_AutoRenameExistingFiles1", "OPTIONS_Toggle_AutoRenameExistingFiles1", false, false},
    {"Menu", "OPTIONS_Toggle_InterpolateImage1", "OPTIONS_Toggle_InterpolateImage1", false, false},
    {"Menu", "VIEW_TOGGLE_ShowEmbeddedThumbnail1", "VIEW_TOGGLE_ShowEmbeddedThumbnail1", false, false},
    {"Menu", "OPTIONS_Toggle_ShowMiniaturImage1", "OPTIONS_Toggle_ShowMiniaturImage1", false, true},
    {"Menu", "OPTIONS_Toggle_ShowHistogram1", "OPTIONS_Toggle_ShowHistogram1", false, true},
    {"Menu", "OPTIONS_Toggle_ShowHelpInfoinThumbview1", "OPTIONS_Toggle_ShowHelpInfoinThumbview1", false, true},
    {"Menu", "OPTIONS_Toggle_ThumbSheetView1", "OPTIONS_Toggle_ThumbSheetView1", false, false},
    {"Menu", "OPTIONS_Toggle_ShowThumbnailsImages1", "OPTIONS_Toggle_ShowThumbnailsImages1", false, false},
    {"Menu", "OPTIONS_TOGGLE_ShowThumbnailsFilenames1", "OPTIONS_TOGGLE_ShowThumbnailsFilenames1", false, true},
    {"Menu", "OPTIONS_Toggle_ShowImageScrollbars1", "OPTIONS_Toggle_ShowImageScrollbars1", false, false},
    {"Menu", "OPTIONS_Toggle_RecursiveBroseforPSPlugins1", "OPTIONS_Toggle_RecursiveBroseforPSPlugins1", false, false},
    {"Menu", "OPTIONS_SUB_RADIO_FitToScreen1", "OPTIONS_SUB_RADIO_FitToScreen1", true, true},
    {"Menu", "OPTIONS_SUB_RADIO_OriginalSize1", "OPTIONS_SUB_RADIO_OriginalSize1", true, false},
    {"Menu", "OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1", "OPTIONS_TOGGLE_CreateContactSheetatDirectoryChange1", false, true},
    {"Menu", "OPTIONS_TOGGLE_ShowFilenamesinContactsheet1", "OPTIONS_TOGGLE_ShowFilenamesinContactsheet1", false, true},
    {"Menu", "OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1", "OPTIONS_TOGGLE_HighlightCuttingAreainCropMode1", false, true},
    {"Menu", "OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1", "OPTIONS_TOGGLE_DockThumbnailImagetoExifInfoFIeld1", false, true},
    {"Menu", "OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1", "OPTIONS_TOGGLE_DockMiniaturImagetoExifInfoField1", false, true},
    {"Menu", "OPTIONS_TOGGLE_DockHistogramtoExifInfoField1", "OPTIONS_TOGGLE_DockHistogramtoExifInfoField1", false, false},
    {"Menu", "OPTIONS_TOGGLE_AutoRotateMainImageatLoad1", "OPTIONS_TOGGLE_AutoRotateMainImageatLoad1", false, true},
    {"Menu", "OPTIONS_Toggle_AutohideMainimageInfo", "OPTIONS_Toggle_AutohideMainimageInfo", false, false},
    {"Menu", "OPTIONS_Toggle_AutohideToolbar1", "OPTIONS_Toggle_AutohideToolbar1", false, true},
    {"Menu", "OPTIONS_Toggle_AutohideThumbnails1", "OPTIONS_Toggle_AutohideThumbnails1", false, false},
    {"Menu", "OPTIONS_Toggle_AutohideMemoField1", "OPTIONS_Toggle_AutohideMemoField1", false, true},
    {"Menu", "OPTIONS_TOGGLE_AutoSaveSettings1", "OPTIONS_TOGGLE_AutoSaveSettings1", false, true},
    {"Menu", "OPTIONS_SUB_RADIO_byDate1", "OPTIONS_SUB_RADIO_byDate1", true, false},
    {"Menu", "OPTIONS_SUB_RADIO_bySize1", "OPTIONS_SUB_RADIO_bySize1", true, false},
    {"Menu", "OPTIONS_SUB_RADIO_byName1", "OPTIONS_SUB_RADIO_byName1", true, false},
    {"Menu", "OPTIONS_SUB_RADIO_none1", "OPTIONS_SUB_RADIO_none1", true, true},
    {"Menu", "OPTIONS_SUB_RADIO_Ascending1", "OPTIONS_SUB_RADIO_Ascending1", true, true},
    {"Menu", "OPTIONS_SUB_RADIO_Descending1", "OPTIONS_SUB_RADIO_Descending1", true, false},
    {"Menu", "window_radio_Maximize1", "window_radio_Maximize1", true, false},
    {"Menu", "window_radio_Normal1", "Window_radio_Normal1", true, true},
    {"Menu", "WINDOW_MAXMODE_RADIO_NormalMaximize1", "WINDOW_MAXMODE_RADIO_NormalMaximize1", true, true},
    {"Menu", "WINDOW_MAXMODE_RADIO_WithoutFrames1", "WINDOW_MAXMODE_RADIO_WithoutFrames1", true, false},
    {"Menu", "window_toggle_ViewTitleBar1", "window_toggle_ViewTitleBar1", false, true},
    {"Menu", "window_toggle_ViewToolBar1", "window_toggle_ViewToolBar1", false, false},
    {"Menu", "window_toggle_ViewStatusBar3", "window_toggle_ViewStatusBar3", false, true},
    {"Menu", "window_toggle_ViewMemoField1", "window_Toggle_ViewMemoField1", false, false},
    {"Menu", "window_toggle_ViewThumbnailsBar1", "window_toggle_ViewThumbnailsBar1", false, true},
    {"Menu", "window_toggle_ShowDirectroySelectBox1", "window_Toggle_ShowDirectroySelectBox1", false, true},
    {"Menu", "window_toggle_ViewInfoField2", "window_toggle_ViewInfoField2", false, true},
};
// The element count comes from the array itself, so adding a key needs no other change here; every
// loop over the marks uses it.
const size_t MenuSettingKeyCount = sizeof MenuSettingKeys / sizeof MenuSettingKeys[0];

// Built with InFileOrder, the same walk SaveSettings uses, so this list matches the order in which
// the keys are written.
std::vector<std::pair<std::string, std::string>> SettingsKeyOrder()
{
    std::vector<std::pair<std::string, std::string>> keys;
    InFileOrder([&keys](const TSettingRow& r) { keys.emplace_back(r.Section, r.Key); },
                [&keys](const TMenuSettingKey& k) { keys.emplace_back(k.Section, k.Key); });
    return keys;
}

// The mark is first set to the opposite and then the item is clicked. With a handler that flips
// the mark, like the FlipMark commands, the mark ends at Wanted, and the handler's effects, such
// as showing a panel, run with it.
void TForm1::ApplyToggle(TMenuItem& Toggle, bool Wanted)
{
    Toggle.SetChecked(!Wanted);
    Toggle.Click();
}

void TForm1::ApplyToggle(TMenuId Id, bool Wanted) { ApplyToggle(Item(Id), Wanted); }

// The leading & marks the digit as the item's keyboard accelerator; with the default names the
// first item reads "&1 Extern: Application #1".
void TForm1::SetExternalCaptions()
{
    const TMenuId externs[5] = {mi::EXTERNAL_Extern1, mi::EXTERNAL_Extern2, mi::EXTERNAL_Extern3, mi::EXTERNAL_Extern4,
                                mi::EXTERNAL_Extern5};
    for (int i = 0; i < 5; ++i)
        Item(externs[i])
            .SetCaption("&" + std::to_string(i + 1) + " Extern: " + Settings.externalapplication_name[i]);
}

// The insets derive from the information label's width. At its default of 190, the histogram is
// 180 x 90, the thumbnail 120 x 90 and the miniature 90 x 90, the same as their defaults in Rows;
// integer division truncates.
void TForm1::PlaceInsets()
{
    Settings.histogram_width = AlignSize(Label1) - 10;
    Settings.histogram_height = Settings.histogram_width / 2;
    Panel8->resize(Settings.histogram_width, Settings.histogram_height);
    SetAnchorCorner(Panel8, acBottomRight, 5);
    Settings.myThumbnailwidth = Settings.histogram_height * 4 / 3;
    Panel11->resize(Settings.myThumbnailwidth, Settings.histogram_height);
    SetAnchorCorner(Panel11, acTopLeft, 5);
    Settings.myMiniImagewidth = Settings.histogram_height;
    Panel9->resize(Settings.myMiniImagewidth, Settings.histogram_height);
    SetAnchorCorner(Panel9, acBottomLeft, 5);
    // The image's layout, when it has one, is invalidated so it places the anchored panels again.
    if (QLayout* l = Image321->layout())
        l->invalidate();
}

void TForm1::ResetSettings()
{
    // The window leaves maximised, minimised and full-screen state first, so the Dims rows later
    // move and resize a normal window.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    // An empty DefaultFolder falls back to DefaultStartFolder; the result becomes the file list
    // folder when the Dirs section is reset.
    const std::string startFolder = FInfo.DefaultFolder.empty() ? DefaultStartFolder() : FInfo.DefaultFolder;
    // The load quality has its own step below: the cycle shows it.
    const auto resetSection = [this, &startFolder](const char* Section) {
        ForSection(Section, [&](const TSettingRow& r) {
            if (r.Rule != TSettingRule::LoadQuality)
                ResetRow(*this, r, startFolder);
        });
    };

    // The captions follow the names just reset.
    resetSection("Form4_Options");
    SetExternalCaptions();

    resetSection("Directories");
    resetSection("Color");

    // ApplyToggle runs each layer command, so its effects follow the mark.
    ApplyToggle(mi::LAYER_Toggle_CropLayer, false);
    ApplyToggle(mi::LAYER_Toggle_ZoomLayer1, false);
    ApplyToggle(mi::LAYER_Toggle_MagnifyLayer1, false);
    ApplyToggle(mi::LAYER_Toggle_DragLayer1, true);
    // The crop-format radios are set directly, without clicks, and ApplyLayerFormat then applies
    // the result once.
    Item(mi::LAYER_RADIO_FreeSize1).SetChecked(true);
    for (const TMenuId name : {mi::LAYER_RADIO_Layer11Mode, mi::LAYER_RADIO_Layer23Mode, mi::LAYER_RADIO_Layer32Mode,
                               mi::LAYER_RADIO_Layer1144Mode1, mi::LAYER_RADIO_Layer1441Mode1})
        Item(name).SetChecked(false);
    ApplyLayerFormat();

    // The exposure views reset through their commands: over-exposure on, under-exposure off.
    ApplyToggle(mi::VIEW_TOGGLE_ShowOverExposure1, true);
    ApplyToggle(mi::VIEW_TOGGLE_ShowUnderExposure1, false);

    // One below the default: the cycle raises it and shows it.
    Settings.loadJpegQuality = SettingRow(&TSettingsBlock::loadJpegQuality).Default - 1;
    // With the default of 0 the stored value is -1, and the click turns it into 0 and sets the
    // captions and glyph to match.
    Click(mi::OPTIONS_TOGGLEMODE_ToggleJpegLoadingQuality1);

    // Walks the table from OPTIONS_Toggle_AutoSaveImageBeforeLoad1 through
    // OPTIONS_TOGGLE_AutoSaveSettings1, both included; the keys before that range are reset above
    // and those after it below.
    bool inRange = false;
    for (size_t i = 0; i < MenuSettingKeyCount; ++i) {
        const TMenuSettingKey& k = MenuSettingKeys[i];
        // Items are compared by address with the first and last items of the range.
        TMenuItem& item = ItemNamed(k.Item);
        if (&item == &Item(mi::OPTIONS_Toggle_AutoSaveImageBeforeLoad1))
            inRange = true;
        if (!inRange)
            continue;
        // Radios in the range are only checked or unchecked, so the fit and original-size choice
        // sets the mode for later loads without changing the current view; toggles run through
        // ApplyToggle.
        if (k.Radio)
            item.SetChecked(k.Default);
        else
            ApplyToggle(item, k.Default);
        // The range ends once the autosave mark has been applied.
        if (&item == &Item(mi::OPTIONS_TOGGLE_AutoSaveSettings1))
            break;
    }

    Item(mi::OPTIONS_SUB_RADIO_byDate1).SetChecked(true);
    Item(mi::OPTIONS_SUB_RADIO_bySize1).SetChecked(false);
    Item(mi::OPTIONS_SUB_RADIO_byName1).SetChecked(false);
    Item(mi::OPTIONS_SUB_RADIO_none1).SetChecked(true);
    // Each chosen radio is checked and then clicked, so its choice applies now.
    Click(mi::OPTIONS_SUB_RADIO_none1);
    Item(mi::OPTIONS_SUB_RADIO_Ascending1).SetChecked(true);
    Click(mi::OPTIONS_SUB_RADIO_Ascending1);
    Item(mi::OPTIONS_SUB_RADIO_Descending1).SetChecked(false);
    Item(mi::window_radio_Maximize1).SetChecked(false);
    Item(mi::Window_radio_Normal1).SetChecked(true);
    // The click applies the normal window state at once.
    Click(mi::Window_radio_Normal1);
    Item(mi::WINDOW_MAXMODE_RADIO_NormalMaximize1).SetChecked(true);
    Item(mi::WINDOW_MAXMODE_RADIO_WithoutFrames1).SetChecked(false);

    // The bars and panels are reset through their commands, so their visibility follows the marks.
    ApplyToggle(mi::window_toggle_ViewTitleBar1, true);
    ApplyToggle(mi::window_toggle_ViewStatusBar3, true);
    ApplyToggle(mi::window_toggle_ViewThumbnailsBar1, true);
    ApplyToggle(mi::window_Toggle_ShowDirectroySelectBox1, true);
    ApplyToggle(mi::window_toggle_ViewInfoField2, true);
    ApplyToggle(mi::window_toggle_ViewToolBar1, false);
    ApplyToggle(mi::window_Toggle_ViewMemoField1, false);

    // The folder, sizes and remaining values come last, after the window has left any maximised
    // state and the window marks are set.
    resetSection("Dirs");
    resetSection("Dims");
    resetSection("Sets");
    // After the sizes: the insets follow the information field's width.
    PlaceInsets();
    ApplyColors();
}

void TForm1::LoadSettings()
{
    // restore holds the state applied again at the end; the Normal and Maximize marks read from
    // the file can replace it.
    Qt::WindowStates restore = windowState();
    SetHourglassCursor(true);
    // The window stays disabled for the whole load and is enabled again on both ways out; keys
    // typed meanwhile are flushed afterwards.
    setEnabled(false);
    try {
        // Without a file nothing is read, and the window only gets its state back.
        if (FileExists(FSettingsFile)) {
            // The window is in normal state while loading, so the Dims rows resize and move the
            // normal window; restore is applied after.
            setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
            const TIniFile ini(FSettingsFile);

            const auto loadSection = [this, &ini](const char* Section) {
                ForSection(Section, [&](const TSettingRow& r) { LoadRow(*this, r, ini); });
            };

            // Same section order as ResetSettings, with the captions and colours applied right
            // after their sections.
            loadSection("Form4_Options");
            SetExternalCaptions();

            loadSection("Directories");
            loadSection("Color");
            // The colours take effect before the marks run their commands.
            ApplyColors();

            for (size_t i = 0; i < MenuSettingKeyCount; ++i) {
                const TMenuSettingKey& k = MenuSettingKeys[i];
                TMenuItem& item = ItemNamed(k.Item);
                // The current mark is the fallback, so a missing key leaves the item as it is.
                const bool stored = ini.ReadBool(k.Section, k.Key, item.Checked());
                // Radios take the stored mark without a click. Toggles go through ApplyToggle,
                // except the magnifier layer.
                if (k.Radio)
                    item.SetChecked(stored);
                else if (&item == &Item(mi::LAYER_Toggle_MagnifyLayer1))
                    ApplyToggle(item, false);  // the magnifier never starts on
                else
                    ApplyToggle(item, stored);
                if (&item == &Item(mi::LAYER_RADIO_Layer1441Mode1))
                    ApplyLayerFormat();  // after the last of the six crop formats
                // The file key is compared, not the item name, whose case differs
                // ("Window_radio_Normal1"). By this point both window radios have been read, since
                // Maximize1 comes just before this key in the table.
                if (std::string(k.Key) == "window_radio_Normal1") {
                    if (Marked(mi::window_radio_Maximize1))
                        restore = Qt::WindowMaximized;
                    if (Marked(mi::Window_radio_Normal1))
                        restore = Qt::WindowNoState;
                }
            }

            // Sets comes last; its load-quality row clicks the quality cycle, which can reload the
            // current image.
            loadSection("Dirs");
            loadSection("Dims");
            loadSection("Sets");
        }
    } catch (...) {
        // The same restoring steps as the normal path, and then the exception goes on to the
        // caller.
        SetHourglassCursor(false);
        setEnabled(true);
        FlushKeyboardMessages();
        setWindowState(restore);
        throw;
    }
    SetHourglassCursor(false);
    setEnabled(true);
    FlushKeyboardMessages();
    setWindowState(restore);
}

void TForm1::SaveSettings()
{
    SetHourglassCursor(true);
    setEnabled(false);
    try {
        TIniFile ini(FSettingsFile);
        // Every value row and mark is written in InFileOrder, each mark as its item's checked
        // state.
        InFileOrder([this, &ini](const TSettingRow& r) { SaveRow(*this, r, ini); },
                    [this, &ini](const TMenuSettingKey& k) { ini.WriteBool(k.Section, k.Key, ItemNamed(k.Item).Checked()); });
        // The settings file's folder is created first when the path has one, so a first save into
        // a missing folder can still write.
        const std::string dir = ExtractFilePath(FSettingsFile);
        if (!dir.empty())
            QDir().mkpath(QString::fromStdString(dir));
        ini.UpdateFile();
    } catch (...) {
        // Restores the cursor and input and rethrows, as the normal path restores them.
        SetHourglassCursor(false);
        setEnabled(true);
        FlushKeyboardMessages();
        throw;
    }
    SetHourglassCursor(false);
    setEnabled(true);
    FlushKeyboardMessages();
}

// ---- The settings file's commands (the Options feature) ----

void TOptionsFeature::OPTIONS_ResetallValues1Click(TObject*)
{
    // The list is refreshed because the reset can change its folder, sorting and thumbnail
    // display.
    F.ResetSettings();
    F.RefreshFileList(true);
    Prompter().ShowMessage("All Values Reinitialized.");
}

void TOptionsFeature::OPTIONS_LoadallSettings1Click(TObject*)
{
    // The list is refreshed for the same reason after loading.
    F.LoadSettings();
    F.RefreshFileList(true);
    Prompter().ShowMessage("All Values Loaded from InitFile.");
}

void TOptionsFeature::OPTIONS_SaveallSettings1Click(TObject*)
{
    // Saving changes nothing shown, so there is no refresh.
    F.SaveSettings();
    Prompter().ShowMessage("All Values saved to InitFile.");
}

// Shut-down reads the mark: with it the settings are saved on the way out.
void TOptionsFeature::OPTIONS_TOGGLE_AutoSaveSettings1Click(TObject*) { F.FlipMark(mi::OPTIONS_TOGGLE_AutoSaveSettings1); }
